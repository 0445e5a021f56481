#include "Utility/timeduraton.h"

#include <QtTest>

#include <limits>

using NRQ::Utitlity::TimeDuraton;

class TestTimeDuraton : public QObject
{
    Q_OBJECT

private slots:
    void toString_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << "00:00:00";
        QTest::newRow("seconds") << 59 << "00:00:59";
        QTest::newRow("one minute") << 60 << "00:01:00";
        QTest::newRow("1h 2m 5s") << 3725 << "01:02:05";
        QTest::newRow("last second of a day") << 86399 << "23:59:59";
        QTest::newRow("one day") << 86400 << "1.00:00:00";
        QTest::newRow("1d 1h 1m 1s") << 90061 << "1.01:01:01";
        // Fixed 24-hour days, also on a date with a clock change.
        QTest::newRow("one day minus an hour") << 82800 << "23:00:00";
        QTest::newRow("one day plus an hour") << 90000 << "1.01:00:00";
        QTest::newRow("ten days") << 864000 << "10.00:00:00";
        QTest::newRow("int max") << std::numeric_limits<int>::max() << "24855.03:14:07";
        QTest::newRow("negative") << -5 << "-1.23:59:55";
    }
    void toString()
    {
        QFETCH(int, seconds);
        QFETCH(QString, expected);
        QCOMPARE(TimeDuraton::toString(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(TestTimeDuraton)
#include "tst_timeduraton.moc"
