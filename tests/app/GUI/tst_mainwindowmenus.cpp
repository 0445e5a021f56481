// The main window's menu bar and keys as a new user meets them: the menus and their
// entries on a first start, the entries that toggle hidden objects, the tab bars, the
// sidebar and the combo navigation, the menu bar while the About box is open, and the
// operation keys: one window per key press, none while the toolbar's item is disabled.

#include "Core/Settings/settingsmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Operation/copywindow.h"
#include "GUI/Operation/deletewindow.h"
#include "GUI/Operation/movewindow.h"
#include "GUI/Operation/newfolderwindow.h"
#include "GUI/Toolbar/toolbarbase.h"
#include "GUI/aboutdialog.h"
#include "GUI/mainwindow.h"
#include "GUI/settingdialog.h"

#include "skoveltest.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::MainWindow;
namespace Menu = NRQ::Skovel::GUI::Menu;

namespace {

// Matches the title verbatim, mnemonic ampersands included, and the first match wins. Returns null
// when no title matches, and also when the matching entry has no submenu.
QMenu* menuOf(MainWindow& window, const QString& title)
{
    for (QAction* action : window.menuBar()->actions()) {
        if (action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// Keeps the menu's order, so a comparison with the result also fails on entries that merely
// changed places. Separators are left out because they would add strings that are no entry.
QStringList textsOf(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

// The menu must not be null, since the loop dereferences it at once. The text has to be the
// current one: after a toggle has changed its entry's text, a search for the old text returns
// null.
QAction* entryOf(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Lets the queued enabling slots of the toolbar and the queued commands run.
void settle()
{
    // Several rounds, because a handler that runs in one round may post further events, which the
    // next round delivers. Nothing here waits for time to pass, so work that hangs on a timer
    // still needs a QTRY wait.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

} // namespace

// Each test builds its own window on the stack, but the settings and the context menus are
// singletons that outlive it. What one test stores is therefore still there when the next window
// is built, unless init() puts it back.
class TestMainWindowMenus : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row. Without it the
    // values left true by togglesAreStored() or storedTogglesAtStart() would make later windows
    // start with "Hide ..." texts, and the rows that look for "Show ..." would fail.
    void init()
    {
        SettingsManager& settings = SettingsManager::instance();
        settings.setShowHidden(false);
        settings.setShowTabs(false);
        settings.setShowCombobox(false);
    }

    void menuBar()
    {
        MainWindow window;
        QStringList titles;
        for (QAction* action : window.menuBar()->actions())
            titles << action->text();
        // The list is compared as a whole, so a missing, additional or moved menu fails as well.
        QCOMPARE(titles, (QStringList{"File", "Account", "Window", "View", "Help"}));
    }

    void entries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("texts");
        QStringList file;
        // The File menu is expected to begin with the operation menu's own entries, so they are
        // read from that singleton instead of being spelled out. An entry added there is then
        // expected here too; only the four texts appended below are fixed.
        for (QAction* action : Menu::OperationMenu::instance()->actions()) {
            if (!action->isSeparator())
                file << action->text();
        }
        file << "New Tab"
             << "Close Tab"
             << "Close Other Tabs"
             << "Show Hidden objects";
        QTest::newRow("File") << "File" << file;
        QTest::newRow("Account") << "Account" << QStringList{"Add...", "Edit...", "Delete..."};
        QTest::newRow("Window") << "Window" << QStringList{"History"};
        QTest::newRow("View") << "View"
                              << QStringList{"Show Previous Tab", "Show Next Tab", "Hide Sidebar", "Show Tab Bar",
                                             "Show Combo Navigation"};
        QTest::newRow("Help") << "Help" << QStringList{"About", "Preferences"};
    }

    // A first start: nothing stored, so hidden objects, tab bars and combo boxes are off.
    void entries()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, texts);
        MainWindow window;
        QMenu* shown = menuOf(window, menu);
        QVERIFY(shown);
        QCOMPARE(textsOf(shown), texts);
    }

    void keys_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("copy") << "File" << "Copy" << QKeySequence(Qt::Key_F5);
        QTest::newRow("move") << "File" << "Move" << QKeySequence(Qt::Key_F6);
        QTest::newRow("new folder") << "File" << "New folder" << QKeySequence(Qt::Key_F7);
        QTest::newRow("delete") << "File" << "Delete" << QKeySequence(Qt::Key_F8);
        QTest::newRow("hidden") << "File" << "Show Hidden objects" << QKeySequence(QStringLiteral("Ctrl+Shift+."));
        QTest::newRow("edit account") << "Account" << "Edit..." << QKeySequence(QStringLiteral("Ctrl+E"));
        QTest::newRow("delete account") << "Account" << "Delete..." << QKeySequence(QStringLiteral("Ctrl+D"));
        QTest::newRow("sidebar") << "View" << "Hide Sidebar" << QKeySequence(QStringLiteral("Ctrl+Alt+S"));
        QTest::newRow("tab bar") << "View" << "Show Tab Bar" << QKeySequence(QStringLiteral("Ctrl+Shift+T"));
        QTest::newRow("combo") << "View" << "Show Combo Navigation" << QKeySequence(QStringLiteral("Ctrl+Alt+C"));
        QTest::newRow("preferences") << "Help" << "Preferences" << QKeySequence(QStringLiteral("Ctrl+,"));
        // An empty sequence is an expectation too: the row fails if the entry is ever given a
        // shortcut.
        QTest::newRow("about") << "Help" << "About" << QKeySequence();
        QTest::newRow("history") << "Window" << "History" << QKeySequence();
    }

    void keys()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QKeySequence, keys);
        MainWindow window;
        QAction* action = entryOf(menuOf(window, menu), entry);
        QVERIFY(action);
        // shortcut() gives only the primary key sequence, so further alternatives on the same
        // action would go unnoticed.
        QCOMPARE(action->shortcut(), keys);
    }

    void toggles_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("hidden objects") << "File" << "Show Hidden objects" << "Hide Hidden objects";
        QTest::newRow("tab bar") << "View" << "Show Tab Bar" << "Hide Tab Bar";
        QTest::newRow("combo navigation") << "View" << "Show Combo Navigation" << "Hide Combo Navigation";
        // This row runs the other way round: the sidebar is visible at the start, so its entry
        // first offers to hide it.
        QTest::newRow("sidebar") << "View" << "Hide Sidebar" << "Show Sidebar";
    }

    // Each entry says what choosing it does next; twice brings the first text back.
    void toggles()
    {
        QFETCH(QString, menu);
        QFETCH(QString, before);
        QFETCH(QString, after);
        MainWindow window;
        QMenu* shown = menuOf(window, menu);
        // The action is looked up once and the pointer kept, because its text changes with each
        // trigger. For the tab bar row it reads "Show Tab Bar", then "Hide Tab Bar", then "Show
        // Tab Bar" again.
        QAction* action = entryOf(shown, before);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(action->text(), after);
        action->trigger();
        QCOMPARE(action->text(), before);
    }

    // init() left all three settings false, so a single trigger has to turn each one true. The
    // setting is read straight after trigger() with no event loop in between, so the entry must
    // store it before trigger() returns.
    void togglesAreStored()
    {
        MainWindow window;
        SettingsManager& settings = SettingsManager::instance();
        entryOf(menuOf(window, "File"), "Show Hidden objects")->trigger();
        QCOMPARE(settings.showHidden(), true);
        entryOf(menuOf(window, "View"), "Show Tab Bar")->trigger();
        QCOMPARE(settings.showTabs(), true);
        entryOf(menuOf(window, "View"), "Show Combo Navigation")->trigger();
        QCOMPARE(settings.showCombobox(), true);
    }

    // The texts follow what was stored at the last run.
    void storedTogglesAtStart()
    {
        SettingsManager& settings = SettingsManager::instance();
        settings.setShowHidden(true);
        settings.setShowTabs(true);
        settings.setShowCombobox(true);
        // Built only after the settings are stored, and no entry is triggered and no event
        // processed before the checks, so the texts must be right once the constructor is done.
        MainWindow window;
        QVERIFY(entryOf(menuOf(window, "File"), "Hide Hidden objects"));
        QVERIFY(entryOf(menuOf(window, "View"), "Hide Tab Bar"));
        QVERIFY(entryOf(menuOf(window, "View"), "Hide Combo Navigation"));
    }

    void aboutLeavesOnlyTheViewMenu()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        // Both start at the opposite of what is expected, so the test cannot pass on values that
        // the handler never wrote.
        bool barEnabled = true;
        bool viewEnabled = false;
        SkovelTest::ModalAnswer answer([&](QWidget* widget) {
            auto* about = qobject_cast<NRQ::GUI::AboutDialog*>(widget);
            if (!about)
                return false;
            // Read while the dialog is still open, since the bar is enabled again once it has
            // closed, as the last check of this test requires.
            barEnabled = window.menuBar()->isEnabled();
            viewEnabled = menuOf(window, "View")->isEnabled();
            about->reject();
            return true;
        });
        entryOf(menuOf(window, "Help"), "About")->trigger();
        QCOMPARE(answer.answered(), 1);
        QVERIFY(!barEnabled);
        QVERIFY(viewEnabled);
        QVERIFY(window.menuBar()->isEnabled());
    }

    void menusCloseTheContextMenus()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        Menu::OperationMenu::instance()->popup(window.mapToGlobal(QPoint(200, 200)));
        QTRY_VERIFY_WITH_TIMEOUT(Menu::OperationMenu::instance()->isVisible(), 60000);
        // The signal is emitted by hand in place of opening the Window menu. The context menu must
        // be hidden by the time the emit returns, as the check follows without a wait.
        emit menuOf(window, "Window")->aboutToShow();
        QVERIFY(!Menu::OperationMenu::instance()->isVisible());
        Menu::TabMenu::instance()->popup(window.mapToGlobal(QPoint(200, 200)));
        QTRY_VERIFY_WITH_TIMEOUT(Menu::TabMenu::instance()->isVisible(), 60000);
        // The second way to close a context menu: hiding the window must take an open tab menu
        // with it.
        window.hide();
        QVERIFY(!Menu::TabMenu::instance()->isVisible());
    }

    void operationKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("window");
        // The class name is written with its namespaces, because that is how the meta object
        // reports it.
        QTest::newRow("F5 copy") << int(Qt::Key_F5) << "NRQ::Skovel::GUI::Operation::CopyWindow";
        QTest::newRow("F6 move") << int(Qt::Key_F6) << "NRQ::Skovel::GUI::Operation::MoveWindow";
        QTest::newRow("F7 new folder") << int(Qt::Key_F7) << "NRQ::Skovel::GUI::Operation::NewFolderWindow";
        QTest::newRow("F8 delete") << int(Qt::Key_F8) << "NRQ::Skovel::GUI::Operation::DeleteWindow";
    }

    // One press, one window; with the toolbar's items disabled the same press opens none.
    void operationKeys()
    {
        QFETCH(int, key);
        QFETCH(QString, window);
        MainWindow main;
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main, 60000));
        QObject* toolBar = main.toolBarBase();
        // Enabling calls still queued from the window's start have to run first; delivered later,
        // they could undo the disabling below.
        settle();

        QStringList opened;
        auto answer = std::make_unique<SkovelTest::ModalAnswer>([&opened](QWidget* widget) {
            // Every widget handed to the handler is noted before any type check, so an unexpected
            // window shows up in the list too. Dialogs are rejected so that they do not stay open
            // and block the test.
            opened << QString::fromLatin1(widget->metaObject()->className());
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            return false;
        });

        // All three slots are switched for every row, so a row need not say which of them governs
        // its key. They are called by name, and invokeMethod() returns false if the toolbar has no
        // such slot.
        for (const char* slot : {"copyEnabled", "deleteEnabled", "newFolderEnabled"})
            QVERIFY(QMetaObject::invokeMethod(toolBar, slot, Q_ARG(bool, false)));
        settle();
        QTest::keyClick(&main, Qt::Key(key));
        settle();
        QCOMPARE(opened, QStringList());

        for (const char* slot : {"copyEnabled", "deleteEnabled", "newFolderEnabled"})
            QVERIFY(QMetaObject::invokeMethod(toolBar, slot, Q_ARG(bool, true)));
        settle();
        QTest::keyClick(&main, Qt::Key(key));
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 60000);
        // The wait above ends as soon as one window is noted. These extra rounds give a second
        // window from the same press the chance to appear, which would make the list two long and
        // fail the comparison.
        settle();
        QCOMPARE(opened, QStringList{window});
    }

    void preferencesKey()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window, 60000));
        // Counted in the handler instead of looking for an open dialog, because the handler closes
        // it straight away and the wait might never see it.
        int settingsWindows = 0;
        SkovelTest::ModalAnswer answer([&settingsWindows](QWidget* widget) {
            auto* dialog = qobject_cast<NRQ::Skovel::GUI::SettingDialog*>(widget);
            if (!dialog)
                return false;
            ++settingsWindows;
            dialog->reject();
            return true;
        });
        QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl++")));
        QTRY_COMPARE_WITH_TIMEOUT(settingsWindows, 1, 60000);
    }
};

SKOVEL_TEST_MAIN(TestMainWindowMenus)

#include "tst_mainwindowmenus.moc"
