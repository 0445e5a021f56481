// The badge on Linux: a count after the window's title, gone at 0 and below.

#include "GUI/Notification/notificationmac.h"

#include "skoveltest.h"

#include <QWidget>
#include <QtTest>

using NRQ::Skovel::GUI::Notification::NotificationMac;

// Gives a plain QWidget a title, lets NotificationMac change it and reads the title back. Each
// function makes its own window and badge, so nothing is shared between them, and the window is
// declared first so that it outlives the badge.
class TestNotificationMac : public QObject
{
    Q_OBJECT

private slots:
    void showsTheCountAfterTheTitle_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("title");
        QTest::newRow("seven") << 7 << "Pellox Skovel (7)";
        // Four digits show that no thousands separator is put into the number.
        QTest::newRow("no grouping") << 1234 << "Pellox Skovel (1234)";
        QTest::newRow("zero") << 0 << "Pellox Skovel";
        QTest::newRow("below zero") << -3 << "Pellox Skovel";
    }

    void showsTheCountAfterTheTitle()
    {
        QFETCH(int, count);
        QFETCH(QString, title);
        QWidget window;
        window.setWindowTitle("Pellox Skovel");
        NotificationMac badge(&window);
        // A badge is already there when the tested count arrives. So 7 has to replace (5), and 0
        // or -3 has something to remove.
        badge.showNotifications(5);
        badge.showNotifications(count);
        QCOMPARE(window.windowTitle(), title);
    }

    void clearingRemovesTheBadgeAndKeepsARenamedTitle()
    {
        QWidget window;
        window.setWindowTitle("Pellox Skovel");
        NotificationMac badge(&window);
        badge.showNotifications(3);
        badge.clearNotifications();
        QCOMPARE(window.windowTitle(), QStringLiteral("Pellox Skovel"));
        // Renamed while no badge is shown; the next count must be added to the new title and not
        // to the one seen earlier.
        window.setWindowTitle("Other");
        badge.showNotifications(2);
        QCOMPARE(window.windowTitle(), QStringLiteral("Other (2)"));
    }

    void withoutAWindowNothingHappens()
    {
        NotificationMac badge;
        badge.showNotifications(4);
        badge.clearNotifications();
        // Without a window there is no title to remember, so it stays empty through both calls.
        QVERIFY(badge.baseTitle().isEmpty());
    }
};

SKOVEL_TEST_MAIN(TestNotificationMac)
#include "tst_notificationmac.moc"
