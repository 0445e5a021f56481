// The main window as a user sees it at a first start on a 1600 x 1000 display: it opens at
// a size that suits the screen, and the columns of both panes show their titles and texts
// whole: at the start folder, in a folder of more files than fit (so that the vertical
// scroll bar shows) with dates of every month, day and hour, and in a smaller window,
// where the Name column gives way.
// test-peers: xvfb

#include "mainwindowdriver.h"
#include "skoveltest.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QtTest>

using namespace MainWindowDriver;

class TestFirstStart : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_folder;
    QStringList m_files;

    // Writes a file of that size, modified at that time.
    static bool write(const QString& path, qint64 size, const QDateTime& modified)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(int(size), 'x')) == size
               && file.setFileTime(modified, QFileDevice::FileModificationTime);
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

    // The pane at the folder it opens by itself, all its entries listed (their dates come
    // with them).
    bool showStartFolder(PanelWidget* shown)
    {
        if (rootVolume(*m_window).isNull())
            return false;
        return QTest::qWaitFor(
            [&] {
                QTableView* view = shown->currentView();
                const QString path = shown->currentPath();
                const int entries =
                    QDir(path).entryList(QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot).size();
                return !path.isEmpty() && view && view->model() && entries > 0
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

    // The date of every row in sight is drawn whole: its text in the view's font fits the
    // part of the column the viewport shows (the scroll bar covers the rest), less the
    // delegate's margin on each side.
    static void verifyDatesFit(QTableView* table)
    {
        const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
        const int shown = qMin(table->columnWidth(3),
                               table->viewport()->width() - table->horizontalHeader()->sectionPosition(3));
        const QFontMetrics metrics(table->font());
        QAbstractItemModel* model = table->model();
        const int rows = model->rowCount(table->rootIndex());
        const int first = table->rowAt(0);
        const int bottom = table->rowAt(table->viewport()->height() - 1);
        const int last = bottom < 0 ? rows - 1 : bottom;
        QVERIFY(first >= 0 && last >= first);
        for (int row = first; row <= last; ++row) {
            const QString date = model->index(row, 3, table->rootIndex()).data().toString();
            QVERIFY2(metrics.horizontalAdvance(date) <= shown - 2 * margin,
                     qPrintable(QStringLiteral("\"%1\" (%2 px) in %3 of the column; %4")
                                    .arg(date)
                                    .arg(metrics.horizontalAdvance(date))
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
        m_window = start();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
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

    void theColumnsShowTheirTexts_data()
    {
        QTest::addColumn<bool>("ownFolder");
        QTest::addColumn<bool>("smallestWindow");
        QTest::newRow("start folder") << false << false;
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
            QVERIFY(ownFolder ? showFolder(shown) : showStartFolder(shown));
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
                QTRY_VERIFY(table->verticalScrollBar()->isVisible());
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
