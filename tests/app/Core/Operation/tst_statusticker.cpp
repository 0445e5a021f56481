// The one-second status tick, given by hand: each tick refreshes the totals and gives the
// bytes done since the previous tick as the speed, announced by speedReady(); the tick
// itself returns at once, so the GUI thread never waits for the measuring.

#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/statusticker.h"

#include "skoveltest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Operation::StatusTicker;

namespace {

QJsonArray table(const QUuid& row, double count)
{
    return QJsonArray{QJsonObject{{"name", row.toString() + QStringLiteral(" | /f")},
                                  {"size", 10000.0},
                                  {"count", count},
                                  {"status", "upload"}}};
}

} // namespace

class StatusTickerTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_row = QUuid::createUuid();
        m_operation = QUuid::createUuid();
        QueueOperationManager* queue = QueueOperationManager::instance();
        queue->addItem(QStringLiteral("/f"), m_row, 10000, 1, false);
        queue->registerOperation(m_row, m_operation);
        queue->setRunning(m_row, m_operation);
    }

    void cleanup()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        queue->removeId(m_row, m_operation);
        queue->setProgressSource([] { return QJsonArray(); });
    }

    void speedIsBytesPerTick()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        std::atomic<double> count{0};
        const QUuid row = m_row;
        queue->setProgressSource([row, &count] { return table(row, count.load()); });

        StatusTicker ticker;
        QSignalSpy ready(queue, &QueueOperationManager::speedReady);
        ticker.tick();
        QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 60000);
        QCOMPARE(queue->speed(), 0.0);
        int ticks = 1;
        for (double done : {1500.0, 4000.0, 4000.0, 10000.0}) {
            const double before = queue->progress().second;
            count = done;
            ticker.tick();
            ++ticks;
            QTRY_COMPARE_WITH_TIMEOUT(ready.size(), ticks, 60000);
            QCOMPARE(queue->progress(), qMakePair(10000.0, done));
            QCOMPARE(queue->speed(), done - before);
        }
    }

    void tickDoesNotWaitForTheMeasuring()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        // The source's own: it runs on the ticker's thread and stays with the queue.
        struct Measuring
        {
            QSemaphore entered;
            QSemaphore release;
        };
        const auto measuring = std::make_shared<Measuring>();
        const QUuid row = m_row;
        queue->setProgressSource([measuring, row] {
            measuring->entered.release();
            measuring->release.tryAcquire(1, 20000);
            return table(row, 2500);
        });
        QSignalSpy ready(queue, &QueueOperationManager::speedReady);
        {
            StatusTicker ticker;
            ticker.tick();
            // Back here while the table is still being read.
            QVERIFY(measuring->entered.tryAcquire(1, 20000));
            QCOMPARE(ready.size(), 0);
            // A tick while measuring is skipped rather than queued behind it.
            ticker.tick();
            measuring->release.release();
            QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, 60000);
            QCOMPARE(queue->progress().second, 2500.0);
            measuring->release.release();
            ticker.tick();
        }
        // The ticker waited for its last tick: two measured, the skipped one never.
        QCOMPARE(ready.size(), 2);
        queue->setProgressSource([] { return QJsonArray(); });
    }

private:
    QUuid m_row;
    QUuid m_operation;
};

SKOVEL_TEST_MAIN(StatusTickerTest)
#include "tst_statusticker.moc"
