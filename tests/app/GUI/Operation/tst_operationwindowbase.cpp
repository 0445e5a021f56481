// The common confirmation sheet through a minimal sheet of its own: the sheet's frame,
// Tab between Ok and Cancel, Escape and other keys that do not close it, the question
// elided in the middle and escaped for the rich-text label, and the request record that
// a sheet closed without confirming frees.

#include "GUI/Operation/operationwindowbase.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include "sheettestsupport.h"
#include "skoveltest.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QVBoxLayout>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::GUI::Operation::OperationWindowBase;

// The smallest sheet: it holds a record and confirms nothing.
class PlainSheet : public OperationWindowBase
{
    Q_OBJECT

public:
    explicit PlainSheet(QWidget* parent)
        : OperationWindowBase(parent)
    {
        createData();
        m_metrics = QFontMetrics(m_label->font());
    }

    void showQuestion(const QString& text) { showText(text); }
    QLabel* label() const { return m_label; }
    QVBoxLayout* layout() const { return m_layout; }
    QPointer<Data> record() const { return m_data; }
    int elideWidth() const { return m_elideWidth; }
    // Hands a key press to the sheet's own handler, as when no child took it; whether it was accepted.
    bool pressKey(int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        keyPressEvent(&event);
        return event.isAccepted();
    }

    int confirmed = 0;

private slots:
    void execOperation() override { ++confirmed; }
};

class OperationWindowBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void frame()
    {
        SheetTest::LocalPanes panes;
        PlainSheet sheet(nullptr);
        QVERIFY(sheet.windowFlags().testFlag(Qt::Sheet));
        QCOMPARE(sheet.minimumWidth(), 400);
        QCOMPARE(sheet.maximumWidth(), 400);
        QCOMPARE(sheet.elideWidth(), 350);
        QCOMPARE(sheet.layout()->contentsMargins(), QMargins(15, 10, 10, 10));
        QCOMPARE(sheet.layout()->spacing(), 5);
        QCOMPARE(sheet.layout()->itemAt(0)->widget(), sheet.label());
        QVERIFY(SheetTest::button(sheet, QDialogButtonBox::Ok));
        QVERIFY(SheetTest::button(sheet, QDialogButtonBox::Cancel));
        // The record is filled from the panes when the sheet is built.
        QVERIFY(sheet.record());
        QCOMPARE(sheet.record()->targetPath(), panes.target);
    }

    void tabSwapsOkAndCancel()
    {
        SheetTest::LocalPanes panes;
        PlainSheet sheet(nullptr);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet, 60000));
        QPushButton* ok = SheetTest::button(sheet, QDialogButtonBox::Ok);
        QPushButton* cancel = SheetTest::button(sheet, QDialogButtonBox::Cancel);
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Tab);
        QVERIFY(cancel->hasFocus());
        QTest::keyClick(cancel, Qt::Key_Tab);
        QVERIFY(ok->hasFocus());
        // The same walk when the sheet's own handler gets the key.
        QVERIFY(sheet.pressKey(Qt::Key_Tab));
        QVERIFY(cancel->hasFocus());
        QVERIFY(sheet.pressKey(Qt::Key_Tab));
        QVERIFY(ok->hasFocus());
        // With neither button focused a Tab does nothing there.
        sheet.label()->setFocusPolicy(Qt::StrongFocus);
        sheet.label()->setFocus();
        QVERIFY(!sheet.pressKey(Qt::Key_Tab));
        QVERIFY(sheet.label()->hasFocus());
    }

    void keysDoNotCloseTheSheet_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("letter") << int(Qt::Key_A);
    }

    void keysDoNotCloseTheSheet()
    {
        QFETCH(int, key);
        SheetTest::LocalPanes panes;
        PlainSheet sheet(nullptr);
        QSignalSpy rejected(&sheet, &QDialog::rejected);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet, 60000));
        QPushButton* ok = SheetTest::button(sheet, QDialogButtonBox::Ok);
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key(key));
        QTest::keyClick(&sheet, Qt::Key(key));
        QVERIFY(!sheet.pressKey(key));
        QVERIFY(sheet.isVisible());
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(sheet.confirmed, 0);
        // A focused button still answers Return itself.
        QTest::keyClick(ok, Qt::Key_Return);
        QCOMPARE(sheet.confirmed, 1);
    }

    void textIsElidedAndEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << "Copy to '/srv' items?" << false;
        QTest::newRow("markup in a name") << "Copy '<b>a</b>&c'?" << false;
        QTest::newRow("long path")
            << QStringLiteral("Copy to '/home/ann/%1/end' selected items?").arg(QString(300, QLatin1Char('x'))) << true;
    }

    void textIsElidedAndEscaped()
    {
        QFETCH(QString, text);
        QFETCH(bool, elided);
        SheetTest::LocalPanes panes;
        PlainSheet sheet(nullptr);
        sheet.showQuestion(text);
        QCOMPARE(sheet.label()->textFormat(), Qt::RichText);
        const QFontMetrics metrics(sheet.label()->font());
        const QString shown = metrics.elidedText(text, Qt::ElideMiddle, 350);
        QCOMPARE(sheet.label()->text(), shown.toHtmlEscaped());
        QVERIFY(metrics.horizontalAdvance(shown) <= 350);
        if (elided) {
            QVERIFY(shown.startsWith(QStringLiteral("Copy to '/h")));
            QVERIFY(shown.endsWith(QStringLiteral("items?")));
            QVERIFY(shown.contains(QChar(0x2026)));
        } else {
            QCOMPARE(shown, text);
        }
    }

    void unconfirmedRecordIsFreed()
    {
        SheetTest::LocalPanes panes;
        QPointer<Data> record;
        {
            PlainSheet sheet(nullptr);
            record = sheet.record();
            QVERIFY(record);
            SheetTest::button(sheet, QDialogButtonBox::Cancel)->click();
            QVERIFY(!sheet.isVisible());
        }
        QVERIFY(!record);
    }
};

SKOVEL_TEST_MAIN(OperationWindowBaseTest)
#include "tst_operationwindowbase.moc"
