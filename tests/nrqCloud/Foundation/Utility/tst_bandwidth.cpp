#include "Foundation/Utility/bandwidth.h"

#include "fakeclock.h"

#include <QtTest>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using NRQ::Cloud::Utility::Bandwidth;
using NrqTest::FakeClock;

class TestBandwidth : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the instance is made on a thread that has no event loop and
    // ends at once, and a second such thread takes the grants, as a worker does.
    void limitWorksWithoutTheCreatorsEventLoop()
    {
        Bandwidth* made = nullptr;
        std::thread([&made] { made = Bandwidth::instance(); }).join();
        QVERIFY(made);
        QCOMPARE(Bandwidth::instance(), made);

        FakeClock clock;
        made->setClock(clock.now(), clock.sleeper());
        const qint64 limit = 100000;
        made->setNetworkMaxSpeed(limit);
        made->refresh();
        made->networkAllowed(limit); // start with the budget spent

        const qint64 startMs = clock.milliseconds();
        qint64 total = 0;
        // libcurl-sized requests until eight seconds of the limit have gone out.
        std::thread([&] {
            while (total < 8 * limit)
                total += made->networkAcquire(64 * 1024);
        }).join();
        const double seconds = (clock.milliseconds() - startMs) / 1000.0;
        const double rate = total / seconds;
        QVERIFY2(rate >= limit * 0.99 && rate <= limit * 1.01,
                 qPrintable(QStringLiteral("%1 B/s over %2 s").arg(rate).arg(seconds)));
        made->setNetworkMaxSpeed(0);
    }

    void init()
    {
        // The first test must be the one that makes the instance.
        if (QTest::currentTestFunction() == QLatin1String("limitWorksWithoutTheCreatorsEventLoop"))
            return;
        m_clock.reset(new FakeClock);
        Bandwidth::instance()->setClock(m_clock->now(), m_clock->sleeper());
    }

    void cleanup()
    {
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(0);
        b->setFileSystemMaxSpeed(0);
        b->setClock({}, {});
    }

    void unlimitedGrantsEverything_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("no limit") << qint64(0);
        // A negative limit must not stop every transfer for good.
        QTest::newRow("negative limit") << qint64(-5);
    }

    void unlimitedGrantsEverything()
    {
        QFETCH(qint64, limit);
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(limit);
        b->setFileSystemMaxSpeed(limit);
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(b->networkAllowed(1 << 20), qint64(1 << 20));
            QCOMPARE(b->fileSystemAllowed(1 << 20), qint64(1 << 20));
        }
        QCOMPARE(b->networkAcquire(qint64(1) << 40), qint64(1) << 40);
        QCOMPARE(b->networkAllowed(0), qint64(0));
        QCOMPARE(b->networkAllowed(-3), qint64(0));
        QCOMPARE(b->fileSystemAcquire(0), qint64(0));
        QVERIFY(m_clock->sleeps().empty());
    }

    void budgetIsSharedWithinOneSecond()
    {
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(1000);
        b->refresh();
        QCOMPARE(b->networkAllowed(600), qint64(600));
        QCOMPARE(b->networkAllowed(600), qint64(400));
        QCOMPARE(b->networkAllowed(600), qint64(0));
        QCOMPARE(b->networkAllowed(0), qint64(0));
        b->refresh();
        QCOMPARE(b->networkAllowed(600), qint64(600));
    }

    void budgetRefillsWithTheClock_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QList<int>>("pausesMs");
        QTest::addColumn<QList<qint64>>("grants");
        // Each pause is followed by a request for everything.
        QTest::newRow("within the second") << qint64(1000) << QList<int>{300, 699} << QList<qint64>{0, 0};
        QTest::newRow("next second") << qint64(1000) << QList<int>{999, 1} << QList<qint64>{0, 1000};
        // Unspent budget is not carried over: a long pause gives one second's worth.
        QTest::newRow("after 1.2 s") << qint64(1000) << QList<int>{1200} << QList<qint64>{1000};
        QTest::newRow("after 5 s, twice") << qint64(1000) << QList<int>{5000, 5000} << QList<qint64>{1000, 1000};
        // Seconds keep their grid: a late request does not push the next refill back.
        QTest::newRow("late request") << qint64(1000) << QList<int>{1500, 499, 1} << QList<qint64>{1000, 0, 1000};
        QTest::newRow("5 GB/s") << qint64(5) * 1000 * 1000 * 1000 << QList<int>{1000} << QList<qint64>{qint64(5) * 1000 * 1000 * 1000};
    }

    void budgetRefillsWithTheClock()
    {
        QFETCH(qint64, limit);
        QFETCH(QList<int>, pausesMs);
        QFETCH(QList<qint64>, grants);
        Bandwidth* b = Bandwidth::instance();
        b->setFileSystemMaxSpeed(limit);
        b->refresh();
        QCOMPARE(b->fileSystemAllowed(limit), limit);
        QList<qint64> granted;
        for (int pause : qAsConst(pausesMs)) {
            m_clock->advanceMs(pause);
            granted << b->fileSystemAllowed(std::numeric_limits<qint64>::max());
        }
        QCOMPARE(granted, grants);
    }

    void limitsAreIndependent()
    {
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(100);
        b->setFileSystemMaxSpeed(1024);
        b->refresh();
        QCOMPARE(b->networkAllowed(1000), qint64(100));
        QCOMPARE(b->fileSystemAllowed(1000), qint64(1000));
        QCOMPARE(b->fileSystemAllowed(1000), qint64(24));
        QCOMPARE(b->networkAllowed(1000), qint64(0));
        m_clock->advanceMs(1000);
        QCOMPARE(b->networkAllowed(1000), qint64(100));
        QCOMPARE(b->fileSystemAllowed(2000), qint64(1024));
    }

    void changedLimitAppliesFromNextRefill()
    {
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(10);
        b->refresh();
        QCOMPARE(b->networkAllowed(10), qint64(10));
        b->setNetworkMaxSpeed(2000);
        QCOMPARE(b->networkAllowed(10), qint64(0));
        b->refresh();
        QCOMPARE(b->networkAllowed(5000), qint64(2000));
        // So does a lower one.
        m_clock->advanceMs(1000);
        b->setNetworkMaxSpeed(300);
        QCOMPARE(b->networkAllowed(5000), qint64(300));
        // Switching the limit off lets the next request through at once.
        b->setNetworkMaxSpeed(0);
        QCOMPARE(b->networkAllowed(5000), qint64(5000));
    }

    void grantsFromManyThreadsNeverExceedTheBudget()
    {
        Bandwidth* b = Bandwidth::instance();
        const qint64 limit = 100000;
        b->setNetworkMaxSpeed(limit);
        b->refresh();
        std::atomic<qint64> total{0};
        std::vector<std::thread> threads;
        // Together the threads ask for sixteen times the budget, within one instant.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i)
                    total += b->networkAllowed(100);
            });
        for (auto& t : threads)
            t.join();
        QCOMPARE(total.load(), limit);
    }

    void acquireWaitsForTheNextSecond_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("wanted");
        QTest::addColumn<int>("spentAfterMs");
        QTest::addColumn<qint64>("granted");
        QTest::addColumn<qint64>("waitedMs");
        QTest::newRow("64 KiB at 100000 B/s") << qint64(100000) << qint64(65536) << 0 << qint64(65536) << qint64(1000);
        QTest::newRow("more than a second's worth") << qint64(1024) << qint64(16384) << 0 << qint64(1024) << qint64(1000);
        QTest::newRow("spent late in the second") << qint64(1024) << qint64(100) << 990 << qint64(100) << qint64(10);
    }

    void acquireWaitsForTheNextSecond()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, wanted);
        QFETCH(int, spentAfterMs);
        QFETCH(qint64, granted);
        QFETCH(qint64, waitedMs);
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(limit);
        b->refresh();
        m_clock->advanceMs(spentAfterMs);
        b->networkAllowed(limit);
        const qint64 start = m_clock->milliseconds();
        QCOMPARE(b->networkAcquire(wanted), granted);
        QCOMPARE(m_clock->milliseconds() - start, waitedMs);
        // The stop is asked at least every 50 ms.
        for (qint64 slice : m_clock->sleeps())
            QVERIFY2(slice >= 1 && slice <= Bandwidth::WaitSliceMs, qPrintable(QString::number(slice)));
        // Budget left in the second is granted without a wait.
        if (granted < limit)
            QCOMPARE(b->networkAcquire(1), qint64(1));
    }

    void acquireEndsOnStop_data()
    {
        QTest::addColumn<bool>("stopBefore");
        QTest::newRow("stop raised while waiting") << false;
        QTest::newRow("stop raised before the call") << true;
    }

    void acquireEndsOnStop()
    {
        QFETCH(bool, stopBefore);
        Bandwidth* b = Bandwidth::instance();
        b->setFileSystemMaxSpeed(1024);
        b->refresh();
        b->fileSystemAllowed(1024);
        std::atomic<bool> stop{stopBefore};
        // Time stands still: without looking at the stop the wait would never end.
        m_clock->onSleep = [&](qint64) {
            stop = true;
            return m_clock->sleeps().size() > 100;
        };
        QCOMPARE(b->fileSystemAcquire(1024, [&] { return stop.load(); }), qint64(0));
        QCOMPARE(int(m_clock->sleeps().size()), stopBefore ? 0 : 1);
    }

    void limitLiftedWhileWaiting()
    {
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(1024);
        b->refresh();
        b->networkAllowed(1024);
        m_clock->onSleep = [b](qint64) {
            b->setNetworkMaxSpeed(0);
            return false;
        };
        QCOMPARE(b->networkAcquire(1 << 20), qint64(1 << 20));
        QCOMPARE(int(m_clock->sleeps().size()), 1);
    }

    void stepSuitsTheLimit_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("step");
        QTest::newRow("unlimited") << qint64(0) << qint64(1024 * 1024);
        QTest::newRow("negative") << qint64(-1) << qint64(1024 * 1024);
        QTest::newRow("1500 B/s") << qint64(1500) << qint64(1024);
        QTest::newRow("100000 B/s") << qint64(100000) << qint64(10000);
        QTest::newRow("100 MiB/s") << qint64(100) * 1024 * 1024 << qint64(1024 * 1024);
    }

    void stepSuitsTheLimit()
    {
        QFETCH(qint64, limit);
        QFETCH(qint64, step);
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(limit);
        b->setFileSystemMaxSpeed(limit);
        QCOMPARE(b->networkStep(), step);
        QCOMPARE(b->fileSystemStep(), step);
    }

private:
    QScopedPointer<FakeClock> m_clock;
};

QTEST_GUILESS_MAIN(TestBandwidth)
#include "tst_bandwidth.moc"
