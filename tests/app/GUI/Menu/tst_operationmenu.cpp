// The shared file menu: its actions in order with texts and keys, the signal of each,
// the setters that ignore the values they do not handle, the account actions kept out of
// the menu, and the pop-up at the pointer.

#include "GUI/Menu/operationmenu.h"

#include "skoveltest.h"

#include <QAction>
#include <QCursor>
#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::GUI::Menu::OperationMenu;

// Runs the one shared OperationMenu through its public calls and compares what the actions then
// report. initTestCase builds the menu once before the other functions, so they work on the same
// actions and a change made by one would be seen by the next. For that reason the functions that
// disable, hide or rename an action put it back before they end. The table-driven functions take
// the enum, a text, a key and a signal from their _data partner, and this declaration lets the
// enum travel in such a table.
Q_DECLARE_METATYPE(OperationMenu::Action)

class TestOperationMenu : public QObject
{
    Q_OBJECT

private:
    // Hands out the shared instance by reference, so no function owns a menu and its state carries
    // over from one function to the next.
    OperationMenu& menu() { return *OperationMenu::instance(); }

private slots:
    void initTestCase()
    {
        // order() is what proves the second call harmless: a doubled action or separator would
        // lengthen the list it compares.
        menu().build();
        // A second build adds nothing.
        menu().build();
    }

    void order()
    {
        // The whole list is compared at once, so a missing, extra or misplaced entry fails the
        // same check. Separators are written as "-" to make their places count too.
        QStringList texts;
        for (QAction* action : menu().actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // Sixteen entries are expected: eleven actions and five separators, the last entry being a
        // separator.
        QCOMPARE(texts, (QStringList{"Open in New Tab", "-", "Refresh", "Copy", "Move", "New folder", "Delete", "-",
                                     "Move to Trash", "-", "Get Info", "Show in Folder", "Rename", "-", "Web URL",
                                     "-"}));
        QVERIFY(menu().hasMouseTracking());
    }

    void actions_data()
    {
        // The columns must have the names and types that QFETCH uses in actions(), because they
        // are matched at run time.
        QTest::addColumn<OperationMenu::Action>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QKeySequence>("key");
        // SIGNAL() yields a signature string with a leading code digit, the form the string
        // constructor of QSignalSpy expects. It is kept as a QByteArray so that constData() can
        // pass it on unchanged.
        QTest::addColumn<QByteArray>("signal");
        // The rows follow the order of the menu. None is named 7, and that value is checked on its
        // own in noActionForSeven().
        QTest::newRow("11") << OperationMenu::OpenInNewTab << "Open in New Tab" << QKeySequence()
                            << QByteArray(SIGNAL(newTab()));
        QTest::newRow("10") << OperationMenu::Refresh << "Refresh" << QKeySequence("Ctrl+R")
                            << QByteArray(SIGNAL(refresh()));
        QTest::newRow("0") << OperationMenu::Copy << "Copy" << QKeySequence(Qt::Key_F5) << QByteArray(SIGNAL(copy()));
        QTest::newRow("1") << OperationMenu::Move << "Move" << QKeySequence(Qt::Key_F6) << QByteArray(SIGNAL(move()));
        QTest::newRow("2") << OperationMenu::NewFolder << "New folder" << QKeySequence(Qt::Key_F7)
                           << QByteArray(SIGNAL(newFolder()));
        QTest::newRow("3") << OperationMenu::Delete << "Delete" << QKeySequence(Qt::Key_F8)
                           << QByteArray(SIGNAL(deleteItems()));
        QTest::newRow("4") << OperationMenu::MoveToTrash << "Move to Trash" << QKeySequence("Ctrl+Backspace")
                           << QByteArray(SIGNAL(moveToTrash()));
        QTest::newRow("8") << OperationMenu::GetInfo << "Get Info" << QKeySequence("Ctrl+I")
                           << QByteArray(SIGNAL(getInfo()));
        QTest::newRow("9") << OperationMenu::ShowInFinder << "Show in Folder" << QKeySequence("Ctrl+Alt+O")
                           << QByteArray(SIGNAL(showInFinder()));
        QTest::newRow("5") << OperationMenu::Rename << "Rename" << QKeySequence() << QByteArray(SIGNAL(rename()));
        QTest::newRow("6") << OperationMenu::WebUrl << "Web URL" << QKeySequence() << QByteArray(SIGNAL(createUrls()));
    }

    void actions()
    {
        QFETCH(OperationMenu::Action, action);
        QFETCH(QString, text);
        QFETCH(QKeySequence, key);
        QFETCH(QByteArray, signal);
        QAction* command = menu().action(action);
        // A null action ends the function here, before the lines below use the pointer.
        QVERIFY(command);
        QCOMPARE(command->text(), text);
        QCOMPARE(command->shortcut(), key);
        QSignalSpy spy(&menu(), signal.constData());
        // A second spy watches copy() in every row, so an action wired to that signal by mistake
        // is noticed. For Refresh the counts must be 1 and 0; for Copy both spies watch the same
        // signal and both count 1.
        QSignalSpy copies(&menu(), SIGNAL(copy()));
        // A disabled action would not fire, so this relies on the actions being enabled at this
        // point.
        command->trigger();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(copies.count(), action == OperationMenu::Copy ? 1 : 0);
    }

    void noActionForSeven() { QVERIFY(!menu().action(static_cast<OperationMenu::Action>(7))); }

    void setActionEnabled_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("handled");
        // Twelve rows, 0 to 11, with handled false for 7 and 11. For 7 there is no action at all,
        // so that row only shows that the setter copes with the value.
        for (int value = 0; value <= 11; ++value)
            QTest::addRow("%d", value) << value << (value != 7 && value != 11);
    }

