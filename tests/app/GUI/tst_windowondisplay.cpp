// The application's window on a real (virtual) X display, started as main() starts it:
// the sidebar lists the volumes, both panes show a tab, the window becomes active with
// the keyboard focus in it, Tab moves the focus to the other pane and a new tab opens
// only in the pane that has it; a picture of the window is kept.
// test-peers: xvfb

#include "GUI/Sidebar/sidebarwidget.h"

#include "mainwindowdriver.h"
#include "screenshot.h"
#include "skoveltest.h"

#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace MainWindowDriver;

class TestWindowOnDisplay : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_window = start();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 60000));
        QString failure;
        QVERIFY2(activate(m_window.get(), &failure), qPrintable(failure));
    }

    void bothPanesAndTheSidebarAreShown()
    {
        QString failure;
        QVERIFY2(!rootVolume(*m_window, &failure).isNull(), qPrintable(failure));
        // The left pane lists the root volume's folders.
        QVERIFY2(QTest::qWaitFor(
                     [this] {
                         QTableView* view = pane(*m_window, 0)->currentView();
                         return view && view->model() && view->model()->rowCount(view->rootIndex()) > 0;
                     },
                     60000),
                 qPrintable(QStringLiteral("the left pane lists nothing at \"%1\"").arg(pane(*m_window, 0)->currentPath())));
        for (int index : {0, 1}) {
            PanelWidget* shown = pane(*m_window, index);
            QVERIFY(shown->isVisible());
            QVERIFY(shown->tabCount() >= 1);
            QVERIFY(shown->currentView() && shown->currentView()->isVisible());
        }
        auto* sidebar = m_window->findChild<TKV::GUI::SidebarWidget*>();
        QVERIFY(sidebar && sidebar->isVisible());
        QCOMPARE(QGuiApplication::focusWindow(), m_window->windowHandle());

        const QString path = SkovelTest::saveScreenshot(m_window.get(), QStringLiteral("main-window"));
        QVERIFY2(!path.isEmpty(), "the picture could not be written");
        const QImage picture(path);
        QCOMPARE(picture.size(), m_window->size() * m_window->devicePixelRatioF());
    }

    void tabMovesTheFocusAndANewTabOpensInThatPane()
    {
        PanelWidget* left = pane(*m_window, 0);
        PanelWidget* right = pane(*m_window, 1);
        QString failure;
        QVERIFY2(activate(m_window.get(), &failure), qPrintable(failure));
        QTableView* leftView = left->currentView();
        QTest::mouseClick(leftView->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(leftView->hasFocus(), 60000);

        QTest::keyClick(leftView, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(right->currentView()->hasFocus(), 60000);
        QVERIFY(right->isAncestorOf(QApplication::focusWidget()));

        const int leftTabs = left->tabCount();
        const int rightTabs = right->tabCount();
        QTest::keySequence(m_window.get(), QKeySequence(QKeySequence::AddTab));
        QTRY_COMPARE_WITH_TIMEOUT(right->tabCount(), rightTabs + 1, 60000);
        QCOMPARE(left->tabCount(), leftTabs);
    }

    void cleanupTestCase() { finish(m_window); }
};

SKOVEL_TEST_MAIN(TestWindowOnDisplay)
#include "tst_windowondisplay.moc"
