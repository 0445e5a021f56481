// The one-job operations driven through makeJob and resultJob as a task thread would,
// without the engine's threads: the job each one sends, what it keeps of its answer,
// and the factories that refuse their arguments (logged without credentials).

#include "messagecapture.h"

#include "Operation/Account/checkconfig.h"
#include "Operation/Account/listcontainers.h"
#include "Operation/Account/listing.h"
#include "Operation/Archive/checkreadyfordownload.h"
#include "Operation/Archive/finalizedownloaded.h"
#include "Operation/Archive/preparefordownload.h"
#include "Operation/Container/createcontainer.h"
#include "Operation/Delete/deleteonce.h"
#include "Operation/Delete/multipledelete.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Lifecycle/amazonoperationmanager.h"
#include "Operation/Lifecycle/deletelifecyclepolicy.h"
#include "Operation/Lifecycle/loadlifecyclepolicy.h"
#include "Operation/Lifecycle/savelifecyclepolicy.h"
#include "Operation/Link/signurl.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
namespace Op = NRQ::Cloud::Operation;

namespace {

// No provider is contacted with this account; it only has to look complete. Its access key and
// secret are distinctive texts that factoriesRefuseTheirArguments looks for in the log.
const QVariantMap Account{{QStringLiteral("CloudType"), QStringLiteral("AmazonS3")},
                          {QStringLiteral("CloudId"), QStringLiteral("{0d9c3b5e-6f1a-4c1e-9a3d-2b7e5f0c8a41}")},
                          {QStringLiteral("AccessKey"), QStringLiteral("AKIDEXAMPLE")},
                          {QStringLiteral("SecretKey"), QStringLiteral("never-logged-secret")},
                          {QStringLiteral("Region"), QStringLiteral("eu-central-1")},
                          {Config::ContainerName, QStringLiteral("bucket")}};

// Serves as the object to delete and as an entry of a listing answer. Its name has a leading slash
// and is sent on unchanged.
const QJsonObject Listed{{QStringLiteral("Name"), QStringLiteral("/a/b.txt")}, {QStringLiteral("isFolder"), false}};

// One operation of each class, made as its factory would.
std::unique_ptr<IOperation> make(const QString& kind)
{
    // The names compared here are the "kind" column of the tables below. The caller owns the
    // result, and no engine knows of it.
    if (kind == QLatin1String("CheckConfig"))
        return std::make_unique<Op::CheckConfig>(Account, nullptr);
    if (kind == QLatin1String("ListContainers"))
        return std::make_unique<Op::ListContainers>(Account, nullptr);
    // The empty marker asks for the first page; it still appears in the job, as an empty text.
    if (kind == QLatin1String("Listing"))
        return std::make_unique<Op::Listing>(Account, QStringLiteral("photos/"), QString(), QStringLiteral("/"), 1000,
                                             nullptr);
    if (kind == QLatin1String("DeleteOnce"))
        return std::make_unique<Op::DeleteOnce>(Account, Listed, nullptr);
    // The same entry twice: duplicates are sent on as they are, not merged.
    if (kind == QLatin1String("MultipleDelete"))
        return std::make_unique<Op::MultipleDelete>(Account, QJsonArray{Listed, Listed}, nullptr);
    if (kind == QLatin1String("CreateContainer"))
        return std::make_unique<Op::CreateContainer>(
            Account, QJsonObject{{QStringLiteral("name"), QStringLiteral("new")}, {QStringLiteral("region"), QStringLiteral("eu-west-1")}},
            nullptr);
    if (kind == QLatin1String("PrepareForDownload"))
        return std::make_unique<Op::Archive::PrepareForDownload>(
            Account, QStringLiteral("/cold.bin"), QJsonObject{{QStringLiteral("tier"), 1}, {QStringLiteral("days"), 3}},
            nullptr);
    if (kind == QLatin1String("CheckReadyForDownload"))
        return std::make_unique<Op::Archive::CheckReadyForDownload>(Account, QStringLiteral("/cold.bin"), nullptr);
    if (kind == QLatin1String("FinalizeDownloaded"))
        return std::make_unique<Op::Archive::FinalizeDownloaded>(Account, QStringLiteral("/cold.bin"), nullptr);
    if (kind == QLatin1String("LoadLifecyclePolicy"))
        return std::make_unique<Op::Amazon::LoadLifecyclePolicy>(Account, nullptr);
    if (kind == QLatin1String("SaveLifecyclePolicy"))
        return std::make_unique<Op::Amazon::SaveLifecyclePolicy>(Account, QByteArray("<LifecycleConfiguration/>"),
                                                                 nullptr);
    if (kind == QLatin1String("DeleteLifecyclePolicy"))
        return std::make_unique<Op::Amazon::DeleteLifecyclePolicy>(Account, nullptr);
    // An unknown kind gives null, which jobCarriesTheAccountAndItsOwnKeys checks before it uses
    // the pointer.
    return nullptr;
}

// Applies the posted state changes of the operation.
void settle()
{
    // State changes are posted and applied by the event loop. The second pass picks up what
    // handling the first one may have posted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// An answer is the job with entries added or replaced, so it still holds the account, the id and
// the request's own keys. For a listing that includes the marker that was asked for, until changes
// brings the next one.
QJsonObject answered(const QJsonDocument& job, const QJsonObject& changes)
{
    QJsonObject answer = job.object();
    // Inserted before the changes, so a test could still override it. The value is new for each
    // answer and belongs to no task.
    answer.insert(JobKey::TaskId, QUuid::createUuid().toString());
    for (auto it = changes.begin(); it != changes.end(); ++it)
        answer.insert(it.key(), it.value());
    return answer;
}

// The default is Undefined and not null, so that an answer without the result key can be told from
// one whose result is null or empty.
QJsonObject success(const QJsonValue& data = QJsonValue(QJsonValue::Undefined))
{
    QJsonObject answer{{JobKey::Status, JobStatus::Success}};
    if (!data.isUndefined())
        answer.insert(JobKey::ResultData, data);
    return answer;
}

// Sends the operation's job and hands it the answer; the operation's end as it applies.
QJsonDocument answer(IOperation& operation, const QJsonObject& changes)
{
    // Takes the operation's only job. Call this once for an operation, and not after makeJob: the
    // job would then be empty. The job is returned so that a test can also look at what was sent.
    const QJsonDocument job = operation.makeJob();
    operation.resultJob(QJsonDocument(answered(job, changes)));
    settle();
    return job;
}

} // namespace

// Operations made here are never given to the engine. The last three tests call the factories
// instead, and so use the engine's shared instance.
class TestOneJobOperations : public QObject
{
    Q_OBJECT

private slots:
    // kind selects the class in make, type is the text in the job, and typeName is what type()
    // returns. The last two often differ: "list_containers" against "ListContainers". Keys and
    // types are written out instead of taken from JobKey and JobType, so a changed constant shows
    // up as a failure.
    void jobCarriesTheAccountAndItsOwnKeys_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typeName");
        QTest::addColumn<QJsonObject>("ownKeys");
        // A check sends the account and nothing of its own.
        QTest::newRow("CheckConfig") << "CheckConfig" << "CheckConfig" << "CheckConfig" << QJsonObject();
        QTest::newRow("ListContainers") << "ListContainers" << "list_containers" << "ListContainers" << QJsonObject();
        // The marker is expected as an empty text, not left out, and max_count as a number.
        QTest::newRow("Listing") << "Listing" << "listing" << "Listing"
                                 << QJsonObject{{"prefix", "photos/"}, {"marker", ""}, {"delimiter", "/"}, {"max_count", 1000}};
        QTest::newRow("DeleteOnce") << "DeleteOnce" << "delete_once" << "DeleteOnce" << QJsonObject{{"object_info", Listed}};
        QTest::newRow("MultipleDelete") << "MultipleDelete" << "multiple_delete" << "MultipleDelete"
                                        << QJsonObject{{"object_info_list", QJsonArray{Listed, Listed}}};
        QTest::newRow("CreateContainer") << "CreateContainer" << "create_container" << "CreateContainer"
                                         << QJsonObject{{"params", QJsonObject{{"name", "new"}, {"region", "eu-west-1"}}}};
        // The options stay an object of their own within the job; "tier" and "days" do not move up
        // beside the account's keys.
        QTest::newRow("PrepareForDownload")
            << "PrepareForDownload" << "archive_PrepareForDownload" << "ArchivePrepareForDownload"
            << QJsonObject{{"path", "/cold.bin"}, {"options", QJsonObject{{"tier", 1}, {"days", 3}}}};
        QTest::newRow("CheckReadyForDownload") << "CheckReadyForDownload" << "archive_CheckReadyForDownload"
                                               << "ArchiveCheckReadyForDownload" << QJsonObject{{"path", "/cold.bin"}};
        QTest::newRow("FinalizeDownloaded") << "FinalizeDownloaded" << "archive_FinalizeDownloaded"
                                            << "ArchiveFinalizeDownloaded" << QJsonObject{{"path", "/cold.bin"}};
        QTest::newRow("LoadLifecyclePolicy") << "LoadLifecyclePolicy" << "Amazon_LifecyclePolicy_Load"
                                             << "Amazon_LoadLifecyclePolicy" << QJsonObject();
        // The policy is a JSON text under "Policy", not a nested document.
        QTest::newRow("SaveLifecyclePolicy") << "SaveLifecyclePolicy" << "Amazon_LifecyclePolicy_Save"
                                             << "Amazon_SaveLifecyclePolicy"
                                             << QJsonObject{{"Policy", "<LifecycleConfiguration/>"}};
        QTest::newRow("DeleteLifecyclePolicy") << "DeleteLifecyclePolicy" << "Amazon_LifecyclePolicy_Delete"
                                               << "Amazon_DeleteLifecyclePolicy" << QJsonObject();
    }

