// test-peers: swift
//
// Stopping the engine while transfers run. Stop is final for a process (the transfer
// abort flag stays raised), so this program stops it once, and runs the exit without
// a stop in a child process of its own.

#include "operationrun.h"
#include "operationscope.h"
#include "peers.h"
#include "../scriptedconnection.h"

#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace NRQ::Cloud;
using NrqTest::ScriptedConnection;

namespace {

// With two threads, the real S3 upload holds one and a scripted job the other, so the stop case
// expects exactly one blocked job. In the child both threads go to scripted jobs. The thread count
// checks work with 2 * EngineThreads, which is 4.
constexpr int EngineThreads = 2;

// Counts the calls that have entered untilAborted. It is never lowered, so it tells how many
// scripted transfers were ever taken in this process. A child process has its own counter and
// starts again at 0. It is atomic because engine threads raise it while the main thread polls it.
std::atomic<int>& blockedJobs()
{
    static std::atomic<int> count{0};
    return count;
}

// A transfer that runs until the engine's stop aborts it, as curl's do.
QByteArray untilAborted(const QString&, const QString&, const QVariantMap&)
{
    // Raised before the wait begins, so a waiting test sees the job as soon as a thread is held by
    // it.
    ++blockedJobs();
    while (!Api::ClientCurl::Terminate.load())
        QThread::msleep(5);
    throw Api::Exception::Terminated();
}

// Each call makes a new CloudId, so no two scripted operations share an account id.
QVariantMap scriptedAccount()
{
    return {{Config::CloudType, ScriptedConnection::typeName()},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::ContainerName, QStringLiteral("box")}};
}

