// The transfer-queue row painter: where bar, buttons, name, status line and separator go
// in a row, what the status line says (bytes, speed on an injected clock, "Wait",
// "Canceled", "Upload canceled") and the colour of the bar's chunk.

#include "Core/Operation/queueoperationmanager.h"
#include "GUI/Platform/controltint.h"
#include "GUI/Queue/queuedelegate.h"

#include "skoveltest.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::GUI::Delegates::QueueDelegate;

namespace {

// Paints single rows with a real QueueDelegate into an off-screen image and checks the widgets it
// draws with, not the pixels. Fixed Row values reach the delegate through the roles of Rows, and
// each widget the delegate reports to its observer is kept as a Part in m_parts. Every paint()
// starts that list afresh, and the cases read it through only(), count() or by position. Whether a
// row is running comes from the process-wide QueueOperationManager instead, so setRunning() notes
// what cleanup() must take back.
struct Row
{
    QString name;
    quint64 done = 0;
    quint64 total = 0;
    bool cancelled = false;
    bool interrupted = false;
    QUuid id = QUuid::createUuid();
};

// The queue model's roles over fixed rows.
class Rows : public QAbstractListModel
{
public:
    // Replaced directly by the cases without any model signal, which is enough because no view is
    // attached and each paint reads the rows anew.
    QVector<Row> rows;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows.size(); }
    // The roles are a contract with the delegate: Qt's stock roles carry unrelated values here,
    // such as the bytes done under EditRole and the cancelled flag under WhatsThisRole.
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Row& row = rows.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return row.name;
        case Qt::EditRole:
            return row.done;
        case Qt::WhatsThisRole:
            return row.cancelled;
        case Qt::DisplayPropertyRole:
            return row.total;
        case Qt::WhatsThisPropertyRole:
            return row.interrupted;
        case Qt::UserRole:
            return row.id;
        default:
            return QVariant();
        }
    }
};

// A copy of what a reported widget looked like during the callback, so the checks do not depend on
// how long the widget lives.
struct Part
{
    QString kind;
    QPoint at;
    QSize size;
    QString text;
    QString styleSheet;
    // Filled in for bars only, as the text is for labels only; other kinds keep the defaults.
    int value = 0;
    bool enabled = true;
};

const QRect RowRect(0, 0, 300, 60);

} // namespace

class QueueDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every case and every data row, so no speed measured by an earlier delegate
    // carries over.
    void init()
    {
        m_now = 5000;
        m_model.rows.clear();
        m_delegate.reset(new QueueDelegate);
        // The clock reads m_now at each call, so a case moves time by changing the member.
        m_delegate->setClock([this] { return m_now; });
        m_delegate->setPartObserver([this](const QWidget* part, const QPoint& at) {
            Part seen;
            seen.at = at;
            seen.size = part->size();
            seen.styleSheet = part->styleSheet();
            seen.enabled = part->isEnabled();
            // QLabel derives from QFrame, so the label test must come before the frame test, or
            // labels would be recorded as separator lines.
            if (auto* bar = qobject_cast<const QProgressBar*>(part)) {
                seen.kind = QStringLiteral("bar");
                seen.value = bar->value();
            } else if (qobject_cast<const QToolButton*>(part)) {
                seen.kind = QStringLiteral("button");
            } else if (auto* label = qobject_cast<const QLabel*>(part)) {
                seen.kind = QStringLiteral("label");
                seen.text = label->text();
            } else if (qobject_cast<const QFrame*>(part)) {
                seen.kind = QStringLiteral("line");
            }
            // Appended in the order of painting, which interruptedRow() relies on when it reads
            // parts by index.
            m_parts.append(seen);
        });
    }

    void cleanup()
    {
        // The manager outlives each case, so operations left registered would still be there for
        // the next one.
        for (const QPair<QUuid, QUuid>& running : qAsConst(m_running))
            QueueOperationManager::instance()->removeId(running.first, running.second);
        m_running.clear();
    }

    void runningRowLayoutAndSpeed()
    {
        Row row;
        row.name = QStringLiteral("report.pdf");
        row.done = 250;
        row.total = 1000;
        // The copy keeps the id, so marking row.id as running affects the row in the model.
        m_model.rows = {row};
        setRunning(row.id);

        paint(0);
        const Part bar = only(QStringLiteral("bar"));
        // W 300, H 60: bar width 300 - 75, left margin 37 + 60 / 4.
        QCOMPARE(bar.at, QPoint(52, 30));
        QCOMPARE(bar.size, QSize(225, 8));
        QCOMPARE(bar.value, 250);
        QVERIFY(bar.styleSheet.contains(
            QStringLiteral("QProgressBar::chunk {background-color: %1;").arg(NRQ::Skovel::GUI::MAC::controlTintColorName())));
        const Part cancel = only(QStringLiteral("button"));
        // This comes to (284, 18), the same place the cancel button has in an interrupted row.
        QCOMPARE(cancel.at, QPoint(37 + 225 + 12 + 10, 15 + 3));
        QCOMPARE(cancel.size, QSize(17, 17));
        QVERIFY(!cancel.enabled);
        const Part status = only(QStringLiteral("label"));
        QCOMPARE(status.at, QPoint(37 + 3 + 12, 30 + 8));
        QCOMPARE(status.size.width(), 225);
        // The first paint has no earlier sample to measure from, so the speed is 0.
        QCOMPARE(status.text, QStringLiteral("<span style = 'font-size: 11px;'>250 bytes/1000 bytes | speed: 0 bytes/s</span>"));
        // The only row is the last: no separator.
        QCOMPARE(count(QStringLiteral("line")), 0);

        // A second later 750 are done.
        m_now += 1000;
        m_model.rows[0].done = 750;
        paint(0);
        // The clock went from 5000 to 6000 while the bytes went from 250 to 750: 500 bytes in one
        // second.
        QCOMPARE(only(QStringLiteral("label")).text,
                 QStringLiteral("<span style = 'font-size: 11px;'>750 bytes/1000 bytes | speed: 500 bytes/s</span>"));
        QCOMPARE(only(QStringLiteral("bar")).value, 750);
        // A repaint within that second keeps the speed.
        m_now += 300;
        // At 6300 the bytes are still 750, so a fresh measurement would give 0; seeing 500 shows
        // the earlier result is kept.
        paint(0);
        QVERIFY(only(QStringLiteral("label")).text.contains(QStringLiteral("speed: 500 bytes/s")));
    }

    void statusAndChunk_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<QString>("chunk");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("buttons");
        // QtTest checks each value against its column's type, hence the explicit quint64 around
        // plain numbers.
        QTest::newRow("waiting") << false << false << quint64(0) << quint64(0) << "transparent" << "Wait" << 1;
        // Running alone colours the chunk, but the status stays "Wait" until some bytes are done.
        QTest::newRow("running, nothing done") << true << false << quint64(0) << quint64(500) << "accent" << "Wait" << 1;
        QTest::newRow("running cancelled") << true << true << quint64(100) << quint64(500) << "#c0c0c0" << "Canceled" << 0;
        // Grey needs a running operation as well as the cancelled flag; without one the chunk
        // stays transparent. Either way a cancelled row has no button.
        QTest::newRow("cancelled, not running") << false << true << quint64(0) << quint64(0) << "transparent"
                                                << "Canceled" << 0;
    }

    void statusAndChunk()
    {
        QFETCH(bool, running);
        QFETCH(bool, cancelled);
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(QString, chunk);
        QFETCH(QString, status);
        QFETCH(int, buttons);
        Row row;
        row.name = QStringLiteral("a.bin");
        row.cancelled = cancelled;
        row.done = done;
        row.total = total;
        m_model.rows = {row};
        if (running)
            setRunning(row.id);
        // The tint's name is known only at run time, so the table holds a marker that is replaced
        // here.
        if (chunk == QLatin1String("accent"))
            chunk = NRQ::Skovel::GUI::MAC::controlTintColorName();
        paint(0);
        QVERIFY(only(QStringLiteral("bar")).styleSheet.contains(
            QStringLiteral("QProgressBar::chunk {background-color: %1;").arg(chunk)));
        QCOMPARE(only(QStringLiteral("label")).text, QStringLiteral("<span style = 'font-size: 11px;'>%1</span>").arg(status));
        QCOMPARE(count(QStringLiteral("button")), buttons);
    }

    void interruptedRow()
    {
        Row row;
        // Markup in the name shows that the label receives it unchanged, without escaping.
        row.name = QStringLiteral("<b>m</b>");
        row.interrupted = true;
        row.total = 4096;
        // The default second row is there only so that the first is not the last and gets a
        // separator.
        m_model.rows = {row, Row()};
        paint(0);
        QCOMPARE(count(QStringLiteral("bar")), 0);
        QCOMPARE(count(QStringLiteral("button")), 2);
        // Cancel first, then the resume button 25 pixels to its left.
        QCOMPARE(m_parts.at(0).at, QPoint(284, 18));
        QCOMPARE(m_parts.at(1).at, QPoint(259, 18));
        // The two buttons take positions 0 and 1, so the name and status labels follow at 2 and 3.
        const Part name = m_parts.at(2);
        QCOMPARE(name.kind, QStringLiteral("label"));
        QCOMPARE(name.at, QPoint(52, 18));
        QCOMPARE(name.text, row.name);
        const Part status = m_parts.at(3);
        QCOMPARE(status.text, QStringLiteral("<span style = 'font-size: 11px;'>Upload canceled</span>"));
        QCOMPARE(status.at, QPoint(52, 34));
        // 25 less than the 225 of a running row, the same distance by which the resume button sits
        // left of cancel.
        QCOMPARE(status.size.width(), 200);
        // Not the last row: a separator below it.
        const Part line = only(QStringLiteral("line"));
        // The expected top is 66, which is 6 pixels below the bottom of the 60-pixel row.
        QCOMPARE(line.at, QPoint(0, 66));
        QCOMPARE(line.size, QSize(300, 6));
    }

    void progressText_data()
    {
        QTest::addColumn<quint64>("done");
        QTest::addColumn<quint64>("total");
        QTest::addColumn<quint64>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << quint64(250) << quint64(1000) << quint64(0) << "250 bytes/1000 bytes | speed: 0 bytes/s";
        // 1536 * 1024 bytes are 1.5 MB. Megabytes show one decimal, while 2048 bytes per second
        // show as a whole 2 KB.
        QTest::newRow("decimal point") << quint64(1536 * 1024) << quint64(3 * 1024 * 1024) << quint64(2048)
                                       << "1.5 MB/3.0 MB | speed: 2 KB/s";
        // quint64(-1) wraps to the largest 64-bit value, for which the expected text falls back to
        // "0.0 bytes/s".
        QTest::newRow("speed beyond the units") << quint64(1) << quint64(2) << quint64(-1)
                                                << "1 bytes/2 bytes | speed: 0.0 bytes/s";
    }

    void progressText()
    {
        QFETCH(quint64, done);
        QFETCH(quint64, total);
        QFETCH(quint64, speed);
        QFETCH(QString, text);
        QCOMPARE(QueueDelegate::progressText(done, total, speed),
                 QStringLiteral("<span style = 'font-size: 11px;'>%1</span>").arg(text));
    }

