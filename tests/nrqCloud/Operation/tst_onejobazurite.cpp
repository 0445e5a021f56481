// test-peers: azurite
//
// The one-job operations through the engine against the Azure Blob connection on
// azurite (https on the account host): containers, a listing, a delete, the batch
// delete and lifecycle policies the provider does not have, and the rehydration of an
// archived blob, also through the restore driver with its waits seamed.

#include "operationrun.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Account/listcontainers.h"
#include "Operation/Account/listing.h"
#include "Operation/Archive/archiveoption.h"
#include "Operation/Archive/archiveoptionfactory.h"
#include "Operation/Archive/archiverestore.h"
#include "Operation/Archive/checkreadyfordownload.h"
#include "Operation/Archive/preparefordownload.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Lifecycle/amazonoperationmanager.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

using namespace NRQ::Cloud;
using NRQ::Core::GlobalConfig;
using NrqTest::failureOf;

namespace {

// Limits each wait in milliseconds: for the end of one operation, and for the restore driver's
// finished().
constexpr int FinishTimeoutMs = 60000;

// True says only that the operation ended, not that it succeeded: the tests below also get it for
// operations in state 4, so state() has to be checked afterwards.
bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

// An entry without a text under "Name" adds an empty string, so the result has as many names as
// there are entries, in their order.
QStringList namesOf(const QJsonArray& entries)
{
    QStringList names;
    for (const QJsonValue& entry : entries)
        names << entry.toObject().value(QStringLiteral("Name")).toString();
    return names;
}

} // namespace

// The tests share one container, created in initTestCase, but use different blob paths, so none
// needs what another one left behind.
class TestOneJobAzurite : public QObject
{
    Q_OBJECT

private:
    // Filled at the start of initTestCase. account() reads its name, key and endpoint, so it gives
    // a usable configuration only after that.
    NrqTestPeers::AzuritePeer m_peer;
    QString m_container;
    // The certificate setting belongs to the whole process; the former value is kept here for
    // cleanupTestCase to put back.
    QString m_previousBundle;
    // Points at the engine's single instance and does not own it.
    OperationManager* m_engine = nullptr;

    // Entries in changes replace those of the same key, as insert overwrites: put passes a storage
    // class this way and leaves the rest of the account alone.
    QVariantMap account(const QVariantMap& changes = QVariantMap()) const
    {
        QVariantMap config{{Config::CloudType, TypeName::AzureBlob},
                           {Config::CloudId, QStringLiteral("{9e8d7c6b-5a4f-4e3d-8c2b-1a0f9e8d7c6b}")},
                           {Config::AzureBlob::Username, m_peer.account},
                           {Config::AzureBlob::Password, m_peer.key},
                           {Config::Endpoint, m_peer.endpoint},
                           {Config::ContainerName, m_container}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            config.insert(it.key(), it.value());
        return config;
    }

    // Uploads through a connection of its own instead of the engine, so the test data does not
    // depend on the operations under test. The tier is part of the account configuration, not an
    // argument of the upload; an empty tier leaves it out.
    void put(const QString& path, const QByteArray& bytes, const QString& tier = QString())
    {
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(
            tier.isEmpty() ? account() : account({{Config::AzureBlob::StorageClass, tier}})));
        QVERIFY(connection);
        connection->upload(m_container, path, {}, bytes, QUuid());
    }

    // Gives true only when the check ended in state 3 and reports the blob as ready, so a failed
    // check reads as not ready. The local shared pointer keeps the operation alive after remove(),
    // which is why isReady() can still be asked.
    bool ready(const QString& path)
    {
        const auto check = m_engine->archiveCheckReadyForDownload(account(), path);
        const bool answered = run(check) && check->state() == 3;
        check->remove();
        return answered && qSharedPointerCast<Operation::Archive::CheckReadyForDownload>(check)->isReady();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(NrqTestPeers::azurite(&m_peer, &error), qPrintable(error));
        // Read before the next line overwrites it.
        m_previousBundle = GlobalConfig::instance().sslCertificateInfo();
        // The peer speaks https and peer verification is switched on below, so its own CA file has
        // to be known before the first request.
        GlobalConfig::instance().setSslCertificateInfo(m_peer.caFile);
        GlobalConfig::instance().setSslEnableVerifyPeer(true);
        // Has to be set before the first account(), which copies the name into the configuration.
        // A name of its own keeps the run apart from containers already on the peer.
        m_container = NrqTestPeers::uniqueName(QStringLiteral("onejob"));
        OperationManager::setThreadCount(2);
        m_engine = &OperationManager::instance();

        // The other tests need this container. When a check fails here, Qt Test does not run them.
        const auto create = m_engine->createContainer(account(), QJsonObject{{"name", m_container}});
        QVERIFY(run(create));
        QVERIFY2(create->state() == 3, qPrintable(failureOf(create)));
        create->remove();
    }

    void cleanupTestCase()
    {
        // Objects waiting for a deferred delete are normally destroyed by a running event loop.
        // None follows the last test, so the events are delivered by hand while the application
        // still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GlobalConfig::instance().setSslCertificateInfo(m_previousBundle);
    }

    void containerIsListed()
    {
        const auto list = m_engine->listContainers(account());
        QVERIFY(run(list));
        QVERIFY2(list->state() == 3, qPrintable(failureOf(list)));
        // Asks for contains and not for equality, because the account may hold other containers.
        QVERIFY(namesOf(qSharedPointerCast<Operation::ListContainers>(list)->data()).contains(m_container));
        list->remove();
    }