// Linux lists one directory per thread of the process under /proc/self/task, the main thread
// included. The callers compare two readings rather than rely on an absolute number, because other
// libraries may run threads too.
int threadsOfThisProcess()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The child: transfers run when main returns without stop(); the exit handlers must
// end the engine's threads, or the child hangs or leaks.
int exitWithoutStop(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Thread count, factory and script are set before the first instance() call and before any
    // upload, so no job can meet the engine with other settings.
    OperationManager::setThreadCount(EngineThreads);
    OperationManager::setConnectionFactory(&ScriptedConnection::factory);
    ScriptedConnection::setScript(&untilAborted);
    OperationManager& engine = OperationManager::instance();
    QList<QSharedPointer<IOperation>> operations;
    QList<std::shared_ptr<QBuffer>> sources;
    // Five uploads for two threads: two block in the script and three are still waiting when the
    // process exits, so the exit handlers meet both running and queued work.
    for (int i = 0; i < 5; ++i) {
        auto source = std::make_shared<QBuffer>();
        source->setData("child");
        source->open(QIODevice::ReadOnly);
        sources << source;
        // The engine gets a raw pointer. The shared pointer in sources keeps the buffer alive
        // until this function returns.
        operations << engine.upload(scriptedAccount(), QStringLiteral("/child/%1").arg(i), {}, source.get());
        operations.last()->exec();
    }
    QElapsedTimer timer;
    timer.start();
    // This loop sleeps without running an event loop, so the jobs have to reach the engine threads
    // without help from events of the main thread. It gives up after 60 seconds.
    while (blockedJobs().load() < EngineThreads && timer.elapsed() < 60000)
        QThread::msleep(10);
    // Without both threads held the exit would prove nothing. Code 3 makes the parent's exit code
    // check fail, and the text reaches its error output because that channel is forwarded.
    if (blockedJobs().load() != EngineThreads) {
        fprintf(stderr, "%d of %d engine threads took a transfer within a minute\n", blockedJobs().load(), EngineThreads);
        return 3;
    }
    // The real check starts here: the application object is destroyed last of the locals, then the
    // static objects follow while two transfers are still blocked. A 0 reaches the parent only if
    // that ends.
    return 0;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and the order matters. The child case
// leaves this process's engine untouched, the next case creates and stops it, and afterTheStop
// works on the stopped engine. Moving a case that runs transfers behind the stop would see them
// all aborted.
class TestEngineStop : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    QTemporaryDir m_storage;
    // Stays empty until initTestCase has a peer, and cleanupTestCase takes an empty name as
    // nothing to remove.
    QString m_bucket;

    // Reads m_s3 and m_bucket, so it is of use only once initTestCase has filled both.
    QVariantMap s3Account() const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QUuid::createUuid().toString()},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, QStringLiteral("V4")},
                {Config::ContainerName, m_bucket}};
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-stop"));
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(s3Account()));
        QVERIFY(connection);
        // The cast is to a reference, so a connection of another class raises std::bad_cast
        // instead of giving a null pointer.
        QVERIFY(dynamic_cast<Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    // Starts this same executable again with the switch that main() hands to exitWithoutStop().
    // The exit status is checked apart from the code, since a crash in the exit handlers is not a
    // normal exit.
    void exitWithoutStopEndsTheThreads()
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-without-stop")});
        QVERIFY(child.waitForStarted());
        // The child spends at most about 60 of these 180 seconds waiting for its threads, so the
        // rest is left for the exit itself.
        QVERIFY2(child.waitForFinished(180000), "the child did not end: an engine thread was left blocked");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // Thirteen operations meet the stop: one real upload, one scripted job held in untilAborted,
    // and eleven still queued. Each must end with the Terminated code, a message and exactly one
    // finished signal.
    void stopEndsEveryAcceptedOperation()
    {
        // Has to be read before the first instance() call of this process. If an earlier case had
        // created the engine, the difference to started would miss its threads.
        const int before = threadsOfThisProcess();
        OperationManager::setThreadCount(EngineThreads);
        OperationManager::setConnectionFactory(&ScriptedConnection::factory);
        ScriptedConnection::setScript(&untilAborted);
        OperationManager& engine = OperationManager::instance();
        const int started = threadsOfThisProcess();
        QVERIFY2(started - before >= 2 * EngineThreads, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(started)));

        // One real transfer to the peer, slowed so that the stop meets it on the wire.
        Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
        bandwidth->setNetworkMaxSpeed(64 * 1024);
        // The limiter holding the body back is the sign that the transfer is on the wire.
        auto throttled = std::make_shared<std::atomic<bool>>(false);
        // The replacement still sleeps for the full time, so the speed limit stays real. The flag
        // is captured as a shared pointer, so it lives as long as the callback does.
        bandwidth->setClock(&Utility::MonotonicClock::steadyNow, [throttled](qint64 ms) {
            *throttled = true;
            Utility::MonotonicClock::steadySleep(ms);
        });
        // The failing Qt Test macros return from the slot, so a guard is needed to put the clock
        // back on those ways out as well.
        const auto restoreClock = qScopeGuard([bandwidth] { bandwidth->setClock({}, {}); });
        NrqTest::OperationScope scope;
        QBuffer& large = scope.make<QBuffer>();
        // 4 MiB at 64 KiB per second takes 64 seconds, far more than the 30 seconds allowed for
        // the stop. A stop that waited for the body to finish would therefore fail the time check.
        large.setData(QByteArray(4 * 1024 * 1024, 'L'));
        large.open(QIODevice::ReadOnly);
        const auto wire = scope.watch(engine.upload(s3Account(), QStringLiteral("/slow/large.bin"), {}, &large));
        // Attached before exec() so the signal cannot be missed. The count is looked at before
        // wait(), because wait() returns true only for a further emission.
        QSignalSpy wireStarted(wire.data(), &IOperation::started);
        wire->exec();
        QVERIFY2(wireStarted.count() > 0 || wireStarted.wait(60000), qPrintable(NrqTest::noSignal("started", *wire)));

        // One job that runs until aborted, and more operations than threads waiting behind them.
        QList<QSharedPointer<IOperation>> operations{wire};
        QList<std::shared_ptr<QBuffer>> sources;
        for (int i = 0; i < 12; ++i) {
            auto source = scope.keep(std::make_shared<QBuffer>());
            source->setData(QByteArray(100 + i, 'q'));
            source->open(QIODevice::ReadOnly);
            sources << source;
            operations << scope.watch(
                engine.upload(scriptedAccount(), QStringLiteral("/queued/%1").arg(i), {}, source.get()));
        }
        QList<std::shared_ptr<QSignalSpy>> finished;
        for (const auto& operation : operations)
            finished << std::make_shared<QSignalSpy>(operation.data(), &IOperation::finished);
        // Begins at 1 because index 0 is the wire upload, which is already running.
        for (int i = 1; i < operations.size(); ++i)
            operations[i]->exec();
        // One and not two: the other engine thread is busy with the wire upload.
        QTRY_COMPARE_WITH_TIMEOUT(blockedJobs().load(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(throttled->load(), 60000);
        // An upload that had already completed would leave the stop nothing to abort on the wire.
        QVERIFY(!wire->isComplite());

        QElapsedTimer timer;
        timer.start();
        engine.stop();
        // The body alone needs a minute more at the limit.
        QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!engine.isRunning());
        // Every engine thread has ended.
        QCOMPARE(threadsOfThisProcess(), started - 2 * EngineThreads);

        // A finished signal may have come during stop() or may still be queued for this thread.
        // The count covers the first case, and wait() runs the event loop for the second.
        for (int i = 0; i < operations.size(); ++i) {
            QVERIFY(finished[i]->count() > 0 || finished[i]->wait(60000));
            QCOMPARE(operations[i]->state(), 4);
            QCOMPARE(operations[i]->errorCode(), int(ErrorCode::Terminated));
            QVERIFY(!operations[i]->errorMessage().isEmpty());
        }
        // Delivers whatever is still queued, so that a second finished signal would show up in the
        // counts below.
        QCoreApplication::processEvents();
        for (const auto& spy : finished)
            QCOMPARE(spy->count(), 1);
        for (const auto& operation : operations)
            operation->remove();
    }

    // Relies on the case before it having stopped the engine. A repeated stop() must return
    // promptly, and a new operation must still report its end with the Terminated code.
    void afterTheStop()
    {
        OperationManager& engine = OperationManager::instance();
        QElapsedTimer timer;
        timer.start();
        engine.stop();
        // Nothing is left to wait for: only a stop that blocks comes near this bound.
        QVERIFY(timer.elapsed() < 10000);

        // The registry still takes operations; running one ends it at once, never silently.
        QBuffer source;
        source.setData("late");
        source.open(QIODevice::ReadOnly);
        const auto late = engine.upload(scriptedAccount(), QStringLiteral("/late"), {}, &source);
        QVERIFY(late);
        // Connected before exec(), since the operation may finish inside that call.
        QSignalSpy finished(late.data(), &IOperation::finished);
        late->exec();
        QVERIFY2(finished.count() > 0 || finished.wait(60000), qPrintable(NrqTest::noSignal("finished", *late)));
        QCOMPARE(late->errorCode(), int(ErrorCode::Terminated));
        late->remove();
    }

    void cleanupTestCase()
    {
        // Deferred deletes are not carried out by processEvents() alone, so they are sent here by
        // their type, for all objects, before the program ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The stop aborts every transfer of this process for good; the bucket is removed
        // from a fresh process.
        if (m_bucket.isEmpty())
            return;
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--remove-bucket"), m_bucket});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
    }
};

