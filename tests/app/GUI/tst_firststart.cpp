// The main window as a user sees it at a first start on a 1600 x 1000 display: it opens at
// a size that suits the screen; both panes start at a folder whose dates take the widest
// texts (two-digit days of May at midnight, every month) and show them whole the first
// time their rows are drawn; and the columns of both panes show their titles and texts
// whole: at the root folder, in a folder of more files than fit (so that the vertical
// scroll bar shows) with dates of every month, day and hour, and in a smaller window,
// where the Name column gives way.
// test-peers: xvfb

#include "Core/Settings/settingsmanager.h"
#include "Core/Settings/tabrecords.h"

#include "mainwindowdriver.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using namespace MainWindowDriver;

namespace {

// The width the cell's text takes as its delegate lays it out in the font and style the
// rows are drawn with, margins included: a text elides in a cell narrower than this.
int drawnWidth(QTableView* table, const QModelIndex& index)
{
    QStyleOptionViewItem option;
    option.initFrom(table);
    option.font = table->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.rect = QRect();
    option.widget = table;
    return table->itemDelegateForColumn(index.column())->sizeHint(option, index).width();
}

// What a pane's table showed the first time it drew the rows of the start folder with
// their dates: the dates in sight, the width each takes and the room of their column.
struct FirstSight
{
    QStringList dates;
    QList<int> drawn;
    int room = -1;
    QString widths;
};

// Records, from before the window is made, the first drawing of each pane's table that
// shows every row of the folder with its date.
class FirstSightRecorder : public QObject
{
public:
    FirstSightRecorder(QString folder, int rows)
        : m_folder(std::move(folder))
        , m_rows(rows)
    {
        qApp->installEventFilter(this);
    }
    ~FirstSightRecorder() override { qApp->removeEventFilter(this); }

