// The shared tab menu "Tabs": its actions in order with texts and Linux keys, the signal
// of each, and the setters and the accessor for the values they do not handle.

#include "GUI/Menu/tabmenu.h"

#include "skoveltest.h"

#include <QAction>
#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::GUI::Menu::TabMenu;

// Checks the one shared TabMenu, built once in initTestCase, by reading its action list,
// triggering each action and calling its setters. The functions run in the order they are declared
// and share the menu's state. order() and actions() therefore come before setActionText(), which
// leaves an action renamed. The declaration below lets the enum be a column of the data table.
Q_DECLARE_METATYPE(TabMenu::Action)

class TestTabMenu : public QObject
{
    Q_OBJECT

private:
    TabMenu& menu() { return *TabMenu::instance(); }

private slots:
    void initTestCase() { menu().build(); }

    void order()
    {
        QCOMPARE(menu().title(), QStringLiteral("Tabs"));
        QStringList texts;
        // Separators become "-", so one comparison covers the texts, the order and the grouping.
        for (QAction* action : menu().actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{"New Tab", "-", "Show Previous Tab", "Show Next Tab", "-", "Show Tab Bar", "-",
                                     "Close Tab", "Close Other Tabs"}));
    }

    void actions_data()
    {
        QTest::addColumn<TabMenu::Action>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("key");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("0") << TabMenu::NewTab << "New Tab" << QKeySequence("Ctrl+T") << QByteArray(SIGNAL(newTab()));
        QTest::newRow("1") << TabMenu::ShowPreviousTab << "Show Previous Tab" << QKeySequence("Ctrl+Shift+Tab")
                           << QByteArray(SIGNAL(showPreviousTab()));
        QTest::newRow("2") << TabMenu::ShowNextTab << "Show Next Tab" << QKeySequence("Ctrl+Tab")
                           << QByteArray(SIGNAL(showNextTab()));
        // This action is reported through hideTabBar(), whichever of its two texts it shows at the
        // moment.
        QTest::newRow("3") << TabMenu::ShowTabBar << "Show Tab Bar" << QKeySequence("Ctrl+Shift+T")
                           << QByteArray(SIGNAL(hideTabBar()));
        // The empty sequence in this row and the next means that the action must have no shortcut.
        QTest::newRow("4") << TabMenu::CloseTab << "Close Tab" << QKeySequence() << QByteArray(SIGNAL(closeTab()));
        QTest::newRow("5") << TabMenu::CloseOtherTabs << "Close Other Tabs" << QKeySequence()
                           << QByteArray(SIGNAL(closeOtherTabs()));
    }

    void actions()
    {
        QFETCH(TabMenu::Action, action);
        QFETCH(QString, text);
        QFETCH(QKeySequence, key);
        QFETCH(QByteArray, signal);
        QAction* command = menu().action(action);
        QVERIFY(command);
        QCOMPARE(command->text(), text);
        QCOMPARE(command->shortcut(), key);
        QSignalSpy spy(&menu(), signal.constData());
        // Triggering an action must emit its own signal once and leave updateState() silent, so
        // the second spy is expected to stay at 0 in every row.
        QSignalSpy state(&menu(), SIGNAL(updateState()));
        command->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(state.count(), 0);
    }

    void otherValues()
    {
        // The actions tested above take the values 0 to 5 as row names; these lie just below, just
        // above and far beyond. The accessor must answer null and the setters must return without
        // touching anything.
        for (int value : {-1, 6, 7, 100}) {
            const auto action = static_cast<TabMenu::Action>(value);
            QVERIFY(!menu().action(action));
            menu().setActionEnabled(action, false);
            menu().setActionText(action, "x");
        }
        // Shows that none of the calls above disabled a real action by falling through to it.
        for (QAction* action : menu().actions())
            QVERIFY(action->isEnabled());
        // The counterpart with a handled value: without it, a setter that did nothing at all would
        // pass this function.
        menu().setActionEnabled(TabMenu::CloseTab, false);
        QVERIFY(!menu().action(TabMenu::CloseTab)->isEnabled());
        menu().setActionEnabled(TabMenu::CloseTab, true);
    }

    void setActionText()
    {
        menu().setActionText(TabMenu::NewTab, "Other");
        QCOMPARE(menu().action(TabMenu::NewTab)->text(), QStringLiteral("New Tab"));
        // The text changes here while NewTab keeps its own above. It is not put back, so a
        // function that expects "Show Tab Bar" has to run before this one.
        menu().setActionText(TabMenu::ShowTabBar, "Hide Tab Bar");
        QCOMPARE(menu().action(TabMenu::ShowTabBar)->text(), QStringLiteral("Hide Tab Bar"));
    }
};

SKOVEL_TEST_MAIN(TestTabMenu)

#include "tst_tabmenu.moc"