    void jobCarriesTheAccountAndItsOwnKeys()
    {
        QFETCH(QString, kind);
        QFETCH(QString, type);
        QFETCH(QString, typeName);
        QFETCH(QJsonObject, ownKeys);
        const std::unique_ptr<IOperation> operation = make(kind);
        QVERIFY(operation);
        QCOMPARE(operation->type(), typeName);

        const QJsonObject job = operation->makeJob().object();
        QCOMPARE(job.value(JobKey::Type).toString(), type);
        QCOMPARE(job.value(JobKey::Id).toString(), operation->id().toString());
        // A UUID of 36 characters with its two braces.
        QCOMPARE(job.value(JobKey::Id).toString().size(), 38);
        // The account's entries lie at the top level of the job, next to the engine's keys. They
        // are compared as variants because the job holds them as JSON.
        for (auto it = Account.cbegin(); it != Account.cend(); ++it)
            QCOMPARE(job.value(it.key()).toVariant(), it.value());
        for (auto it = ownKeys.begin(); it != ownKeys.end(); ++it)
            QCOMPARE(job.value(it.key()), it.value());
        // An answer is built on the job, so a result or status already in it could later be taken
        // for the provider's.
        QVERIFY(!job.contains(JobKey::ResultData));
        QVERIFY(!job.contains(JobKey::Status));
        // One job only, however often the task thread asks.
        for (int i = 0; i < 4; ++i)
            QVERIFY(operation->makeJob().isEmpty());
    }

