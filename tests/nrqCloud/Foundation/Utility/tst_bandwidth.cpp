#include "Foundation/Utility/bandwidth.h"

#include <QtTest>
#include <atomic>
#include <thread>
#include <vector>

using NRQ::Cloud::Utility::Bandwidth;

class TestBandwidth : public QObject
{
    Q_OBJECT

private slots:
    // Runs first: the instance is made on a thread that has no event loop and
    // ends at once, so only on-demand refills can ever lift a limit.
    void limitWorksWithoutTheCreatorsEventLoop()
    {
        Bandwidth* made = nullptr;
        std::thread([&made] { made = Bandwidth::instance(); }).join();
        QVERIFY(made);
        QCOMPARE(Bandwidth::instance(), made);
        made->setNetworkMaxSpeed(1000);
        made->refresh();
        QCOMPARE(made->networkAllowed(1000), qint64(1000));
        QCOMPARE(made->networkAllowed(1), qint64(0));
        // A tick that is only late must not be doubled by an on-demand refill.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        QCOMPARE(made->networkAllowed(1), qint64(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        QCOMPARE(made->networkAllowed(300), qint64(300));
        made->setNetworkMaxSpeed(0);
    }

    void unlimitedGrantsEverything()
    {
        Bandwidth* b = Bandwidth::instance();
        b->setNetworkMaxSpeed(0);
        b->setFileSystemMaxSpeed(0);
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(b->networkAllowed(1 << 20), qint64(1 << 20));
            QCOMPARE(b->fileSystemAllowed(1 << 20), qint64(1 << 20));
        }
        QCOMPARE(b->networkAllowed(0), qint64(0));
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
        b->setNetworkMaxSpeed(0);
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
        b->setNetworkMaxSpeed(0);
        b->setFileSystemMaxSpeed(0);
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
        QElapsedTimer clock;
        clock.start();
        std::atomic<qint64> total{0};
        std::vector<std::thread> threads;
        // Together the threads ask for sixteen times the budget.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 2000; ++i)
                    total += b->networkAllowed(100);
            });
        for (auto& t : threads)
            t.join();
        // No timer tick reaches a limiter whose thread runs no event loop, so the
        // budget can only have been refilled on demand, at most once per 2 s.
        const qint64 refills = clock.elapsed() / 2000;
        QVERIFY2(total.load() <= limit * (1 + refills),
                 qPrintable(QStringLiteral("granted %1 with %2 refills").arg(total.load()).arg(refills)));
        QVERIFY(total.load() >= limit);
        b->setNetworkMaxSpeed(0);
    }
};

QTEST_GUILESS_MAIN(TestBandwidth)
#include "tst_bandwidth.moc"
