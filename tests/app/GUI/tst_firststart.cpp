// The main window as a user sees it at a first start on a 1600 x 1000 display: it opens at
// a size that suits the screen, and the local pane's columns show their titles and texts
// whole, also when the window is as small as it can be.
// test-peers: xvfb

#include "mainwindowdriver.h"
#include "skoveltest.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace MainWindowDriver;

class TestFirstStart : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;
    QTemporaryDir m_folder;
    const QStringList m_files{QStringLiteral("small.txt"), QStringLiteral("medium.bin"), QStringLiteral("large.pdf")};

    // Opens the folder in the left pane and waits until its files are listed.
    bool showFolder()
    {
        PanelWidget* left = pane(*m_window, 0);
        const QUuid root = rootVolume(*m_window);
        if (root.isNull())
            return false;
        left->openVolume(root, m_folder.path(), left->currentIndex());
        return QTest::qWaitFor(
            [&] {
                for (const QString& name : m_files) {
                    if (!rowNamed(left, name).isValid())
                        return false;
                }
                return true;
            },
            30000);
    }

    void verifyColumnsFit()
    {
        QTableView* table = pane(*m_window, 0)->currentView();
        QVERIFY(table);
        // The delegates' measure is public on the item view.
        const QAbstractItemView* view = table;
        for (int column = 1; column <= 3; ++column) {
            const int width = table->columnWidth(column);
            // What the item delegates need to draw the listed texts uncut, and the title.
            QVERIFY2(width >= view->sizeHintForColumn(column),
                     qPrintable(QStringLiteral("column %1: %2 < %3")
                                    .arg(column)
                                    .arg(width)
                                    .arg(view->sizeHintForColumn(column))));
            QVERIFY2(width >= table->horizontalHeader()->sectionSizeHint(column),
                     qPrintable(QStringLiteral("title of column %1 cut").arg(column)));
        }
        // The names keep at least a third of the view.
        QVERIFY2(table->columnWidth(0) >= 2 * (table->width() / 6),
                 qPrintable(QStringLiteral("%1 of %2: %3 %4 %5")
                                .arg(table->columnWidth(0))
                                .arg(table->width())
                                .arg(table->columnWidth(1))
                                .arg(table->columnWidth(2))
                                .arg(table->columnWidth(3))));
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(m_folder.isValid());
        const int sizes[] = {166, 51200, 699392};
        for (int i = 0; i < m_files.size(); ++i) {
            QFile file(m_folder.filePath(m_files.at(i)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(sizes[i], 'x')), qint64(sizes[i]));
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

    void theColumnsShowTheirTexts()
    {
        QVERIFY(showFolder());
        verifyColumnsFit();
    }

    void theColumnsShowTheirTextsInTheSmallestWindow()
    {
        m_window->resize(m_window->minimumSize());
        QTRY_COMPARE(m_window->size(), m_window->minimumSize());
        // Opened anew in the narrow pane.
        QVERIFY(showFolder());
        verifyColumnsFit();
    }
};

SKOVEL_TEST_MAIN(TestFirstStart)

#include "tst_firststart.moc"