    void answerBeforeTheJobOrTwiceChangesNothing()
    {
        Op::Listing listing(Account, QString(), QString(), QString(), 10, nullptr);
        QSignalSpy finished(&listing, &IOperation::finished);
        // Nothing was asked yet, so even a success with data may change neither the state nor the
        // list.
        listing.resultJob(QJsonDocument(success(QJsonArray{Listed})));
        settle();
        QCOMPARE(listing.state(), 0);
        QVERIFY(listing.data().isEmpty());

        const QJsonDocument job = listing.makeJob();
        // An array holds no answer object. It is ignored and leaves the operation waiting, as the
        // state 0 below shows.
        listing.resultJob(QJsonDocument(QJsonArray()));
        settle();
        QCOMPARE(listing.state(), 0);
        listing.resultJob(QJsonDocument(answered(job, success(QJsonArray{Listed}))));
        // The second answer arrives before the event loop ran, while state() still gives 0. It
        // must be dropped all the same: the end is 3 with the one entry, and finished comes once.
        listing.resultJob(QJsonDocument(answered(job, {{JobKey::Status, JobStatus::Error}, {JobKey::ErrorCode, 9}})));
        settle();
        QCOMPARE(listing.state(), 3);
        QCOMPARE(listing.data().size(), 1);
        QCOMPARE(finished.count(), 1);
    }