    QHash<QTableView*, FirstSight> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* table = watched->parent() ? qobject_cast<QTableView*>(watched->parent()) : nullptr;
        if (!table || table->viewport() != watched || seen.contains(table) || !table->model())
            return false;
        auto* pane = qobject_cast<PanelWidget*>(table->parentWidget());
        for (QWidget* up = table->parentWidget(); up && !pane; up = up->parentWidget())
            pane = qobject_cast<PanelWidget*>(up);
        if (!pane || pane->currentView() != table || pane->currentPath() != m_folder)
            return false;
        QAbstractItemModel* model = table->model();
        const int rows = model->rowCount(table->rootIndex());
        if (rows < m_rows)
            return false;
        for (int row = 0; row < rows; ++row) {
            if (model->index(row, 0, table->rootIndex()).data().toString() != QLatin1String("..")
                && model->index(row, 3, table->rootIndex()).data().toString().isEmpty())
                return false;
        }
        // The part of the column the viewport shows (the scroll bar covers the rest).
        FirstSight sight;
        sight.room = qMin(table->columnWidth(3),
                          table->viewport()->width() - table->horizontalHeader()->sectionPosition(3));
        const int first = qMax(0, table->rowAt(0));
        const int bottom = table->rowAt(table->viewport()->height() - 1);
        const int last = bottom < 0 ? rows - 1 : bottom;
        for (int row = first; row <= last; ++row) {
            const QModelIndex date = model->index(row, 3, table->rootIndex());
            sight.dates << date.data().toString();
            sight.drawn << drawnWidth(table, date);
        }
        sight.widths = QStringLiteral("view %1, rows %2: %3 %4 %5 %6")
                           .arg(table->width())
                           .arg(table->viewport()->width())
                           .arg(table->columnWidth(0))
                           .arg(table->columnWidth(1))
                           .arg(table->columnWidth(2))
                           .arg(table->columnWidth(3));
        seen.insert(table, sight);
        return false;
    }

private:
    QString m_folder;
    int m_rows;
};

} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_folder;
    QTemporaryDir m_startFolder;
    QStringList m_files;
    std::unique_ptr<FirstSightRecorder> m_firstSight;

    // Writes a file of that size, modified at that time.
    static bool write(const QString& path, qint64 size, const QDateTime& modified)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(int(size), 'x')) == size
               && file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

    // Sets the folder's modification time, as touch -d does.
    static bool touch(const QString& path, const QDateTime& modified)
    {
        const qint64 seconds = modified.toSecsSinceEpoch();
        const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    }

    // Every row the view lists has its date (all but "..").
    static bool datesListed(QTableView* view, int rows)
    {
        QAbstractItemModel* model = view->model();
        if (!model || model->rowCount(view->rootIndex()) < rows)
            return false;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            if (model->index(row, 0, view->rootIndex()).data().toString() != QLatin1String("..")
                && model->index(row, 3, view->rootIndex()).data().toString().isEmpty())
                return false;
        }
        return true;
    }

    // Opens the test's folder in the pane and waits until its files and their dates are listed.
    bool showFolder(PanelWidget* shown)
    {
        const QUuid root = rootVolume(*m_window);
        if (root.isNull())
            return false;
        shown->openVolume(root, m_folder.path(), shown->currentIndex());
        return QTest::qWaitFor(
            [&] {
                QTableView* view = shown->currentView();
                return shown->currentPath() == m_folder.path() && view && datesListed(view, m_files.size());
            },
            60000);
    }

    // The pane at the root volume's top folder, all its entries listed (their dates come
    // with them).
    bool showRootFolder(PanelWidget* shown)
    {
        const QUuid root = rootVolume(*m_window);
        if (root.isNull())
            return false;
        shown->openVolume(root, QStringLiteral("/"), shown->currentIndex());
        return QTest::qWaitFor(
            [&] {
                QTableView* view = shown->currentView();
                const QString path = shown->currentPath();
                const int entries =
                    QDir(path).entryList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot).size();
                return path == QLatin1String("/") && view && view->model() && entries > 0
                       && view->model()->rowCount(view->rootIndex()) >= entries;
            },
            60000);
    }

    static QString widths(QTableView* table)
    {
        return QStringLiteral("view %1, rows %2: %3 %4 %5 %6")
            .arg(table->width())
            .arg(table->viewport()->width())
            .arg(table->columnWidth(0))
            .arg(table->columnWidth(1))
            .arg(table->columnWidth(2))
            .arg(table->columnWidth(3));
    }

    // The date of every row in sight is drawn whole: its text, as the delegate lays it out
    // with its margins, fits the part of the column the viewport shows (the scroll bar
    // covers the rest).
    static void verifyDatesFit(QTableView* table)
    {
        const int shown = qMin(table->columnWidth(3),
                               table->viewport()->width() - table->horizontalHeader()->sectionPosition(3));
        QAbstractItemModel* model = table->model();
        const int rows = model->rowCount(table->rootIndex());
        const int first = table->rowAt(0);
        const int bottom = table->rowAt(table->viewport()->height() - 1);
        const int last = bottom < 0 ? rows - 1 : bottom;
        QVERIFY(first >= 0 && last >= first);
        for (int row = first; row <= last; ++row) {
            const QModelIndex date = model->index(row, 3, table->rootIndex());
            QVERIFY2(drawnWidth(table, date) <= shown,
                     qPrintable(QStringLiteral("\"%1\" (%2 px with its margins) in %3 of the column; %4")
                                    .arg(date.data().toString())
                                    .arg(drawnWidth(table, date))
                                    .arg(shown)
                                    .arg(widths(table))));
        }
    }

    // The size and type columns show the texts listed and every title is whole.
    static void verifyOthersFit(QTableView* table)
    {
        // The delegates' measure is public on the item view.
        const QAbstractItemView* view = table;
        for (int column = 1; column <= 2; ++column) {
            QVERIFY2(table->columnWidth(column) >= view->sizeHintForColumn(column),
                     qPrintable(QStringLiteral("column %1: %2").arg(column).arg(widths(table))));
        }
        for (int column = 0; column <= 3; ++column) {
            QVERIFY2(table->columnWidth(column) >= table->horizontalHeader()->sectionSizeHint(column),
                     qPrintable(QStringLiteral("title of column %1 cut: %2").arg(column).arg(widths(table))));
        }
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_folder.isValid());
        const qint64 sizes[] = {166, 51200, 699392};
        // More files than the window shows, dated in every month, on days of one and two
        // digits, at every hour.
        for (int i = 0; i < 120; ++i) {
            const QString name = QStringLiteral("file%1.txt").arg(i, 3, 10, QLatin1Char('0'));
            const QDateTime modified(QDate(2020 + i % 7, i % 12 + 1, 1 + (i * 5) % 28),
                                     QTime(i % 24, (i * 7) % 60, (i * 13) % 60));
            QVERIFY(write(m_folder.filePath(name), sizes[i % 3], modified));
            m_files << name;
        }
        // The folder both panes start at: the widest date texts, two-digit days of May at
        // midnight and the other months, more of them than the window shows.
        QVERIFY(m_startFolder.isValid());
        const QString startPath = QDir(m_startFolder.path()).canonicalPath();
        int dated = 0;
        for (int year : {2022, 2023, 2024, 2025, 2026}) {
            for (int day = 10; day <= 31; ++day, ++dated) {
                const QString name = QStringLiteral("may%1-%2").arg(year).arg(day);
                QVERIFY(QDir().mkpath(startPath + QLatin1Char('/') + name));
                QVERIFY(touch(startPath + QLatin1Char('/') + name, QDateTime(QDate(year, 5, day), QTime(0, 0))));
            }
            for (int month = 1; month <= 12; ++month, ++dated) {
                const QString name = QStringLiteral("month%1-%2.txt").arg(year).arg(month, 2, 10, QLatin1Char('0'));
                QVERIFY(write(startPath + QLatin1Char('/') + name, 166,
                              QDateTime(QDate(year, month, 28), QTime(0, 0))));
            }
        }
        // A window that ran before keeps both panes' tabs: they open there at start.
        NRQ::Skovel::Core::Settings::TabRecords tabs;
        tabs.insert(0, startPath, QStringLiteral("/"), QUuid::createUuid());
        NRQ::Skovel::Core::Settings::SettingsManager::instance().setTabs(0, tabs.array());
        NRQ::Skovel::Core::Settings::SettingsManager::instance().setTabs(1, tabs.array());
        m_firstSight = std::make_unique<FirstSightRecorder>(startPath, dated);
        m_window = start();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 60000));
    }

    void cleanupTestCase() { finish(m_window); }

    void theWindowSuitsTheScreen()
    {
        const QRect available = m_window->screen()->availableGeometry();
        QCOMPARE(available.size(), QSize(1600, 1000));
        const QRect placed = m_window->geometry();
        QVERIFY2(placed.width() >= available.width() * 3 / 4 && placed.height() >= available.height() * 3 / 4,
                 qPrintable(QStringLiteral("%1 x %2").arg(placed.width()).arg(placed.height())));
        QVERIFY(available.contains(m_window->frameGeometry()));
        QVERIFY((placed.center() - available.center()).manhattanLength() <= 8);
    }

    // Before any other folder is opened: what each pane showed when it first drew its rows.
    void theFirstLayoutShowsTheDatesWhole()
    {
        const QString startPath = QDir(m_startFolder.path()).canonicalPath();
        for (int side : {0, 1}) {
            PanelWidget* shown = pane(*m_window, side);
            QTRY_COMPARE_WITH_TIMEOUT(shown->currentPath(), startPath, 60000);
            QTableView* table = shown->currentView();
            QTRY_VERIFY_WITH_TIMEOUT(m_firstSight->seen.contains(table), 60000);
            const FirstSight sight = m_firstSight->seen.value(table);
            QVERIFY(!sight.dates.isEmpty());
            for (int i = 0; i < sight.dates.size(); ++i) {
                QVERIFY2(sight.drawn.at(i) <= sight.room,
                         qPrintable(QStringLiteral("pane %1: \"%2\" (%3 px with its margins) in %4 px of the column; %5")
                                        .arg(side)
                                        .arg(sight.dates.at(i))
                                        .arg(sight.drawn.at(i))
                                        .arg(sight.room)
                                        .arg(sight.widths)));
            }
            // And as they stand now, with the scroll bar the rows bring.
            QTRY_VERIFY_WITH_TIMEOUT(table->verticalScrollBar()->isVisible(), 60000);
            verifyDatesFit(table);
            if (QTest::currentTestFailed())
                return;
        }
        m_firstSight.reset();
    }

    void theColumnsShowTheirTexts_data()
    {
        QTest::addColumn<bool>("ownFolder");
        QTest::addColumn<bool>("smallestWindow");
        QTest::newRow("root folder") << false << false;
        QTest::newRow("folder with a scroll bar") << true << false;
        QTest::newRow("folder with a scroll bar, smallest window") << true << true;
    }

    void theColumnsShowTheirTexts()
    {
        QFETCH(bool, ownFolder);
        QFETCH(bool, smallestWindow);
        QMap<int, int> nameWidths;
        for (int side : {0, 1}) {
            PanelWidget* shown = pane(*m_window, side);
            QVERIFY(ownFolder ? showFolder(shown) : showRootFolder(shown));
            nameWidths.insert(side, shown->currentView()->columnWidth(0));
        }
        if (smallestWindow) {
            m_window->resize(m_window->minimumSize());
            QTRY_COMPARE(m_window->size(), m_window->minimumSize());
        }
        for (int side : {0, 1}) {
            PanelWidget* shown = pane(*m_window, side);
            QTableView* table = shown->currentView();
            if (smallestWindow) {
                // Opened anew in the narrow pane: Name gives up room, the dates keep theirs.
                QVERIFY(showFolder(shown));
                table = shown->currentView();
                QVERIFY2(table->columnWidth(0) < nameWidths.value(side), qPrintable(widths(table)));
            }
            if (ownFolder)
                QTRY_VERIFY_WITH_TIMEOUT(table->verticalScrollBar()->isVisible(), 60000);
            verifyDatesFit(table);
            if (QTest::currentTestFailed())
                return;
            verifyOthersFit(table);
            if (QTest::currentTestFailed())
                return;
        }
    }
};

SKOVEL_TEST_MAIN(TestFirstStart)

#include "tst_firststart.moc"