    void listingAndDelete()
    {
        put(QStringLiteral("/listed/one.txt"), "1");
        put(QStringLiteral("/listed/two.txt"), "2");
        // The first blob goes before the listing, so the one name left on the page shows both that
        // the delete worked and that it spared its neighbour.
        const auto remove = m_engine->deleteOnce(account(), QJsonObject{{"Name", "/listed/one.txt"}});
        QVERIFY(run(remove));
        QVERIFY2(remove->state() == 3, qPrintable(failureOf(remove)));
        remove->remove();

        const auto page = m_engine->listing(account(), QStringLiteral("/listed/"), QString(), QStringLiteral("/"), 100);
        QVERIFY(run(page));
        QVERIFY2(page->state() == 3, qPrintable(failureOf(page)));
        const auto listing = qSharedPointerCast<Operation::Listing>(page);
        // Names go in with a leading slash and come back without it: "/listed/two.txt" is listed
        // as "listed/two.txt".
        QCOMPARE(namesOf(listing->data()), QStringList{QStringLiteral("listed/two.txt")});
        // One blob fits well into a page of 100, so there is no next page to point at.
        QVERIFY(listing->marker().isEmpty());
        page->remove();

        // Azure answers a missing blob with 404.
        const auto again = m_engine->deleteOnce(account(), QJsonObject{{"Name", "/listed/one.txt"}});
        QVERIFY(run(again));
        QCOMPARE(again->state(), 4);
        QCOMPARE(again->errorCode(), 13);
        again->remove();
    }

    void requestsAzureDoesNotHave()
    {
        put(QStringLiteral("/kept.txt"), "k");
        AmazonOperationManager amazon;
        // Both operations are created before the first one is run. They have to end with code 8,
        // not with an error of the provider.
        for (const auto& operation : {m_engine->multipleDelete(account(), QJsonArray{QJsonObject{{"Name", "/kept.txt"}}}),
                                      amazon.loadLifecyclePolicy(account())}) {
            QVERIFY(run(operation));
            QCOMPARE(operation->state(), 4);
            QCOMPARE(operation->errorCode(), 8);
            operation->remove();
        }
        // Asking for the blob afterwards would show a refused batch delete that had removed it all
        // the same.
        QVERIFY(ready(QStringLiteral("/kept.txt")));
    }

    void archivedBlobIsRehydrated()
    {
        const QString path = QStringLiteral("/cold/engine.bin");
        put(path, "cold blob", Config::AzureBlob::StorageClassArchive);
        QVERIFY(!ready(path));
        // Reading an archived blob has to fail, with code 18, before any restore is requested.
        const auto refused = m_engine->downloadBlob(account(), path, 0, 3);
        QVERIFY(run(refused));
        QCOMPARE(refused->errorCode(), 18);
        refused->remove();

        // Azure takes no restore parameters: the options are the empty object.
        const auto request = m_engine->archivePrepareForDownload(
            account(), path, Archive::ArchiveOptionFactory::create(account())->toJson());
        QVERIFY(run(request));
        QVERIFY2(request->state() == 3, qPrintable(failureOf(request)));
        // 1 is the result for a restore that was requested; state 3 alone says only that the
        // provider answered.
        QCOMPARE(qSharedPointerCast<Operation::Archive::PrepareForDownload>(request)->result(), 1);
        request->remove();
        // The peer rehydrates at once, so this test needs no waiting between request and check.
        QVERIFY(ready(path));

        const auto read = m_engine->downloadBlob(account(), path, 0, 3);
        QVERIFY(run(read));
        QVERIFY2(read->state() == 3, qPrintable(failureOf(read)));
        // Both ends of the range are included: 0 to 3 are the four bytes "cold" of "cold blob".
        QCOMPARE(qSharedPointerCast<Operation::DownloadBlob>(read)->data(), QByteArray("cold"));
        read->remove();

        // Finalizing moves the blob back to its archive tier.
        const auto finalize = m_engine->archiveFinalizeDownloaded(account(), path);
        QVERIFY(run(finalize));
        QVERIFY2(finalize->state() == 3, qPrintable(failureOf(finalize)));
        finalize->remove();
        QVERIFY(!ready(path));
    }

    void driverRehydratesAtAzureIntervals()
    {
        const QString path = QStringLiteral("/cold/driven.bin");
        put(path, "driven", Config::AzureBlob::StorageClassArchive);
        Archive::ArchiveRestore driver(account(), path, Archive::ArchiveOptionFactory::create(account()));
        std::vector<qint64> waits;
        // Replaces the driver's real waiting: the seconds are only noted, and the continuation
        // runs from the event loop at once. Going through a timer lets the driver return from its
        // current call first, and with the driver as context the call is dropped if the driver is
        // gone.
        driver.setWait([&waits, &driver](qint64 seconds, const std::function<void()>& then) {
            waits.push_back(seconds);
            QTimer::singleShot(0, &driver, then);
        });
        QSignalSpy finished(&driver, &Archive::ArchiveRestore::finished);
        QVERIFY(driver.start());
        QVERIFY2(finished.wait(FinishTimeoutMs),
                 qPrintable(QStringLiteral("no finished() of the restore; outcome %1").arg(int(driver.outcome()))));
        QCOMPARE(driver.outcome(), Archive::ArchiveRestore::Ready);
        // Exactly one wait of 3600 seconds: the driver asks for an hour, checks once and finds the
        // blob ready.
        QCOMPARE(waits, std::vector<qint64>{3600});
        QVERIFY(ready(path));
    }
};

QTEST_GUILESS_MAIN(TestOneJobAzurite)
#include "tst_onejobazurite.moc"
