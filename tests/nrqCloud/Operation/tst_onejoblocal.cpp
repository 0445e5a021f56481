// The one-job operations through the engine's threads against the local-folder
// connection: the account check, listing pages, deletes, and code 8 for every request
// the folder cannot serve.

#include "operationrun.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudtype.h"
#include "Operation/Account/accountjobs.h"
#include "Operation/Account/listing.h"
#include "Operation/Delete/deletejobs.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Lifecycle/amazonoperationmanager.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using NrqTest::failureOf;

namespace {

constexpr int FinishTimeoutMs = 30000;

// Also true for an operation that failed; the callers tell the two ends apart by state().
bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

// Keeps order and count of the entries; one without a text under "Name" becomes an empty string.
QStringList namesOf(const QJsonArray& entries)
{
    QStringList names;
    for (const QJsonValue& entry : entries)
        names << entry.toObject().value(QStringLiteral("Name")).toString();
    return names;
}

} // namespace

// The account is a temporary folder, so what an operation did can be checked directly on disk.
// Tests keep to subfolders or file names of their own.
class TestOneJobLocal : public QObject
{
    Q_OBJECT

private:
    // The folder and whatever the tests left in it are deleted together with this object.
    QTemporaryDir m_storage;
    QVariantMap m_account;
    OperationManager* m_engine = nullptr;

    // The key has to begin with a slash, as it is simply appended: "/count/one.txt" lies in the
    // subfolder "count" of the storage.
    QString stored(const QString& key) const { return m_storage.path() + key; }