private:
    // Gives the row a fresh operation, registered first and then marked running, and remembers the
    // pair for cleanup().
    void setRunning(const QUuid& globalId)
    {
        const QUuid operation = QUuid::createUuid();
        QueueOperationManager::instance()->registerOperation(globalId, operation);
        QueueOperationManager::instance()->setRunning(globalId, operation);
        m_running.append(qMakePair(globalId, operation));
    }

    void paint(int row)
    {
        m_parts.clear();
        // Only a device for the painter; its pixels are never read. It is declared before the
        // painter because it must outlive it.
        QImage image(400, 200, QImage::Format_ARGB32);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        // No view prepares the option here, so rectangle, font, metrics and state are set by hand.
        option.rect = RowRect;
        option.font = QApplication::font();
        option.fontMetrics = QFontMetrics(option.font);
        option.state = QStyle::State_Enabled;
        m_delegate->paint(&painter, option, m_model.index(row, 0));
    }

    // Returns the last match, or a default Part when there is none. QVERIFY cannot be used in a
    // function that returns a value, so a wrong number is only a warning and the caller's
    // comparisons have to fail.
    Part only(const QString& kind) const
    {
        Part found;
        int seen = 0;
        for (const Part& part : m_parts) {
            if (part.kind == kind) {
                found = part;
                ++seen;
            }
        }
        if (seen != 1)
            qWarning() << "parts of kind" << kind << ":" << seen;
        return found;
    }

    int count(const QString& kind) const
    {
        int seen = 0;
        for (const Part& part : m_parts)
            seen += part.kind == kind ? 1 : 0;
        return seen;
    }

    qint64 m_now = 0;
    Rows m_model;
    QScopedPointer<QueueDelegate> m_delegate;
    QVector<Part> m_parts;
    QVector<QPair<QUuid, QUuid>> m_running;
};

SKOVEL_TEST_MAIN(QueueDelegateTest)
#include "tst_queuedelegate.moc"