    // The twelve kinds that make knows. A new operation class belongs in this list as well as in
    // make.
    void failureCarriesCodeAndMessage_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"CheckConfig", "ListContainers", "Listing", "DeleteOnce", "MultipleDelete",
                                 "CreateContainer", "PrepareForDownload", "CheckReadyForDownload", "FinalizeDownloaded",
                                 "LoadLifecyclePolicy", "SaveLifecyclePolicy", "DeleteLifecyclePolicy"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void failureCarriesCodeAndMessage()
    {
        QFETCH(QString, kind);
        const std::unique_ptr<IOperation> operation = make(kind);
        // The spy has to exist before answer(), which runs the event loop and with it the signal.
        QSignalSpy finished(operation.get(), &IOperation::finished);
        answer(*operation, {{JobKey::Status, JobStatus::Error},
                            {JobKey::ErrorCode, 9},
                            {JobKey::ErrorMessage, QStringLiteral("The request signature we calculated does not match")}});
        QCOMPARE(operation->state(), 4);
        QVERIFY(operation->isError());
        QCOMPARE(operation->errorCode(), 9);
        QCOMPARE(operation->errorMessage(), QStringLiteral("The request signature we calculated does not match"));
        QCOMPARE(finished.count(), 1);

        // An error without code or message (a provider that said no): code 0, no text.
        const std::unique_ptr<IOperation> plain = make(kind);
        answer(*plain, {{JobKey::Status, JobStatus::Error}});
        QCOMPARE(plain->state(), 4);
        QCOMPARE(plain->errorCode(), 0);
        QVERIFY(plain->errorMessage().isEmpty());
    }

