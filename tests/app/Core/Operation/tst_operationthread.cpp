// The end of the operation thread: an operation that sends its record from its destructor
// and is deleted just as the thread is told to quit (the window closes right after the last
// queue row ended) still has its record in the journal once the thread has finished; so has
// each record of a chain of such ends, each one's end making the next, however long it is.
// Records reported from other threads reach the manager, or the journal while the thread is down.

#include "Core/Operation/operationmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"

#include "skoveltest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::OperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

// Sends its record when destroyed, as the transfer operations do.
class RecordOnDestruction : public QObject
{
    Q_OBJECT

public:
    explicit RecordOnDestruction(QJsonObject record)
        : m_record(std::move(record))
    {
    }
    ~RecordOnDestruction() override { emit sendEvent(m_record); }

signals:
    void sendEvent(QJsonObject event);

private:
    QJsonObject m_record;
};

// One link of a chain of ends: its destruction sends its record and brings the next
// link, either through a posted call that makes it (as a download's end queues the delete
// of a move) or made at once and deleted later (as the queue deletes an ended operation).
class ChainLink : public QObject
{
    Q_OBJECT

public:
    ChainLink(OperationManager* manager, QStringList ids, bool posted)
        : m_manager(manager)
        , m_ids(std::move(ids))
        , m_posted(posted)
    {
        connect(this, SIGNAL(sendEvent(QJsonObject)), manager, SLOT(setEvent(QJsonObject)), Qt::QueuedConnection);
    }
    ~ChainLink() override
    {
        emit sendEvent(QJsonObject{{EventRecord::Id, m_ids.first()},
                                   {EventRecord::Type, EventRecord::TypeMove},
                                   {EventRecord::Status, EventRecord::StatusSuccess}});
        const QStringList rest = m_ids.mid(1);
        if (rest.isEmpty())
            return;
        OperationManager* manager = m_manager;
        const bool posted = m_posted;
        if (posted)
            QMetaObject::invokeMethod(
                manager, [manager, rest, posted] { (new ChainLink(manager, rest, posted))->deleteLater(); },
                Qt::QueuedConnection);
        else
            (new ChainLink(manager, rest, posted))->deleteLater();
    }

signals:
    void sendEvent(QJsonObject event);

private:
    OperationManager* m_manager;
    QStringList m_ids;
    bool m_posted;
};

QStringList journalIds()
{
    QStringList ids;
    for (const QJsonValue& value : EventManager::instance().load())
        ids.append(value.toObject().value(EventRecord::Id).toString());
    return ids;
}

} // namespace

