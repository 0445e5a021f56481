// The one-job operations through the engine against a scripted connection, for the
// answers no peer gives: a batch delete that keeps some objects, a provider that says
// no without an exception, the archive's "not available now" and "already in
// progress", and the restore driver's check intervals by tier through its wait seam.

#include "operationrun.h"
#include "scriptedconnection.h"

#include "Foundation/Connection/iarchive.h"
#include "Foundation/Connection/ilifecyclepolicy.h"
#include "Operation/Archive/archiveamazons3option.h"
#include "Operation/Archive/archiveazurebloboption.h"
#include "Operation/Archive/archiverestore.h"
#include "Operation/Archive/checkreadyfordownload.h"
#include "Operation/Archive/preparefordownload.h"
#include "Operation/Delete/deletejobs.h"
#include "Operation/Delete/multipledelete.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Lifecycle/amazonoperationmanager.h"

#include <QAtomicInt>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <vector>

// Lets the expected waits travel as a column of a test data table, through QTest::addColumn and
// QFETCH. The macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<qint64>)

using namespace NRQ::Cloud;
using NrqTest::ScriptedConnection;
namespace E = NRQ::Cloud::Api::Exception;

namespace {

// Upper bound in milliseconds for one operation in run() and for one whole restore in restore().
// Scripted answers come without a network, so the limit is reached only when something hangs.
constexpr int FinishTimeoutMs = 30000;

// A scripted connection of an Amazon S3 type (batch deletes of up to 1000 objects) with
// an archive tier and lifecycle policies, each call also run through the script.
class ScriptedArchive : public ScriptedConnection, public Api::IArchive, public Api::ILifecyclePolicy
{
public:
    ScriptedArchive()
        : ScriptedConnection(TypeAmazonS3)
    {
    }

    void prepareForDownload(const QString&, const QString& path, const QJsonObject&) override
    {
        // The script's answer is dropped here: only an exception thrown by the script can change
        // how the request ends.
        call("prepareForDownload", path);
    }
    bool checkReadyForDownload(const QString&, const QString& path) override
    {
        // Only the exact bytes "ready" count as yes. Every other answer, the empty one included,
        // means that the object is still in the archive.
        return call("checkReadyForDownload", path) == "ready";
    }
    void finalizeDownloaded(const QString&, const QString& path) override { call("finalizeDownloaded", path); }
    QByteArray loadLifecyclePolicy(const QString&) override { return call("loadLifecyclePolicy", QString()); }
    bool saveLifecyclePolicy(const QString&, const QByteArray& policy) override
    {
        // A non-empty answer is a yes and an empty one a no, which lets a script refuse without
        // throwing. The policy text goes in the place of the path, as this call has no object.
        return !call("saveLifecyclePolicy", QString::fromUtf8(policy)).isEmpty();
    }
    bool deleteLifecyclePolicy(const QString&) override { return !call("deleteLifecyclePolicy", QString()).isEmpty(); }

private:
    // Common way into the script for the archive and lifecycle calls. The script gets the name of
    // the method, the path or its substitute, and the connection's account, and what it throws
    // passes on to the caller.
    QByteArray call(const char* name, const QString& path)
    {
        ScriptedConnection::Script current;
        {
            // The script is copied under the lock but run after its release, so a slow script on
            // one engine thread does not hold up a call on another.
            QMutexLocker locker(&mutex());
            current = script();
        }
        // Without a script the call fails like a feature the provider lacks, rather than calling
        // an empty function.
        if (!current)
            throw E::UnsupportedOperation();
        return current(QString::fromLatin1(name), path, config());
    }
};

// Chooses by the account's CloudType: "ScriptedArchive" gets the class above, any other value goes
// to the plain scripted connection. The account is set before the connection is returned, since
// call() hands it to the script.
NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
{
    if (config.value(Config::CloudType).toString() != QLatin1String("ScriptedArchive"))
        return ScriptedConnection::factory(config);
    auto* connection = new ScriptedArchive;
    connection->setConfig(config);
    return connection;
}

// Number of script calls since the last script(). It is atomic because the engine's threads count
// while the test thread reads.
QAtomicInt& calls()
{
    static QAtomicInt count;
    return count;
}

// True means that the operation came to its end, not that it succeeded. Refused and failed
// operations return true as well, so each test checks state() afterwards.
bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

QJsonObject named(const QString& name)
{
    return QJsonObject{{QStringLiteral("Name"), name}};
}

} // namespace

