// The main window's central widget: the sidebar between 160 and 300 pixels beside the
// panes, its toggle and the combo-box toggle with their action texts, a Devices pick
// opening in the active pane, and the first root volume restoring the panes' tabs.

#include "Core/Settings/settingsmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Sidebar/sidebarwidget.h"
#include "GUI/comboboxwidget.h"
#include "GUI/mainwidgetsidebar.h"

#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QAction>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::ComboBoxWidget;
using NRQ::Skovel::GUI::MainWidgetSidebar;

// A new widget, shown at 1200 x 600, serves each test run: init() builds it over one root volume
// and reset settings, and cleanup() takes it down again. The volumes, the settings and the two
// menus belong to the process, so whatever one case changes there has to be put back before the
// next. The cases drive the widget through its slots and signals, then read the result from its
// child widgets. Layout and focus settle through events, so those checks wait, while the toggles
// and picks are checked straight after the call.
class TestMainWidgetSidebar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWidgetSidebar> m_widget;
    QTemporaryDir m_folder;

private slots:
    void initTestCase()
    {
        NRQ::Skovel::GUI::Menu::OperationMenu::instance()->build();
        NRQ::Skovel::GUI::Menu::TabMenu::instance()->build();
    }

    void init()
    {
        // All this comes before the widget is built, so that it starts from known state. The combo
        // case, for one, needs the setting off, or its first trigger would turn it off instead of
        // on.
        VolumesTest::clear();
        VolumesTest::addRoot();
        SettingsManager::instance().setTabs(0, QJsonArray());
        SettingsManager::instance().setTabs(1, QJsonArray());
        SettingsManager::instance().setShowCombobox(false);
        m_widget.reset(new MainWidgetSidebar);
        m_widget->resize(1200, 600);
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.get(), 60000));
    }

    void cleanup()
    {
        // The order matters: the widget goes first, then the pool's running tasks end, and only
        // then are the volumes cleared, with nobody left using them.
        m_widget.reset();
        QThreadPool::globalInstance()->waitForDone();
        VolumesTest::clear();
    }

    void theSidebarStaysBetweenItsLimits_data()
    {
        QTest::addColumn<int>("width");
        // A sidebar with a fixed share of the width could not pass both rows: 160 of 500 is 32
        // percent, while 300 of 2400 is only 12.5.
        QTest::newRow("narrow window") << 500;
        QTest::newRow("wide window") << 2400;
    }

    void theSidebarStaysBetweenItsLimits()
    {
        QFETCH(int, width);
        QSignalSpy resized(m_widget.get(), &MainWidgetSidebar::sidebarResize);
        m_widget->resize(width, 600);
        auto* area = m_widget->findChild<QScrollArea*>();
        QTRY_VERIFY2_WITH_TIMEOUT(area->width() >= 160 && area->width() <= 300,
                                  qPrintable(QStringLiteral("the sidebar is %1 wide").arg(area->width())), 60000);
        auto* splitter = m_widget->findChild<QSplitter*>();
        QCOMPARE(splitter->handleWidth(), 0);
        // The handle takes no pixels, so the two widths must add up to the splitter's exactly,
        // with no gap between sidebar and panes.
        QCOMPARE(area->width() + m_widget->panels()->width(), splitter->width());
        // Dragging the splitter resizes the sidebar within its limits.
        resized.clear();
        // 240 lies inside the limits. The spy was emptied just before, so the signal waited for
        // comes from this change and not from the window's resize; its last entry carries the
        // final width.
        splitter->setSizes({240, splitter->width() - 240});
        QTRY_VERIFY_WITH_TIMEOUT(!resized.isEmpty(), 60000);
        QCOMPARE(resized.last().at(0).toInt(), m_widget->sidebar()->width());
        splitter->setSizes({1000, splitter->width() - 1000});
        QTRY_VERIFY_WITH_TIMEOUT(area->width() <= 300, 60000);
    }

    void theSidebarToggleRestoresWhateverItIsPassed()
    {
        QAction action("Hide Sidebar");
        connect(&action, &QAction::triggered, m_widget.get(), &MainWidgetSidebar::showSidebarWidget);
        auto* area = m_widget->findChild<QScrollArea*>();
        action.trigger();
        QVERIFY(area->isHidden());
        QCOMPARE(action.text(), QStringLiteral("Show Sidebar"));
        // The action is not checkable, so trigger() does not flip its flag by itself. The first
        // trigger passed false and hid the sidebar; this one must bring it back.
        action.setChecked(true);
        action.trigger();
        QVERIFY(!area->isHidden());
        QCOMPARE(action.text(), QStringLiteral("Hide Sidebar"));
    }

    void theComboToggleFlipsTheSettingAndThePanes()
    {
        QAction action("Show Combo Navigation");
        connect(&action, &QAction::triggered, m_widget.get(), &MainWidgetSidebar::showComboBoxWidget);
        action.trigger();
        QVERIFY(SettingsManager::instance().showCombobox());
        QCOMPARE(action.text(), QStringLiteral("Hide Combo Navigation"));
        // isVisible() is true only if the ancestors are shown too, which is why init() shows the
        // widget and waits for it.
        for (ComboBoxWidget* box : m_widget->findChildren<ComboBoxWidget*>())
            QVERIFY(box->isVisible());
        action.trigger();
        QVERIFY(!SettingsManager::instance().showCombobox());
        QCOMPARE(action.text(), QStringLiteral("Show Combo Navigation"));
        for (ComboBoxWidget* box : m_widget->findChildren<ComboBoxWidget*>())
            QVERIFY(!box->isVisible());
    }

    void theRootVolumeRestoresThePanesAndAPickOpensInTheActivePane()
    {
        const QUuid root = VolumesTest::idOf("/");
        // The signal is emitted by hand and the tabs are counted at once, so the restoring has to
        // happen within the emit. Both saved tab lists are empty, yet each pane must end up with
        // one tab.
        emit m_widget->defaultActivated(root);
        auto& panes = m_widget->panels()->panels();
        QCOMPARE(panes.at(0)->tabCount(), 1);
        QCOMPARE(panes.at(1)->tabCount(), 1);
        const QString disk = VolumesTest::addDisk(m_folder.path(), "Disk");
        m_widget->panels()->focusPanel(1);
        // A pick goes to the active pane, so the focus change must have arrived first; otherwise
        // the disk could open in pane 0.
        QTRY_COMPARE_WITH_TIMEOUT(m_widget->panels()->activePanel(), 1, 60000);
        m_widget->onAcvtivated(0, VolumesTest::idOf(disk));
        QCOMPARE(panes.at(1)->pathLine(0)->lastPath(), disk);
        QCOMPARE(panes.at(0)->pathLine(0)->lastPath(), QStringLiteral("/"));
        // With 5 in place of 0 the pick must do nothing: had it been followed, pane 1 would now
        // show "/" instead of the disk.
        m_widget->onAcvtivated(5, VolumesTest::idOf("/"));
        QCOMPARE(panes.at(1)->pathLine(0)->lastPath(), disk);
    }
};

SKOVEL_TEST_MAIN(TestMainWidgetSidebar)
#include "tst_mainwidgetsidebar.moc"