    // The parent folders are made first, since opening a file does not create them. An existing
    // file is overwritten, so the rows of a table may store the same key again.
    void store(const QString& key, const QByteArray& bytes = "x")
    {
        QDir().mkpath(QFileInfo(stored(key)).path());
        QFile file(stored(key));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_storage.isValid());
        // Tests that need another configuration change a copy, as this one is shared.
        m_account = {{Config::CloudType, TypeName::FileSystem},
                     {Config::CloudId, QUuid::createUuid().toString()},
                     {Config::FileSystem::Path, m_storage.path()},
                     {Config::ContainerName, QStringLiteral("folder")}};
        OperationManager::setThreadCount(3);
        m_engine = &OperationManager::instance();
    }

    // Delivers the deferred deletes still pending after the last test, when no event loop runs any
    // more to do it.
    void cleanupTestCase() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The engine adds keys of its own to the account when it builds a job. A check hands back a
    // configuration, and none of those four keys may end up in it, while the given values stay
    // equal.
    void checkKeepsTheAccountWithoutEngineKeys()
    {
        const auto check = m_engine->checkConfig(m_account);
        QVERIFY(run(check));
        QVERIFY2(check->state() == 3, qPrintable(failureOf(check)));
        const QVariantMap config = check->cloudConfig();
        for (auto it = m_account.cbegin(); it != m_account.cend(); ++it)
            QCOMPARE(config.value(it.key()), it.value());
        for (const QString& key : {JobKey::Type, JobKey::Id, JobKey::TaskId, JobKey::ConfigDigest})
            QVERIFY2(!config.contains(key), qPrintable(key));
        check->remove();
    }

    void checkOfAMissingFolderFails()
    {
        // A copy, so that the wrong path does not reach the other tests.
        QVariantMap account = m_account;
        account.insert(Config::FileSystem::Path, m_storage.path() + QStringLiteral("/no/such/folder"));
        const auto check = m_engine->checkConfig(account);
        QVERIFY(run(check));
        QCOMPARE(check->state(), 4);
        // A folder that does not exist gives code 6 and, unlike a bare refusal, a text.
        QCOMPARE(check->errorCode(), 6);
        QVERIFY(!check->errorMessage().isEmpty());
        // The configuration stays as it was given.
        QCOMPARE(check->cloudConfig(), account);
        check->remove();
    }

    // Seven files at no more than three a page need three pages, for example 3, 3 and 1. The
    // marker of one page is the start of the next, and an empty one ends the loop.
    void listingPagesFollowTheMarker()
    {
        QStringList expected;
        for (int i = 0; i < 7; ++i) {
            store(QStringLiteral("/pages/file-%1.txt").arg(i));
            expected << QStringLiteral("pages/file-%1.txt").arg(i);
        }
        QStringList seen;
        QString marker;
        int pages = 0;
        do {
            const auto page = m_engine->listing(m_account, QStringLiteral("/pages/"), marker, QStringLiteral("/"), 3);
            QVERIFY(run(page));
            QVERIFY2(page->state() == 3, qPrintable(failureOf(page)));
            const auto listing = qSharedPointerCast<Operation::Listing>(page);
            QVERIFY(listing->data().size() <= 3);
            seen << namesOf(listing->data());
            marker = listing->marker();
            // The marker is copied out above, so the operation is no longer needed.
            page->remove();
            // Stops a marker that never becomes empty: a fifth page fails the test instead of
            // looping on.
            QVERIFY(++pages <= 4);
        } while (!marker.isEmpty());
        QCOMPARE(pages, 3);
        // Only the set of names is compared, not the order within the pages. expected needs no
        // sorting, as its numbers have one digit and grow.
        seen.sort();
        QCOMPARE(seen, expected);
    }

    // The job function is called directly, without an operation, because Operation::Listing always
    // sends a number. The text "1000" has to count as no number: the answer is a success with no
    // entries, but with a marker, since the file is still to come.
    void aPageCountThatIsNoNumberAsksForNothing()
    {
        store(QStringLiteral("/count/one.txt"));
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(m_account));
        QVERIFY(connection);
        QJsonObject job = JobDocument::create(m_account, JobType::Listing, QUuid::createUuid());
        job.insert(JobKey::Prefix, QStringLiteral("/count/"));
        job.insert(JobKey::Delimiter, QStringLiteral("/"));
        job.insert(JobKey::Marker, QString());
        job.insert(JobKey::MaxCount, QStringLiteral("1000"));
        const QJsonObject answer = listing(connection.get(), job).object();
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Success);
        QVERIFY(answer.value(JobKey::ResultData).toArray().isEmpty());
        QVERIFY(!answer.value(JobKey::Marker).toString().isEmpty());

        // The same job with a real number returns the one file, so the type of the value made the
        // difference.
        job.insert(JobKey::MaxCount, 1000);
        QCOMPARE(listing(connection.get(), job).object().value(JobKey::ResultData).toArray().size(), 1);
    }

    void deletesOneObjectOrFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isFolder");
        // Space, plus and percent sign would come out changed if the name were encoded or decoded
        // on its way to the folder.
        QTest::newRow("file") << "/deleted/a b+c%.txt" << false;
        // A folder's name ends with a slash, and isFolder has to say so too.
        QTest::newRow("empty folder") << "/deleted/empty/" << true;
    }

    void deletesOneObjectOrFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, isFolder);
        if (isFolder)
            QVERIFY(QDir().mkpath(stored(name)));
        else
            store(name);
        // A neighbour in the same parent folder, to show that the delete took nothing but its
        // target.
        store(QStringLiteral("/deleted/kept.txt"));
        const auto remove = m_engine->deleteOnce(m_account, QJsonObject{{"Name", name}, {"isFolder", isFolder}});
        QVERIFY(run(remove));
        QVERIFY2(remove->state() == 3, qPrintable(failureOf(remove)));
        QVERIFY(!QFileInfo::exists(stored(name)));
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("/deleted/kept.txt"))));
        remove->remove();
    }

    void deleteOfAMissingObjectFails()
    {
        const auto remove = m_engine->deleteOnce(m_account, QJsonObject{{"Name", "/never/there.txt"}});
        QVERIFY(run(remove));
        QCOMPARE(remove->state(), 4);
        // The same code the Azure test expects for a missing blob, so callers need not know the
        // provider.
        QCOMPARE(remove->errorCode(), 13);
        remove->remove();
    }

    void deleteJobWithoutANameTouchesNothing_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("no name") << QJsonObject{{"isFolder", true}};
        // Followed literally, this would delete the whole storage folder.
        QTest::newRow("the root folder") << QJsonObject{{"Name", "/"}, {"isFolder", true}};
        // A number is not converted to text, so it counts as a missing name.
        QTest::newRow("a name that is no text") << QJsonObject{{"Name", 5}};
    }

    // The job is built by hand because OperationManager::deleteOnce already refuses objects
    // without a usable name. The job function has to refuse them on its own, with code 7, before
    // it touches the storage.
    void deleteJobWithoutANameTouchesNothing()
    {
        QFETCH(QJsonObject, object);
        store(QStringLiteral("/root-kept.txt"));
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(m_account));
        QVERIFY(connection);
        QJsonObject job = JobDocument::create(m_account, JobType::DeleteOnce, QUuid::createUuid());
        job.insert(JobKey::ObjectInfo, object);
        const QJsonObject answer = deleteOnce(connection.get(), job).object();
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(), 7);
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("/root-kept.txt"))));
    }

    // The text is both the row's name and the key for the chain of comparisons below. A new entry
    // needs its branch there, or the operation stays null.
    void requestsTheFolderCannotServe_data()
    {
        QTest::addColumn<QString>("request");
        for (const char* request : {"listContainers", "multipleDelete", "createContainer", "archivePrepareForDownload",
                                    "archiveCheckReadyForDownload", "archiveFinalizeDownloaded", "loadLifecyclePolicy",
                                    "saveLifecyclePolicy", "deleteLifecyclePolicy"})
            QTest::newRow(request) << QString::fromLatin1(request);
    }

    void requestsTheFolderCannotServe()
    {
        QFETCH(QString, request);
        store(QStringLiteral("/unsupported/kept.txt"));
        // The requests that take an object name this file, so there would be something to lose if
        // one were carried out.
        const QJsonObject kept{{"Name", "/unsupported/kept.txt"}};
        AmazonOperationManager amazon;
        QSharedPointer<IOperation> operation;
        if (request == QLatin1String("listContainers"))
            operation = m_engine->listContainers(m_account);
        else if (request == QLatin1String("multipleDelete"))
            operation = m_engine->multipleDelete(m_account, QJsonArray{kept});
        else if (request == QLatin1String("createContainer"))
            operation = m_engine->createContainer(m_account, QJsonObject{{"name", "second"}});
        else if (request == QLatin1String("archivePrepareForDownload"))
            operation = m_engine->archivePrepareForDownload(m_account, kept.value("Name").toString(),
                                                            QJsonObject{{"tier", 1}, {"days", 1}});
        else if (request == QLatin1String("archiveCheckReadyForDownload"))
            operation = m_engine->archiveCheckReadyForDownload(m_account, kept.value("Name").toString());
        else if (request == QLatin1String("archiveFinalizeDownloaded"))
            operation = m_engine->archiveFinalizeDownloaded(m_account, kept.value("Name").toString());
        else if (request == QLatin1String("loadLifecyclePolicy"))
            operation = amazon.loadLifecyclePolicy(m_account);
        else if (request == QLatin1String("saveLifecyclePolicy"))
            operation = amazon.saveLifecyclePolicy(m_account, "<LifecycleConfiguration/>");
        else if (request == QLatin1String("deleteLifecyclePolicy"))
            operation = amazon.deleteLifecyclePolicy(m_account);
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), 8);
        // Code and text are the same for the nine requests, whichever of the two managers created
        // them.
        QCOMPARE(operation->errorMessage(), QStringLiteral("Operation is not supported in this cloud"));
        // A refusal must leave the named file in place.
        QVERIFY(QFileInfo::exists(stored(QStringLiteral("/unsupported/kept.txt"))));
        operation->remove();
    }
};

QTEST_GUILESS_MAIN(TestOneJobLocal)
#include "tst_onejoblocal.moc"
