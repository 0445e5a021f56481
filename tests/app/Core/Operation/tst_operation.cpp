// The operation base: a cancel for another row changes nothing; an operation deleted
// without starting still frees a queue slot and ends its row; the record's time is the
// local construction time, also in zones of odd offsets; finished from the operation's
// own thread gives one remove and one deletion, both in the thread the operation belongs to.

#include "Core/Operation/operation.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventrecord.h"

#include "skoveltest.h"

#include <QDateTime>
#include <QPointer>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <ctime>
#include <memory>

using NRQ::Skovel::Core::Operation::Operation;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

QThread* g_removedIn = nullptr;

// Ends from its own thread.
class ThreadOperation : public Operation
{
    Q_OBJECT

public:
    explicit ThreadOperation(const QUuid& id) { m_id = id; }

public slots:
    bool startOperation() override
    {
        start();
        return true;
    }

protected:
    void run() override { emit finished(m_id); }

protected slots:
    void onOperationFinished() override {}
};

} // namespace

class OperationTest : public QObject
{
    Q_OBJECT

private slots:
    void cancelOfAnotherRowIsIgnored()
    {
        ThreadOperation operation(QUuid::createUuid());
        const QUuid row = QUuid::createUuid();
        operation.setGlobalId(row);
        QSignalSpy stop(&operation, &Operation::stop);
        operation.onCancelOperation(QUuid::createUuid());
        QCOMPARE(stop.size(), 0);
        QVERIFY(!operation.isCancelled());
        operation.onCancelOperation(row);
        QCOMPARE(stop.size(), 1);
        QVERIFY(operation.isCancelled());
    }

    void unstartedOperationStillEndsItsRow()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        queue->addItem(QStringLiteral("/row"), row, 0, 1, false);
        auto* first = new ThreadOperation(QUuid::createUuid());
        auto* second = new ThreadOperation(QUuid::createUuid());
        first->setGlobalId(row);
        second->setGlobalId(row);
        queue->registerOperation(row, first->id());
        queue->registerOperation(row, second->id());
        QList<Operation*> batch{first};
        queue->addOperations(batch);
        QList<Operation*> later{second};
        queue->addOperations(later);
        // The second waits behind the first; deleting the first makes room for it.
        QCOMPARE(queue->readyCount(), 1);
        QCOMPARE(queue->takeReadyOperation(), static_cast<Operation*>(first));
        QSignalSpy add(queue, &QueueOperationManager::add);
        delete first;
        QCOMPARE(add.size(), 1);
        QCOMPARE(queue->takeReadyOperation(), static_cast<Operation*>(second));
        QVERIFY(queue->findItem(row));
        delete second;
        QVERIFY(!queue->findItem(row));
    }

    void recordTimeIsConstructionTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("as started") << QByteArray();
        // Zones with odd offsets, east and west: the local time, not the universal one.
        QTest::newRow("UTC+05:45") << QByteArray("XYZ-05:45");
        QTest::newRow("UTC-09:30") << QByteArray("ABC+09:30");
    }

    void recordTimeIsConstructionTime()
    {
        QFETCH(QByteArray, zone);
        const QByteArray started = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const auto restore = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", started);
            else
                qunsetenv("TZ");
            ::tzset();
        });
        if (!zone.isEmpty()) {
            qputenv("TZ", zone);
            ::tzset();
        }
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ThreadOperation operation(QUuid::createUuid());
        const QDateTime stamp = QDateTime::fromString(operation.event().value(EventRecord::DateTime).toString(),
                                                      QString(EventRecord::DateTimeFormat));
        QVERIFY(stamp.isValid());
        QVERIFY(stamp >= before.addSecs(-1) && stamp <= QDateTime::currentDateTime());
    }

    void finishedFromItsOwnThread()
    {
        auto* operation = new ThreadOperation(QUuid::createUuid());
        QPointer<Operation> watched = operation;
        // The slot's own: an operation that outlives a failed wait reaches nothing of this frame.
        const auto removes = std::make_shared<std::atomic<int>>(0);
        QObject watch;
        connect(operation, &Operation::remove, &watch, [removes] {
            ++*removes;
            g_removedIn = QThread::currentThread();
        });
        operation->startOperation();
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 30000);
        QCOMPARE(removes->load(), 1);
        QCOMPARE(g_removedIn, QThread::currentThread());
    }
};

SKOVEL_TEST_MAIN(OperationTest)
#include "tst_operation.moc"