class TestOneJobScripted : public QObject
{
    Q_OBJECT

private:
    QVariantMap m_account;
    // Points to the engine's single instance, which this class does not own.
    OperationManager* m_engine = nullptr;

    // Installs the script for one test and sets the call counter back to zero, so it has to come
    // before the operation starts. The call is counted before s runs, which means that a script
    // that throws is counted too.
    void script(ScriptedConnection::Script s)
    {
        calls() = 0;
        ScriptedConnection::setScript([s](const QString& call, const QString& path, const QVariantMap& config) {
            calls().ref();
            return s(call, path, config);
        });
    }

    // Runs a restore to its end; the waits it asked for, in seconds.
    std::vector<qint64> restore(Archive::ArchiveRestore& driver)
    {
        std::vector<qint64> waits;
        // Takes the place of the driver's timer: the requested seconds are recorded and the next
        // step is queued at once, so hours of waiting pass in a few event loop turns. The driver
        // is the context object, so a queued step is dropped if the driver is destroyed first.
        driver.setWait([&waits, &driver](qint64 seconds, const std::function<void()>& then) {
            waits.push_back(seconds);
            // No real wait: the next step runs at the next turn of the event loop.
            QTimer::singleShot(0, &driver, then);
        });
        QSignalSpy finished(&driver, &Archive::ArchiveRestore::finished);
        // The negative values cannot be real waits, so they fail the caller's comparison and show
        // where it stopped: -1 for a driver that refused to start, -2 for one that did not finish
        // in time.
        if (!driver.start())
            return {-1};
        // wait() counts only signals that arrive after it is called, so the driver has to finish
        // from the event loop and not inside start().
        if (!finished.wait(FinishTimeoutMs))
            return {-2};
        return waits;
    }

private slots:
    void initTestCase()
    {
        m_account = {{Config::CloudType, QStringLiteral("ScriptedArchive")},
                     {Config::CloudId, QUuid::createUuid().toString()},
                     {Config::ContainerName, QStringLiteral("bucket")}};
        // Thread count and factory are set before the engine is first asked for, so no operation
        // can begin with a different connection factory.
        OperationManager::setThreadCount(2);
        OperationManager::setConnectionFactory(&factory);
        m_engine = &OperationManager::instance();
    }

    // Objects released with deleteLater() are destroyed here, as no event loop runs after the last
    // test to do it.
    void cleanupTestCase() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void batchDeleteReportsEachObjectKept()
    {
        // Serves both as the provider's answer and as the expected result. It lists only the
        // objects that were kept, so a.txt, which is absent, counts as deleted.
        const QJsonArray failures{
            QJsonObject{{"name", "b.txt"}, {"message", "Access Denied"}, {"code", 0}},
            QJsonObject{{"name", "c.txt"}, {"message", "We encountered an internal error"}, {"code", 1}}};
        script([failures](const QString& call, const QString&, const QVariantMap&) {
            return call == QLatin1String("deleteMany") ? QJsonDocument(failures).toJson() : QByteArray();
        });
        const auto batch = m_engine->multipleDelete(m_account, QJsonArray{named("a.txt"), named("b.txt"), named("c.txt")});
        QVERIFY(run(batch));
        // Two of three objects were kept, yet the operation ends in state 3 without an error. A
        // caller learns of partial failure only from data().
        QCOMPARE(batch->state(), 3);
        QVERIFY(!batch->isError());
        QCOMPARE(qSharedPointerCast<Operation::MultipleDelete>(batch)->data(), failures);
        QCOMPARE(int(calls()), 1);
        // Takes the finished operation out of the engine. The interval test further down expects
        // operationCount() to be 0, so each test has to clear what it started.
        batch->remove();
    }