class OperationThreadTest : public QObject
{
    Q_OBJECT

private slots:
    void recordSentAsTheThreadQuitsIsKept_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("one operation") << 1;
        QTest::newRow("many operations") << 50;
    }

    void recordSentAsTheThreadQuitsIsKept()
    {
        QFETCH(int, count);
        QVERIFY(EventManager::instance().clearHistory());
        OperationManager* manager = OperationManager::instance();
        QThread* thread = OperationManager::threadInstance();
        QVERIFY(thread->isRunning());

        QStringList sent;
        QList<QJsonObject> records;
        for (int i = 0; i < count; ++i) {
            QJsonObject record{{EventRecord::Id, QUuid::createUuid().toString()},
                               {EventRecord::Path, QStringLiteral("/home/me/file%1.bin").arg(i)},
                               {EventRecord::Type, EventRecord::TypeCopy},
                               {EventRecord::Status, EventRecord::StatusCancel}};
            sent.append(record.value(EventRecord::Id).toString());
            records.append(record);
        }
        // On the operation thread, as an operation's end does it: the deletion is posted,
        // and the quit comes before the loop gets to it.
        QMetaObject::invokeMethod(
            manager,
            [manager, records] {
                for (const QJsonObject& record : records) {
                    auto* operation = new RecordOnDestruction(record);
                    // The manager's slot is private: connected by name, as moc allows.
                    connect(operation, SIGNAL(sendEvent(QJsonObject)), manager, SLOT(setEvent(QJsonObject)),
                            Qt::QueuedConnection);
                    operation->deleteLater();
                }
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        QVERIFY(thread->wait(120000));

        const QStringList stored = journalIds();
        for (const QString& id : qAsConst(sent))
            QVERIFY2(stored.contains(id), qPrintable(QStringLiteral("record %1 lost").arg(id)));
        QCOMPARE(stored.size(), count);

        // The thread starts again for the next user of the manager.
        QVERIFY(OperationManager::instance() == manager);
        QVERIFY(thread->isRunning());
    }

    void chainOfEndsAsTheThreadQuitsIsKept_data()
    {
        QTest::addColumn<bool>("posted");
        QTest::addColumn<int>("links");
        for (bool posted : {true, false}) {
            const char* step = posted ? "posted call" : "deferred deletion";
            QTest::addRow("%s, 4 links", step) << posted << 4;
            QTest::addRow("%s, 25 links", step) << posted << 25;
        }
    }

    void chainOfEndsAsTheThreadQuitsIsKept()
    {
        QFETCH(bool, posted);
        QFETCH(int, links);
        QVERIFY(EventManager::instance().clearHistory());
        OperationManager* manager = OperationManager::instance();
        QThread* thread = OperationManager::threadInstance();
        QVERIFY(thread->isRunning());

        QStringList sent;
        for (int i = 0; i < links; ++i)
            sent.append(QUuid::createUuid().toString());
        // The chain starts as the thread is told to quit: all of it ends after the loop returned.
        QMetaObject::invokeMethod(
            manager,
            [manager, sent, posted] {
                (new ChainLink(manager, sent, posted))->deleteLater();
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
        QVERIFY(thread->wait(120000));

        QStringList stored = journalIds();
        stored.sort();
        sent.sort();
        QCOMPARE(stored, sent);
        QVERIFY(OperationManager::instance() == manager);
    }

    // A record made on another thread (a failed abort of an abandoned upload) counts with
    // this run's failures while the thread runs; while it does not, the journal takes it
    // at once, so none is lost.
    void reportedRecordIsKept_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("thread running") << true;
        QTest::newRow("thread ended") << false;
    }

    void reportedRecordIsKept()
    {
        QFETCH(bool, running);
        QVERIFY(EventManager::instance().clearHistory());
        OperationManager* manager = OperationManager::instance();
        manager->clearErrors();
        QThread* thread = OperationManager::threadInstance();
        if (running) {
            // The thread an earlier case ended starts again with instance(): its loop takes
            // reports once it runs, which a call queued to the manager shows.
            // Owned by the call, which may run after a wait that gave up.
            auto looping = std::make_shared<std::atomic<bool>>(false);
            QMetaObject::invokeMethod(manager, [looping] { looping->store(true); }, Qt::QueuedConnection);
            QTRY_VERIFY_WITH_TIMEOUT(looping->load(), 60000);
        } else {
            thread->quit();
            QVERIFY(thread->wait(120000));
        }
        const QString id = QUuid::createUuid().toString();
        const QJsonObject record{{EventRecord::Id, id},
                                 {EventRecord::Status, EventRecord::StatusError},
                                 {EventRecord::Message, QStringLiteral("refused")}};
        QThreadPool pool;
        pool.start([record] { OperationManager::reportEvents({record}); });
        pool.waitForDone();
        if (running) {
            QTRY_COMPARE_WITH_TIMEOUT(manager->errors().size(), 1, 60000);
            QTRY_COMPARE_WITH_TIMEOUT(journalIds(), QStringList{id}, 60000);
        } else {
            QCOMPARE(journalIds(), QStringList{id});
            QVERIFY(manager->errors().isEmpty());
        }
        QVERIFY(OperationManager::instance() == manager);
        QVERIFY(thread->isRunning());
    }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }
};

SKOVEL_TEST_MAIN(OperationThreadTest)
#include "tst_operationthread.moc"