    void setActionEnabled()
    {
        QFETCH(int, value);
        QFETCH(bool, handled);
        const auto action = static_cast<OperationMenu::Action>(value);
        menu().setActionEnabled(action, false);
        // The setter was asked to disable, so a handled value must now read false and an ignored
        // one must still read true. The null test lets row 7 pass through.
        if (QAction* command = menu().action(action)) {
            QCOMPARE(command->isEnabled(), !handled);
            // Switched back on directly at the action and not through the setter under test, so
            // the shared menu is whole again for the next row.
            command->setEnabled(true);
        }
        // One value on either side of the range tried above; the calls only have to return.
        menu().setActionEnabled(static_cast<OperationMenu::Action>(-1), false);
        menu().setActionEnabled(static_cast<OperationMenu::Action>(12), false);
    }

    void setActionVisible_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("handled");
        // Seven values react to the visibility setter. 0 to 3 must stay visible although the call
        // asks to hide them, and 7 has no action.
        const QSet<int> handled{4, 5, 6, 8, 9, 10, 11};
        for (int value = 0; value <= 11; ++value)
            QTest::addRow("%d", value) << value << handled.contains(value);
    }

    void setActionVisible()
    {
        QFETCH(int, value);
        QFETCH(bool, handled);
        const auto action = static_cast<OperationMenu::Action>(value);
        menu().setActionVisible(action, false);
        if (QAction* command = menu().action(action)) {
            // isVisible() reads the action's own flag, so the menu need not be on screen. With
            // value 4 it must be false after the call, with value 0 still true.
            QCOMPARE(command->isVisible(), !handled);
            command->setVisible(true);
        }
    }

    void setActionText()
    {
        // The setter ignores Copy but accepts OpenInNewTab, so both outcomes are seen in one
        // function.
        menu().setActionText(OperationMenu::Copy, "Other");
        QCOMPARE(menu().action(OperationMenu::Copy)->text(), QStringLiteral("Copy"));
        menu().setActionText(OperationMenu::OpenInNewTab, "Open in New Tabs");
        QCOMPARE(menu().action(OperationMenu::OpenInNewTab)->text(), QStringLiteral("Open in New Tabs"));
        // Puts back the text that order() and actions() expect.
        menu().setActionText(OperationMenu::OpenInNewTab, "Open in New Tab");
    }

    void accountActions()
    {
        QAction* edit = menu().editAccountAction();
        QAction* remove = menu().deleteAccountAction();
        QVERIFY(edit && remove);
        QCOMPARE(edit->text(), QStringLiteral("Edit..."));
        QCOMPARE(edit->shortcut(), QKeySequence("Ctrl+E"));
        QCOMPARE(remove->text(), QStringLiteral("Delete..."));
        QCOMPARE(remove->shortcut(), QKeySequence("Ctrl+D"));
        // contains() compares pointers, so an action with the same text in the menu would not be
        // mistaken for this one.
        QVERIFY(!menu().actions().contains(edit));
        QVERIFY(!menu().actions().contains(remove));
    }

    void showMenuAtPointer()
    {
        // Puts the pointer well away from the (5, 5) passed below, so the two possible positions
        // cannot be confused.
        QCursor::setPos(QPoint(200, 150));
        QPoint shownAt;
        // shownAt is written only by this timer, and it is compared straight after showMenu()
        // returns. The test therefore needs showMenu() to run events until the menu closes, and
        // the timer is what closes it.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, [&]() {
            if (menu().isVisible()) {
                shownAt = menu().pos();
                menu().close();
            }
        });
        poll.start();
        // The point passed is not where the menu opens.
        menu().showMenu(QPoint(5, 5));
        // Compared with the pointer's real position and not with (200, 150), so the check holds
        // even if the platform did not move it exactly there.
        QCOMPARE(shownAt, QCursor::pos());
        QVERIFY(shownAt != QPoint(5, 5));
    }
};

SKOVEL_TEST_MAIN(TestOperationMenu)

#include "tst_operationmenu.moc"