    void batchOverTheProviderLimitIsRefusedUnsent()
    {
        script([](const QString&, const QString&, const QVariantMap&) { return QByteArray("[]"); });
        QJsonArray objects;
        // Counts from 0 to 1000, which makes 1001 objects, one more than a single request may
        // carry.
        for (int i = 0; i < 1001; ++i)
            objects.append(named(QStringLiteral("/many/%1").arg(i)));
        const auto batch = m_engine->multipleDelete(m_account, objects);
        QVERIFY(run(batch));
        QCOMPARE(batch->state(), 4);
        QCOMPARE(batch->errorCode(), 7);
        QVERIFY(batch->errorMessage().contains(QStringLiteral("1000")));
        // The refusal comes before the connection is used: the batch is not split, and none of its
        // objects is deleted.
        QCOMPARE(int(calls()), 0);
        batch->remove();

        // Exactly 1000 objects are within the limit. The counter still stands at 0 after the
        // refused batch, so the 1 below belongs to this batch alone, sent as one request.
        objects.removeLast();
        const auto within = m_engine->multipleDelete(m_account, objects);
        QVERIFY(run(within));
        QCOMPARE(within->state(), 3);
        QCOMPARE(int(calls()), 1);
        within->remove();
    }

    void batchJobWithAnUnnamedEntryIsRefusedUnsent()
    {
        script([](const QString&, const QString&, const QVariantMap&) { return QByteArray("[]"); });
        // The job function is called directly on this thread with its own connection, without the
        // engine, so the raw answer document can be examined.
        ScriptedArchive connection;
        connection.setConfig(m_account);
        QJsonObject job = JobDocument::create(m_account, JobType::MultipleDelete, QUuid::createUuid());
        // A folder whose name is only "/" counts as unnamed. One such entry refuses the whole job,
        // so the valid /a.txt is not deleted either.
        job.insert(JobKey::ObjectInfoList, QJsonArray{named("/a.txt"), QJsonObject{{"Name", "/"}, {"isFolder", true}}});
        const QJsonObject answer = multipleDelete(&connection, job).object();
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(), 7);
        QCOMPARE(int(calls()), 0);
    }

    void providerThatSaysNo_data()
    {
        QTest::addColumn<QString>("request");
        QTest::newRow("delete") << "delete";
        QTest::newRow("saving a policy") << "saveLifecyclePolicy";
        QTest::newRow("deleting a policy") << "deleteLifecyclePolicy";
    }

    void providerThatSaysNo()
    {
        QFETCH(QString, request);
        script([](const QString&, const QString&, const QVariantMap&) { return QByteArray(); });
        QSharedPointer<IOperation> operation;
        // The request strings have to match the rows of the data table. Any string other than the
        // first two falls through to deleting the policy.
        if (request == QLatin1String("delete"))
            operation = m_engine->deleteOnce(m_account, named("/kept.txt"));
        else if (request == QLatin1String("saveLifecyclePolicy"))
            operation = AmazonOperationManager().saveLifecyclePolicy(m_account, "<LifecycleConfiguration/>");
        else
            operation = AmazonOperationManager().deleteLifecyclePolicy(m_account);
        QVERIFY(run(operation));
        // A refusal without an exception gives state 4 with code 0 and no text. Success therefore
        // has to be judged by state(), because the error code alone looks like no error.
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), 0);
        QVERIFY(operation->errorMessage().isEmpty());
        QCOMPARE(int(calls()), 1);
        operation->remove();
    }

    // The provider's answers fall into two groups. Taken, not available, in progress and not
    // archived are results 1 to 4 of an operation that ended normally in state 3; refused options
    // and network failures end in state 4 with result 0. The message column is compared only for
    // state 3.
    void restoreRequestAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("taken") << "taken" << 3 << 1 << 0 << QString();
        QTest::newRow("not available now") << "not available" << 3 << 2 << 0
                                           << "Glacier expedited retrievals are currently not available";
        QTest::newRow("already in progress") << "in progress" << 3 << 3 << 0 << "Object restore is already in progress";
        QTest::newRow("not archived") << "not archived" << 3 << 4 << 0
                                      << "The operation is not valid for the object's storage class";
        QTest::newRow("options refused") << "invalid options" << 4 << 0 << 7 << QString();
        // The script throws Network with 7, but the operation reports 4: the number inside the
        // exception is not the engine's error code.
        QTest::newRow("network failure") << "network" << 4 << 0 << 4 << QString();
    }

    void restoreRequestAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(int, state);
        QFETCH(int, result);
        QFETCH(int, code);
        QFETCH(QString, message);
        script([answer, message](const QString&, const QString&, const QVariantMap&) -> QByteArray {
            if (answer == QLatin1String("not available"))
                throw E::ArchiveNotAvailable(QByteArray(), message);
            if (answer == QLatin1String("in progress"))
                throw E::ArchiveRestoreAlreadyInProgress(QByteArray(), message);
            if (answer == QLatin1String("not archived"))
                throw E::InvalidObjectState(QByteArray(), message);
            if (answer == QLatin1String("invalid options"))
                throw E::InvalidData(QByteArray("{}"));
            if (answer == QLatin1String("network"))
                throw E::Network(7, QStringLiteral("Couldn't connect to server"));
            // Reached for "taken": returning without an exception is what makes the request
            // accepted.
            return QByteArray();
        });
        const auto request = m_engine->archivePrepareForDownload(
            m_account, QStringLiteral("/cold.bin"), Api::ArchiveAmazonS3Option(Api::ArchiveAmazonS3Option::Standard, 3).toJson());
        QVERIFY(run(request));
        QCOMPARE(request->state(), state);
        QCOMPARE(request->errorCode(), code);
        const auto prepare = qSharedPointerCast<Operation::Archive::PrepareForDownload>(request);
        QCOMPARE(prepare->result(), result);
        // The provider's text has two places. For a normal end it is in message() while
        // errorMessage() stays empty; for a failure errorMessage() has to be filled.
        if (state == 3) {
            QVERIFY(!request->isError());
            QVERIFY(request->errorMessage().isEmpty());
            QCOMPARE(prepare->message(), message);
        } else {
            QVERIFY(!request->errorMessage().isEmpty());
        }
        request->remove();
    }

    void readinessAndFinalizing()
    {
        script([](const QString& call, const QString& path, const QVariantMap&) -> QByteArray {
            if (call == QLatin1String("checkReadyForDownload"))
                return path == QLatin1String("/warm.bin") ? "ready" : "";
            return "done";
        });
        for (const QString& path : {QStringLiteral("/warm.bin"), QStringLiteral("/cold.bin")}) {
            const auto check = m_engine->archiveCheckReadyForDownload(m_account, path);
            QVERIFY(run(check));
            // An object that is not ready is a valid answer, so /cold.bin also ends in state 3 and
            // differs only in isReady().
            QCOMPARE(check->state(), 3);
            QCOMPARE(qSharedPointerCast<Operation::Archive::CheckReadyForDownload>(check)->isReady(),
                     path == QLatin1String("/warm.bin"));
            check->remove();
        }
        const auto finalize = m_engine->archiveFinalizeDownloaded(m_account, QStringLiteral("/cold.bin"));
        QVERIFY(run(finalize));
        QCOMPARE(finalize->state(), 3);
        // Two checks and one finalizing, each a single call to the provider.
        QCOMPARE(int(calls()), 3);
        finalize->remove();
    }

    // The first number is the wait before the first check, and each check that comes too early
    // adds one more, so a row holds notReady + 1 waits. For standard with two early checks that is
    // 14400 + 1800 + 1800 = 18000 seconds, five hours until the third check finds the object
    // ready.
    void restoreChecksAtTheTierIntervals_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("notReady");
        QTest::addColumn<QString>("request");
        QTest::addColumn<std::vector<qint64>>("waits");
        QTest::newRow("expedited, ready at the first check") << "expedited" << 0 << "taken" << std::vector<qint64>{60};
        QTest::newRow("standard, two checks too early")
            << "standard" << 2 << "taken" << std::vector<qint64>{14400, 1800, 1800};
        QTest::newRow("bulk, one check too early") << "bulk" << 1 << "taken" << std::vector<qint64>{18000, 1800};
        // A restore that is already running is followed like one just requested, with the same
        // waits as the row above.
        QTest::newRow("bulk, a restore already running") << "bulk" << 1 << "in progress"
                                                         << std::vector<qint64>{18000, 1800};
        QTest::newRow("Azure Blob rehydration") << "azure" << 2 << "taken" << std::vector<qint64>{3600, 1200, 1200};
        // An option without intervals must not make the checks a busy loop.
        QTest::newRow("an unknown tier") << "tier 7" << 1 << "taken" << std::vector<qint64>{60, 60};
    }

    void restoreChecksAtTheTierIntervals()
    {
        QFETCH(QString, option);
        QFETCH(int, notReady);
        QFETCH(QString, request);
        QFETCH(std::vector<qint64>, waits);
        QSharedPointer<Api::ArchiveOption> chosen;
        if (option == QLatin1String("expedited"))
            chosen.reset(new Api::ArchiveAmazonS3Option(Api::ArchiveAmazonS3Option::Expedited, 1));
        else if (option == QLatin1String("standard"))
            chosen.reset(new Api::ArchiveAmazonS3Option(Api::ArchiveAmazonS3Option::Standard, 2));
        else if (option == QLatin1String("bulk"))
            chosen.reset(new Api::ArchiveAmazonS3Option(Api::ArchiveAmazonS3Option::Bulk, 3));
        else if (option == QLatin1String("tier 7"))
            chosen.reset(new Api::ArchiveAmazonS3Option(QJsonObject{{"tier", 7}, {"days", 1}}));
        else
            chosen.reset(new Api::ArchiveAzureBlobOption(m_account));
        // Shared with the script, which is kept after this function returns and is copied for each
        // call, so the counter must neither be a local reference nor be duplicated.
        auto checks = std::make_shared<QAtomicInt>(0);
        script([checks, notReady, request](const QString& call, const QString&, const QVariantMap&) -> QByteArray {
            if (call == QLatin1String("prepareForDownload") && request == QLatin1String("in progress"))
                throw E::ArchiveRestoreAlreadyInProgress(QByteArray(), QStringLiteral("Object restore is already in progress"));
            if (call != QLatin1String("checkReadyForDownload"))
                return QByteArray();
            // fetchAndAddOrdered returns the count before adding. With notReady at 2 the checks
            // see 0, 1 and 2, so the first two answer "" and the third "ready".
            return checks->fetchAndAddOrdered(1) >= notReady ? "ready" : "";
        });
        Archive::ArchiveRestore driver(m_account, QStringLiteral("/cold.bin"), chosen);
        QCOMPARE(restore(driver), waits);
        QCOMPARE(driver.outcome(), Archive::ArchiveRestore::Ready);
        QCOMPARE(driver.checkCount(), notReady + 1);
        // The driver has to clear away the request and every check it ran through the engine.
        QCOMPARE(m_engine->operationCount(), 0);
    }

    void restoreEndsWithoutChecks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("code");
        QTest::newRow("not available now") << "not available" << int(Archive::ArchiveRestore::NotAvailable) << 0;
        QTest::newRow("not archived") << "not archived" << int(Archive::ArchiveRestore::NotArchived) << 0;
        QTest::newRow("refused") << "refused" << int(Archive::ArchiveRestore::Failed) << 9;
    }

    void restoreEndsWithoutChecks()
    {
        QFETCH(QString, answer);
        QFETCH(int, outcome);
        QFETCH(int, code);
        script([answer](const QString& call, const QString&, const QVariantMap&) -> QByteArray {
            // A check would be told "ready", so a driver that wrongly went on checking would show
            // it in the outcome, the waits and the call count.
            if (call != QLatin1String("prepareForDownload"))
                return "ready";
            if (answer == QLatin1String("not available"))
                throw E::ArchiveNotAvailable(QByteArray(), QStringLiteral("try later"));
            if (answer == QLatin1String("not archived"))
                throw E::InvalidObjectState(QByteArray(), QStringLiteral("not an archived object"));
            throw E::SignatureDoesNotMatch(QByteArray(), QStringLiteral("signature refused"));
        });
        Archive::ArchiveRestore driver(
            m_account, QStringLiteral("/cold.bin"),
            QSharedPointer<Api::ArchiveOption>(new Api::ArchiveAmazonS3Option(Api::ArchiveAmazonS3Option::Bulk, 1)));
        // An empty list means that the driver finished without asking for a single wait, unlike
        // the -1 and -2 that restore() returns when it did not run to its end.
        QCOMPARE(restore(driver), std::vector<qint64>());
        QCOMPARE(int(driver.outcome()), outcome);
        QCOMPARE(driver.errorCode(), code);
        QVERIFY(!driver.message().isEmpty());
        QCOMPARE(driver.checkCount(), 0);
        QCOMPARE(int(calls()), 1);
    }

    void restoreStopsAtAFailedCheck()
    {
        script([](const QString& call, const QString&, const QVariantMap&) -> QByteArray {
            // A check that fails is not the same as one that says "not yet": the restore ends at
            // once. Only the first wait of 60 seconds is recorded, and no retry follows.
            if (call == QLatin1String("checkReadyForDownload"))
                throw E::Network(28, QStringLiteral("Operation timed out"));
            return QByteArray();
        });
        Archive::ArchiveRestore driver(
            m_account, QStringLiteral("/cold.bin"),
            QSharedPointer<Api::ArchiveOption>(new Api::ArchiveAmazonS3Option(Api::ArchiveAmazonS3Option::Expedited, 1)));
        QCOMPARE(restore(driver), std::vector<qint64>{60});
        QCOMPARE(driver.outcome(), Archive::ArchiveRestore::Failed);
        QCOMPARE(driver.errorCode(), 4);
        QCOMPARE(driver.message(), QStringLiteral("Operation timed out"));
    }

    void restoreNeedsAValidOption()
    {
        script([](const QString&, const QString&, const QVariantMap&) { return QByteArray(); });
        // No option at all: start() returns false instead of using a default tier.
        Archive::ArchiveRestore none(m_account, QStringLiteral("/cold.bin"), {});
        QVERIFY(!none.start());
        // This option exists but is built from a map with only a CloudType, without tier or days.
        // start() refuses it before any call is made, and the outcome stays Pending, since the
        // restore never began.
        Archive::ArchiveRestore invalid(
            m_account, QStringLiteral("/cold.bin"),
            QSharedPointer<Api::ArchiveOption>(new Api::ArchiveAmazonS3Option(QVariantMap{{"CloudType", "AmazonS3"}})));
        QVERIFY(!invalid.start());
        QCOMPARE(int(calls()), 0);
        QCOMPARE(invalid.outcome(), Archive::ArchiveRestore::Pending);
    }
};

// Runs without a GUI but with a core application, whose event loop the timers and signal waits
// above need.
QTEST_GUILESS_MAIN(TestOneJobScripted)
#include "tst_onejobscripted.moc"