namespace {

// Empties the bucket page by page and then removes it, since S3 refuses to delete a bucket that
// still holds objects. Returns 0 when the bucket is gone, 1 when the removal fails or throws, and
// 2 when no peer is available.
int removeBucket(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    NrqTestPeers::S3Peer peer;
    QString error;
    if (!NrqTestPeers::s3(&peer, &error))
        return 2;
    // main() has checked that argc is above 2, so this argument exists.
    const QString bucket = QString::fromLocal8Bit(argv[2]);
    const QVariantMap config{{Config::CloudType, TypeName::S3Compatible},
                             {Config::CloudId, QUuid::createUuid().toString()},
                             {Config::Endpoint, QStringLiteral("http://") + peer.endpoint + QLatin1Char('/')},
                             {Config::UseSsl, false},
                             {Config::S3::AccessKey, peer.accessKey},
                             {Config::S3::SecretKey, peer.secretKey},
                             {Config::S3::Region, peer.region},
                             {Config::S3::Signature, QStringLiteral("V4")}};
    try {
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(config));
        QString marker;
        // The marker is empty both before the first page and after the last one, so the test has
        // to stand at the end of the loop. listing() moves it on to the next page.
        do {
            const QJsonArray page = connection->listing(bucket, QString(), marker, QString(), 1000).array();
            for (const QJsonValue& entry : page)
                connection->delete_(bucket, entry.toObject());
        } while (!marker.isEmpty());
        return dynamic_cast<Api::CloudAmazonS3Like&>(*connection).removeContainers(bucket) ? 0 : 1;
    } catch (const NRQ::Exception::Base&) {
        return 1;
    }
}

} // namespace

// The switches are handled before any application object exists, because both helpers create their
// own QCoreApplication and a process may hold one at a time. It also keeps the switches away from
// qExec(), which would reject them as unknown options.
int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--exit-without-stop") == 0)
        return exitWithoutStop(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--remove-bucket") == 0)
        return removeBucket(argc, argv);
    QCoreApplication application(argc, argv);
    TestEngineStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_enginestop.moc"