    // A success counts only with the result the operation is there to fetch. Listings, the batch
    // delete and the check fail without it, whereas operations that merely change something need
    // the status alone.
    void successNeedsItsResult_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("state");
        QTest::newRow("listing without result_data") << "Listing" << success() << 4;
        QTest::newRow("containers without result_data") << "ListContainers" << success() << 4;
        // The batch needs its list even though the request was a success, because the list names
        // the objects that could not be deleted.
        QTest::newRow("batch delete without result_data") << "MultipleDelete" << success() << 4;
        // An array is a result, but no configuration, so its presence is not enough.
        QTest::newRow("check whose result is no object") << "CheckConfig" << success(QJsonArray()) << 4;
        QTest::newRow("check without result") << "CheckConfig" << success() << 4;
        QTest::newRow("delete needs nothing more") << "DeleteOnce" << success() << 3;
        QTest::newRow("container creation needs nothing more") << "CreateContainer" << success() << 3;
        QTest::newRow("finalizing needs nothing more") << "FinalizeDownloaded" << success() << 3;
        QTest::newRow("saving a policy needs nothing more") << "SaveLifecyclePolicy" << success() << 3;
        // The comparison is case-sensitive: a lower-case "success" counts as a failure.
        QTest::newRow("a status that is not exactly Success")
            << "DeleteOnce" << QJsonObject{{JobKey::Status, QStringLiteral("success")}} << 4;
    }

    void successNeedsItsResult()
    {
        QFETCH(QString, kind);
        // Hides the helper function of the same name, which is why the call below is written
        // ::answer.
        QFETCH(QJsonObject, answer);
        QFETCH(int, state);
        const std::unique_ptr<IOperation> operation = make(kind);
        ::answer(*operation, answer);
        QCOMPARE(operation->state(), state);
        // A missing result is reported like a refusal without details: code 0 and no text. Only
        // the state shows that it failed.
        if (state == 4) {
            QCOMPARE(operation->errorCode(), 0);
            QVERIFY(operation->errorMessage().isEmpty());
        }
    }

    void listingKeepsThePageAndTheNextMarker()
    {
        // The third argument is the marker to start from. It goes into the job and is not what
        // marker() returns.
        Op::Listing listing(Account, QStringLiteral("a/"), QStringLiteral("a/m"), QStringLiteral("/"), 1000, nullptr);
        QCOMPARE(listing.prefix(), QStringLiteral("a/"));
        QCOMPARE(listing.delimiter(), QStringLiteral("/"));
        QCOMPARE(listing.maxCount(), ushort(1000));
        // The marker is the next page's, which nobody knows before the answer.
        QVERIFY(listing.marker().isEmpty());
        QVERIFY(listing.data().isEmpty());
        const QJsonDocument job = listing.makeJob();
        QCOMPARE(job.object().value(JobKey::Marker).toString(), QStringLiteral("a/m"));
        // Has to be a number: tst_onejoblocal shows that a count sent as text yields an empty
        // page.
        QVERIFY(job.object().value(JobKey::MaxCount).isDouble());
        QJsonObject page = success(QJsonArray{Listed, Listed});
        // Replaces the "a/m" that the answer inherits from the job.
        page.insert(JobKey::Marker, QStringLiteral("a/z"));
        // The job was already taken above, so the helper answer() cannot be used: its makeJob
        // would return an empty document.
        listing.resultJob(QJsonDocument(answered(job, page)));
        settle();
        QCOMPARE(listing.state(), 3);
        QCOMPARE(listing.data(), (QJsonArray{Listed, Listed}));
        QCOMPARE(listing.marker(), QStringLiteral("a/z"));
    }

    // One value changes, "Region", and one key is new, "UseAccelerate". Finding both afterwards
    // shows that the provider's configuration is taken over whole.
    void checkReplacesTheConfiguration()
    {
        Op::CheckConfig check(Account, nullptr);
        QVariantMap completed = Account;
        completed.insert(QStringLiteral("Region"), QStringLiteral("us-west-2"));
        completed.insert(QStringLiteral("UseAccelerate"), false);
        answer(check, success(QJsonObject::fromVariantMap(completed)));
        QCOMPARE(check.state(), 3);
        // The expected map takes the same way through JSON as the configuration did, so the types
        // of the values match too.
        QCOMPARE(check.cloudConfig(), QJsonObject::fromVariantMap(completed).toVariantMap());

        // A failed check leaves the configuration as it was.
        Op::CheckConfig refused(Account, nullptr);
        answer(refused, {{JobKey::Status, JobStatus::Error}, {JobKey::ErrorCode, 9}});
        QCOMPARE(refused.cloudConfig(), Account);
    }

    void resultsAreKept()
    {
        Op::ListContainers containers(Account, nullptr);
        const QJsonArray records{QJsonObject{{"Name", "one"}}, QJsonObject{{"Name", "two"}}};
        answer(containers, success(records));
        QCOMPARE(containers.data(), records);

        Op::MultipleDelete batch(Account, QJsonArray{Listed, Listed}, nullptr);
        // One object failed, yet the batch itself ends as done. Whoever starts a batch delete has
        // to read data() and cannot rely on the state.
        const QJsonArray failures{QJsonObject{{"name", "a/b.txt"}, {"message", "Access Denied"}, {"code", 0}}};
        answer(batch, success(failures));
        QCOMPARE(batch.state(), 3);
        QCOMPARE(batch.data(), failures);
        // objects() keeps what was requested, two entries, apart from the one failure in data().
        QCOMPARE(batch.objects().size(), 2);

        // These getters return what the constructor was given, without any job or answer.
        Op::DeleteOnce single(Account, Listed, nullptr);
        QCOMPARE(single.cloudObject(), Listed);
        Op::CreateContainer container(Account, QJsonObject{{"name", "x"}}, nullptr);
        QCOMPARE(container.paramsObject(), (QJsonObject{{"name", "x"}}));
    }

    // The result is the provider's status plus one, for the statuses 0 to 3: status 2, already in
    // progress, becomes 3. That leaves 0 for "nothing known".
    void restoreAnswers_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("requested") << QJsonValue(QJsonObject{{"status", 0}}) << 1 << QString();
        // A missing status counts as 0 and so gives the result 1.
        QTest::newRow("status missing reads as requested") << QJsonValue(QJsonObject()) << 1 << QString();
        QTest::newRow("not available now")
            << QJsonValue(QJsonObject{{"status", 1}, {"message", "Expedited retrievals are currently not available"}})
            << 2 << "Expedited retrievals are currently not available";
        QTest::newRow("already in progress")
            << QJsonValue(QJsonObject{{"status", 2}, {"message", "Object restore is already in progress"}}) << 3
            << "Object restore is already in progress";
        QTest::newRow("not archived")
            << QJsonValue(QJsonObject{{"status", 3}, {"message", "The operation is not valid for the object's storage class"}})
            << 4 << "The operation is not valid for the object's storage class";
        // Status 5 is not turned into 6 but into 0, and its message is dropped.
        QTest::newRow("an answer of no known kind") << QJsonValue(QJsonObject{{"status", 5}, {"message", "?"}}) << 0
                                                    << QString();
    }

    void restoreAnswers()
    {
        QFETCH(QJsonValue, data);
        QFETCH(int, result);
        QFETCH(QString, message);
        Op::Archive::PrepareForDownload request(Account, QStringLiteral("/cold.bin"), QJsonObject(), nullptr);
        // The same 0 as for an unknown answer, so before the end it has no meaning of its own.
        QCOMPARE(request.result(), 0);
        // This goes into the answer's result and not its status: the status is Success in each
        // row, so a refusal by the provider shows up only in result() and message().
        answer(request, success(data));
        // Whatever the provider answered, the request itself went through.
        QCOMPARE(request.state(), 3);
        QVERIFY(!request.isError());
        QCOMPARE(request.errorCode(), 0);
        QVERIFY(request.errorMessage().isEmpty());
        QCOMPARE(request.result(), result);
        QCOMPARE(request.message(), message);
        QCOMPARE(request.path(), QStringLiteral("/cold.bin"));
    }

    void readinessAnswers_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::addColumn<bool>("ready");
        // Ready is the number 0 and nothing else.
        QTest::newRow("ready") << QJsonValue(0) << true;
        QTest::newRow("not yet") << QJsonValue(1) << false;
        QTest::newRow("an unknown answer") << QJsonValue(2) << false;
        // A missing value converted to a number would give 0 and so read as ready. The row makes
        // sure that absence counts as not ready.
        QTest::newRow("no answer") << QJsonValue(QJsonValue::Undefined) << false;
    }

    void readinessAnswers()
    {
        QFETCH(QJsonValue, data);
        QFETCH(bool, ready);
        Op::Archive::CheckReadyForDownload check(Account, QStringLiteral("/cold.bin"), nullptr);
        answer(check, success(data));
        // "Not yet" is a proper answer and no error. Callers have to ask isReady() as well as the
        // state.
        QCOMPARE(check.state(), 3);
        QCOMPARE(check.isReady(), ready);
    }

    void policyTravelsAsText()
    {
        // The two escaped bytes are one letter in UTF-8, which would be damaged if the policy were
        // read in another encoding. The second escape ends only because "l" is no hex digit; a
        // letter from a to f after it would be read as part of the escape.
        const QByteArray document = "<LifecycleConfiguration><Rule><ID>\xc3\xa4lter</ID></Rule></LifecycleConfiguration>";
        Op::Amazon::SaveLifecyclePolicy save(Account, document, nullptr);
        QCOMPARE(save.policyData(), document);
        const QJsonDocument job = answer(save, success());
        // Bytes become text for the job and have to give the same bytes when turned back.
        QCOMPARE(job.object().value(JobKey::Policy).toString().toUtf8(), document);
        QCOMPARE(save.state(), 3);

        // The text ends at the first NUL byte.
        Op::Amazon::SaveLifecyclePolicy cut(Account, QByteArray("<a/>\0<b/>", 9), nullptr);
        // The length 9 is given because the constructor would otherwise stop at the NUL itself: 4
        // bytes, the NUL and 4 more. Only the first 4 reach the job.
        QCOMPARE(cut.makeJob().object().value(JobKey::Policy).toString(), QStringLiteral("<a/>"));

        Op::Amazon::LoadLifecyclePolicy load(Account, nullptr);
        // The way back: the provider's text is kept as UTF-8 bytes, equal to those that were
        // saved.
        answer(load, success(QString::fromUtf8(document)));
        QCOMPARE(load.state(), 3);
        QCOMPARE(load.data(), document);

        Op::Amazon::LoadLifecyclePolicy none(Account, nullptr);
        // The result is present but empty, which is a success: there is simply no policy text. It
        // differs from leaving the result out.
        answer(none, success(QString()));
        QCOMPARE(none.state(), 3);
        QVERIFY(none.data().isEmpty());
    }

    // fault names the argument that is spoiled, and owner the class the log line has to name. The
    // lifecycle factories belong to AmazonOperationManager and log under that name.
    void factoriesRefuseTheirArguments_data()
    {
        QTest::addColumn<QString>("factory");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("owner");
        const QString engine = QStringLiteral("OperationManager");
        const QString amazon = QStringLiteral("AmazonOperationManager");
        for (const char* factory : {"checkConfig", "listContainers", "listing", "deleteOnce", "multipleDelete",
                                    "createContainer", "archivePrepareForDownload", "archiveCheckReadyForDownload",
                                    "archiveFinalizeDownloaded"})
            QTest::newRow(qPrintable(QStringLiteral("%1, no configuration").arg(QLatin1String(factory))))
                << factory << "config" << engine;
        QTest::newRow("deleteOnce, empty object") << "deleteOnce" << "empty" << engine;
        // Here the object has no name at all; for the batch the same fault adds an entry whose
        // name is empty.
        QTest::newRow("deleteOnce, no name") << "deleteOnce" << "unnamed" << engine;
        QTest::newRow("deleteOnce, a name of slashes only") << "deleteOnce" << "slashes" << engine;
        QTest::newRow("multipleDelete, empty list") << "multipleDelete" << "empty" << engine;
        QTest::newRow("multipleDelete, an entry without name") << "multipleDelete" << "unnamed" << engine;
        // The entry is a plain text holding a path, which must not be accepted in place of an
        // object.
        QTest::newRow("multipleDelete, an entry that is no object") << "multipleDelete" << "scalar" << engine;
        for (const char* factory : {"archivePrepareForDownload", "archiveCheckReadyForDownload", "archiveFinalizeDownloaded"})
            QTest::newRow(qPrintable(QStringLiteral("%1, no path").arg(QLatin1String(factory)))) << factory << "path" << engine;
        for (const char* factory : {"loadLifecyclePolicy", "saveLifecyclePolicy", "deleteLifecyclePolicy"})
            QTest::newRow(qPrintable(QStringLiteral("%1, no configuration").arg(QLatin1String(factory))))
                << factory << "config" << amazon;
        QTest::newRow("saveLifecyclePolicy, no policy") << "saveLifecyclePolicy" << "empty" << amazon;
    }

    // Only the argument named by fault is wrong and the others stay valid, so a refusal can have
    // no other cause.
    void factoriesRefuseTheirArguments()
    {
        QFETCH(QString, factory);
        QFETCH(QString, fault);
        QFETCH(QString, owner);
        OperationManager& engine = OperationManager::instance();
        const QVariantMap config = fault == QLatin1String("config") ? QVariantMap() : Account;
        const QString path = fault == QLatin1String("path") ? QString() : QStringLiteral("/cold.bin");
        QJsonObject object = Listed;
        // Two good entries come first. A bad one appended behind them has to refuse the whole
        // list, not just itself.
        QJsonArray objects{Listed, Listed};
        if (fault == QLatin1String("empty")) {
            object = QJsonObject();
            objects = QJsonArray();
        } else if (fault == QLatin1String("unnamed")) {
            object = QJsonObject{{"isFolder", true}};
            objects.append(QJsonObject{{"Name", ""}});
        } else if (fault == QLatin1String("slashes")) {
            // With nothing but slashes the name means the root folder, so deleting it would take
            // the whole storage.
            object = QJsonObject{{"Name", "//"}, {"isFolder", true}};
        } else if (fault == QLatin1String("scalar")) {
            objects.append(QStringLiteral("/a/b.txt"));
        }
        // "empty" also spoils the object and the list above. That does not matter, since a factory
        // gets only the arguments it takes.
        const QByteArray policy = fault == QLatin1String("empty") ? QByteArray() : QByteArray("<LifecycleConfiguration/>");

        // The engine is shared by the whole process, so the count is compared with its earlier
        // value and not with 0.
        const int registered = engine.operationCount();
        // Collects what is logged from here until stop(), which comes before the checks so that
        // their own output is not caught.
        NrqTest::MessageCapture capture;
        QSharedPointer<IOperation> operation;
        AmazonOperationManager amazon;
        // A factory name without a branch here leaves the pointer null. The log check below would
        // then still fail, as nothing was logged.
        if (factory == QLatin1String("checkConfig"))
            operation = engine.checkConfig(config);
        else if (factory == QLatin1String("listContainers"))
            operation = engine.listContainers(config);
        else if (factory == QLatin1String("listing"))
            operation = engine.listing(config, QString(), QString(), QStringLiteral("/"), 100);
        else if (factory == QLatin1String("deleteOnce"))
            operation = engine.deleteOnce(config, object);
        else if (factory == QLatin1String("multipleDelete"))
            operation = engine.multipleDelete(config, objects);
        else if (factory == QLatin1String("createContainer"))
            operation = engine.createContainer(config, QJsonObject{{"name", "new"}});
        else if (factory == QLatin1String("archivePrepareForDownload"))
            operation = engine.archivePrepareForDownload(config, path, QJsonObject{{"tier", 1}, {"days", 3}});
        else if (factory == QLatin1String("archiveCheckReadyForDownload"))
            operation = engine.archiveCheckReadyForDownload(config, path);
        else if (factory == QLatin1String("archiveFinalizeDownloaded"))
            operation = engine.archiveFinalizeDownloaded(config, path);
        else if (factory == QLatin1String("loadLifecyclePolicy"))
            operation = amazon.loadLifecyclePolicy(config);
        else if (factory == QLatin1String("saveLifecyclePolicy"))
            operation = amazon.saveLifecyclePolicy(config, policy);
        else if (factory == QLatin1String("deleteLifecyclePolicy"))
            operation = amazon.deleteLifecyclePolicy(config);
        capture.stop();
        QVERIFY(!operation);
        // A refused request must leave no entry in the engine either.
        QCOMPARE(engine.operationCount(), registered);
        const QString log = capture.text();
        // Spelled exactly as it is logged; for the first row it is "OperationManager : checkConfig
        // input params is not valide". Changing the log text means changing this line too.
        QVERIFY2(log.contains(QStringLiteral("%1 : %2 input params is not valide").arg(owner, factory)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("cloudConfig")), qPrintable(log));
        // The refusal names the configuration's keys, never their values.
        QVERIFY2(!log.contains(QStringLiteral("never-logged-secret")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("AKIDEXAMPLE")), qPrintable(log));
    }

    // Accepts what looks incomplete but is no fault to these factories: a page size of 0, an empty
    // prefix, and empty parameters or options. Only the arguments in the table above are refused.
    void factoriesRegisterWhatTheyAccept()
    {
        OperationManager& engine = OperationManager::instance();
        AmazonOperationManager amazon;
        const int registered = engine.operationCount();
        // The list holds a reference to each operation, so they stay valid after remove().
        const QList<QSharedPointer<IOperation>> made{
            engine.checkConfig(Account),
            engine.listContainers(Account),
            engine.listing(Account, QString(), QString(), QString(), 0),
            engine.deleteOnce(Account, Listed),
            engine.multipleDelete(Account, QJsonArray{Listed}),
            engine.createContainer(Account, QJsonObject()),
            engine.archivePrepareForDownload(Account, QStringLiteral("/a"), QJsonObject()),
            engine.archiveCheckReadyForDownload(Account, QStringLiteral("/a")),
            engine.archiveFinalizeDownloaded(Account, QStringLiteral("/a")),
            amazon.loadLifecyclePolicy(Account),
            amazon.saveLifecyclePolicy(Account, "<LifecycleConfiguration/>"),
            AmazonOperationManager().deleteLifecyclePolicy(Account)};
        // Twelve more, the lifecycle operations included: both managers register with the same
        // engine. The last one was made by a temporary manager and stays registered after that
        // object is gone.
        QCOMPARE(engine.operationCount(), registered + made.size());
        for (const auto& operation : made) {
            QVERIFY(operation);
            // The event loop has not run since the operations were made, so no change of state can
            // have been applied yet.
            QCOMPARE(operation->state(), 0);
            // The engine returns the very same object for the id, not a copy.
            QCOMPARE(engine.getOperation(operation->id()), operation);
            operation->remove();
        }
        // remove() takes an operation off the engine's count at once, although the list still
        // holds it.
        QCOMPARE(engine.operationCount(), registered);
    }

    void signedLinkFactoryTakesTheExpiry()
    {
        OperationManager& engine = OperationManager::instance();
        // An expiry relative to now, which normally has a fraction of a second; the last
        // comparison depends on that being kept.
        const auto link = engine.signUrl(Account, QStringLiteral("/a.txt"), true, QDateTime::currentDateTime().addSecs(60));
        QVERIFY(link);
        const auto sign = qSharedPointerCast<Op::SignUrl>(link);
        QCOMPARE(sign->cloudPath(), QStringLiteral("/a.txt"));
        QVERIFY(sign->useSsl());
        // There is no link before the answer.
        QVERIFY(sign->data().isEmpty());
        const QJsonObject job = sign->makeJob().object();
        QCOMPARE(job.value(JobKey::Type).toString(), JobType::SignUrl);
        // Compared as a JSON value, so a text "true" would not pass.
        QCOMPARE(job.value(JobKey::UseSsl), QJsonValue(true));
        // The expiry has to be written with milliseconds: 12:00:00.250 sent without them would
        // come back as 12:00:00.000 and differ from expires().
        QCOMPARE(QDateTime::fromString(job.value(JobKey::Expires).toString(), Qt::ISODateWithMs), sign->expires());
        link->remove();
    }
};

// Starts the tests with a core application: posted events need an application object, but no
// display. The include below brings in the meta-object code, needed because the Q_OBJECT class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOneJobOperations)
#include "tst_onejoboperations.moc"
