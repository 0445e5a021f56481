// Full channels lose nothing: with queues that hold one message, operation ids wait in
// the manager's backlog and jobs wait in their task thread, and every operation still
// runs exactly once.

#include "operationrun.h"
#include "operationscope.h"
#include "../scriptedconnection.h"

#include "Foundation/cloudconfignames.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"

#include <QBuffer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace NRQ::Cloud;
using NrqTest::ScriptedConnection;

namespace {

QVariantMap account()
{
    static const QVariantMap config{{Config::CloudType, ScriptedConnection::typeName()},
                                    {Config::CloudId, QUuid::createUuid().toString()},
                                    {Config::ContainerName, QStringLiteral("box")}};
    return config;
}

// Sends all its jobs without waiting for answers; done when each has come back once.
class ManyJobs : public IOperation
{
public:
    ManyJobs(const QVariantMap& config, int count)
        : IOperation(QStringLiteral("ManyJobs"), config, nullptr)
        , m_count(count)
    {
    }

    QJsonDocument makeJob() override
    {
        QMutexLocker locker(&m_mutex);
        if (m_sent == m_count)
            return QJsonDocument();
        QJsonObject job = newJob(JobType::UploadEmptyFolder);
        job.insert(JobKey::Path, QStringLiteral("/many/%1/").arg(m_sent++));
        return QJsonDocument(job);
    }

    void resultJob(const QJsonDocument& result) override
    {
        QMutexLocker locker(&m_mutex);
        const QString path = result.object().value(JobKey::Path).toString();
        if (!JobDocument::isSuccess(result.object()) || m_answered.contains(path.section(QLatin1Char('/'), 2, 2).toInt())) {
            fail(3, QStringLiteral("unexpected answer: ") + path);
            return;
        }
        m_answered.insert(path.section(QLatin1Char('/'), 2, 2).toInt());
        if (m_answered.size() == m_count)
            changeState(Done, QString());
    }

    int sent()
    {
        QMutexLocker locker(&m_mutex);
        return m_sent;
    }

    QSet<int> answered()
    {
        QMutexLocker locker(&m_mutex);
        return m_answered;
    }

private:
    QMutex m_mutex;
    const int m_count;
    int m_sent = 0;
    QSet<int> m_answered;
};

} // namespace

class TestEngineQueues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        OperationManager::setQueueBufferSize(1);
        OperationManager::setThreadCount(2);
        OperationManager::setConnectionFactory(&ScriptedConnection::factory);
    }

    void everyOperationRunsOnceThroughFullQueues()
    {
        // Counted by the workers, which may still run when a failed check ends the case.
        const auto calls = std::make_shared<std::atomic<int>>(0);
        ScriptedConnection::setScript([calls](const QString&, const QString&, const QVariantMap&) {
            ++*calls;
            QThread::usleep(200);
            return QByteArray("{}");
        });
        OperationManager& engine = OperationManager::instance();
        constexpr int Count = 300;
        NrqTest::OperationScope scope;
        QList<QSharedPointer<IOperation>> operations;
        QList<std::shared_ptr<QBuffer>> sources;
        const auto pending = std::make_shared<std::atomic<int>>(Count);
        QObject watch; // ends the connections below with this frame
        for (int i = 0; i < Count; ++i) {
            auto source = scope.keep(std::make_shared<QBuffer>());
            source->setData(QByteArray::number(i));
            source->open(QIODevice::ReadOnly);
            sources << source;
            operations << scope.watch(engine.upload(account(), QStringLiteral("/q/%1").arg(i), {}, source.get()));
            connect(operations.last().data(), &IOperation::finished, &watch, [pending] { --*pending; });
        }
        for (const auto& operation : operations)
            operation->exec();
        QTRY_COMPARE_WITH_TIMEOUT(pending->load(), 0, 60000);
        for (const auto& operation : operations) {
            QCOMPARE(operation->state(), 3);
            operation->remove();
        }
        QCOMPARE(calls->load(), Count);
    }

    void jobsWaitInTheirTaskThreadWhileEveryWorkerIsBusy()
    {
        OperationManager& engine = OperationManager::instance();
        // Shared with the held jobs, which may still wait on it as a failed check ends the
        // case; the guard lets them go and drops the script whatever way the case ends.
        struct Hold
        {
            QSemaphore release;
            std::atomic<int> blocked{0};
        };
        const auto hold = std::make_shared<Hold>();
        ScriptedConnection::setScript([hold](const QString&, const QString& path, const QVariantMap&) {
            if (path.startsWith(QLatin1String("/block"))) {
                ++hold->blocked;
                hold->release.tryAcquire(1, 60000);
            }
            return QByteArray("{}");
        });
        const auto unhold = qScopeGuard([hold] {
            hold->release.release(2);
            ScriptedConnection::setScript(nullptr);
        });
        // Both workers are held by jobs whose operations are gone.
        NrqTest::OperationScope scope;
        QList<std::shared_ptr<QBuffer>> sources;
        for (int i = 0; i < 2; ++i) {
            auto source = scope.keep(std::make_shared<QBuffer>());
            source->setData("b");
            source->open(QIODevice::ReadOnly);
            sources << source;
            auto blocker = scope.watch(engine.upload(account(), QStringLiteral("/block/%1").arg(i), {}, source.get()));
            blocker->exec();
            QTRY_COMPARE_WITH_TIMEOUT(hold->blocked.load(), i + 1, 60000);
            blocker->remove();
        }
        // An operation that lets many jobs out at once, as a multipart upload does.
        const auto many = engine.registerOperation(new ManyJobs(account(), 12));
        QSignalSpy finished(many.data(), &IOperation::finished);
        many->exec();
        // Its jobs are taken but none can be answered while the workers are held.
        auto* jobs = static_cast<ManyJobs*>(many.data());
        QTRY_VERIFY_WITH_TIMEOUT(jobs->sent() > 0, 60000);
        QVERIFY(jobs->answered().isEmpty());
        QCOMPARE(finished.count(), 0);
        hold->release.release(2);
        QVERIFY2(finished.count() > 0 || finished.wait(60000), qPrintable(NrqTest::noSignal("finished", *many)));
        QCOMPARE(many->state(), 3);
        QCOMPARE(static_cast<ManyJobs*>(many.data())->answered(), QSet<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        many->remove();
        engine.stop();
    }
};

QTEST_GUILESS_MAIN(TestEngineQueues)
#include "tst_enginequeues.moc"
