// test-peers: moto
//
// The archive restore through the engine against moto, through an Amazon S3 account
// on Amazon-style host names under ".localhost" on port 80: Glacier and Deep Archive
// objects requested, checked, read and finalized, the whole cycle through the restore
// driver with its waits seamed, an object that is not archived, refused options.

#include "operationrun.h"
#include "peers.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Archive/archiveoption.h"
#include "Operation/Archive/archiveoptionfactory.h"
#include "Operation/Archive/archiverestore.h"
#include "Operation/Archive/checkreadyfordownload.h"
#include "Operation/Archive/preparefordownload.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

using namespace NRQ::Cloud;
using Operation::Archive::PrepareForDownload;
using NrqTest::failureOf;

Q_DECLARE_METATYPE(std::vector<qint64>)

namespace {

constexpr int FinishTimeoutMs = 60000;

bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

} // namespace

class TestArchiveMoto : public QObject
{
    Q_OBJECT

private:
    QString m_bucket;
    OperationManager* m_engine = nullptr;

    QVariantMap account(const QVariantMap& changes = QVariantMap()) const
    {
        QVariantMap config{{Config::CloudType, TypeName::AmazonS3},
                           {Config::CloudId, QStringLiteral("{5a1e2c3d-4b5f-4a6e-8d7c-9b0a1f2e3d4c}")},
                           {Config::S3::AccessKey, QStringLiteral("AKIAIOSFODNN7EXAMPLE")},
                           {Config::S3::SecretKey, QStringLiteral("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY")},
                           {Config::S3::Signature, Config::S3::SignatureV4},
                           {Config::S3::Region, QStringLiteral("eu-central-1")},
                           {Config::Endpoint, QStringLiteral("http://localhost")},
                           {Config::UseSsl, false},
                           {Config::ContainerName, m_bucket}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            config.insert(it.key(), it.value());
        return config;
    }

    void put(const QString& path, const QString& storageClass, const QByteArray& bytes)
    {
        std::unique_ptr<Api::IConnection> connection(
            Api::CloudFactory::create(account({{Config::AmazonS3::StorageClass, storageClass}})));
        QVERIFY(connection);
        connection->upload(m_bucket, path, {}, bytes, QUuid());
    }

    // The restore driver to its end; the waits it asked for, in seconds.
    std::vector<qint64> restore(Archive::ArchiveRestore& driver)
    {
        std::vector<qint64> waits;
        driver.setWait([&waits, &driver](qint64 seconds, const std::function<void()>& then) {
            waits.push_back(seconds);
            QTimer::singleShot(0, &driver, then);
        });
        QSignalSpy finished(&driver, &Archive::ArchiveRestore::finished);
        if (!driver.start())
            return {-1};
        if (!finished.wait(FinishTimeoutMs))
            return {-2};
        return waits;
    }

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_MOTO(peer);
        QCOMPARE(peer.port, quint16(80));
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-archive"));
        OperationManager::setThreadCount(3);
        m_engine = &OperationManager::instance();
        const auto create = m_engine->createContainer(account(), QJsonObject{{"name", m_bucket}, {"region", "eu-central-1"}});
        QVERIFY(run(create));
        QVERIFY2(create->state() == 3, qPrintable(failureOf(create)));
        create->remove();
    }

    void cleanupTestCase() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void archivedObjectIsRestoredAndRead_data()
    {
        QTest::addColumn<QString>("storageClass");
        QTest::addColumn<int>("glacier");
        QTest::newRow("Glacier, expedited") << "Glacier" << 1;
        QTest::newRow("Glacier, standard") << "Glacier" << 2;
        QTest::newRow("Deep Archive, bulk") << "GlacierDeepArchive" << 3;
    }

    void archivedObjectIsRestoredAndRead()
    {
        QFETCH(QString, storageClass);
        QFETCH(int, glacier);
        const QString path = QStringLiteral("/cold/%1-%2.bin").arg(storageClass).arg(glacier);
        put(path, storageClass, "cold data");
        const QVariantMap config = account({{Config::AmazonS3::ArchiveGlacier, glacier}});

        // Archived: not readable yet.
        const auto early = m_engine->archiveCheckReadyForDownload(config, path);
        QVERIFY(run(early));
        QVERIFY2(early->state() == 3, qPrintable(failureOf(early)));
        QVERIFY(!qSharedPointerCast<Operation::Archive::CheckReadyForDownload>(early)->isReady());
        early->remove();
        const auto refused = m_engine->downloadBlob(config, path, 0, 3);
        QVERIFY(run(refused));
        QCOMPARE(refused->errorCode(), 18);
        refused->remove();

        const QSharedPointer<Api::ArchiveOption> option = Archive::ArchiveOptionFactory::create(config);
        QVERIFY(option && option->isValid());
        const auto request = m_engine->archivePrepareForDownload(config, path, option->toJson());
        QVERIFY(run(request));
        QVERIFY2(request->state() == 3, qPrintable(failureOf(request)));
        QCOMPARE(qSharedPointerCast<PrepareForDownload>(request)->result(), int(PrepareForDownload::Requested));
        QVERIFY(qSharedPointerCast<PrepareForDownload>(request)->message().isEmpty());
        request->remove();

        const auto ready = m_engine->archiveCheckReadyForDownload(config, path);
        QVERIFY(run(ready));
        QVERIFY(qSharedPointerCast<Operation::Archive::CheckReadyForDownload>(ready)->isReady());
        ready->remove();

        const auto read = m_engine->downloadBlob(config, path, 0, 3);
        QVERIFY(run(read));
        QVERIFY2(read->state() == 3, qPrintable(failureOf(read)));
        QCOMPARE(qSharedPointerCast<Operation::DownloadBlob>(read)->data(), QByteArray("cold"));
        read->remove();

        // Amazon lets the copy expire by itself: finalizing asks nothing of the service.
        const auto finalize = m_engine->archiveFinalizeDownloaded(config, QStringLiteral("/no/such/object"));
        QVERIFY(run(finalize));
        QVERIFY2(finalize->state() == 3, qPrintable(failureOf(finalize)));
        finalize->remove();
    }

    void driverWaitsByTier_data()
    {
        QTest::addColumn<QString>("storageClass");
        QTest::addColumn<int>("glacier");
        QTest::addColumn<std::vector<qint64>>("waits");
        QTest::newRow("Glacier, expedited") << "Glacier" << 1 << std::vector<qint64>{60};
        QTest::newRow("Glacier, standard") << "Glacier" << 2 << std::vector<qint64>{14400};
        QTest::newRow("Deep Archive, bulk") << "GlacierDeepArchive" << 3 << std::vector<qint64>{18000};
    }

    void driverWaitsByTier()
    {
        QFETCH(QString, storageClass);
        QFETCH(int, glacier);
        QFETCH(std::vector<qint64>, waits);
        const QString path = QStringLiteral("/driven/%1-%2.bin").arg(storageClass).arg(glacier);
        put(path, storageClass, "driven");
        const QVariantMap config = account({{Config::AmazonS3::ArchiveGlacier, glacier}});
        Archive::ArchiveRestore driver(config, path, Archive::ArchiveOptionFactory::create(config));
        QCOMPARE(restore(driver), waits);
        QCOMPARE(driver.outcome(), Archive::ArchiveRestore::Ready);
        QCOMPARE(driver.checkCount(), 1);
    }

    void objectNotArchivedNeedsNoRestore()
    {
        put(QStringLiteral("/warm.txt"), QStringLiteral("Standard"), "warm");
        const QVariantMap config = account({{Config::AmazonS3::ArchiveGlacier, 2}});
        const auto request =
            m_engine->archivePrepareForDownload(config, QStringLiteral("/warm.txt"), QJsonObject{{"tier", 1}, {"days", 1}});
        QVERIFY(run(request));
        QCOMPARE(request->state(), 3);
        QVERIFY(!request->isError());
        QCOMPARE(qSharedPointerCast<PrepareForDownload>(request)->result(), int(PrepareForDownload::NotArchived));
        request->remove();

        Archive::ArchiveRestore driver(config, QStringLiteral("/warm.txt"), Archive::ArchiveOptionFactory::create(config));
        QCOMPARE(restore(driver), std::vector<qint64>());
        QCOMPARE(driver.outcome(), Archive::ArchiveRestore::NotArchived);
    }

    void requestFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("options");
        QTest::addColumn<int>("code");
        QTest::newRow("options without days") << "/cold/options.bin" << QJsonObject{{"tier", 1}} << 7;
        QTest::newRow("the empty options of another provider") << "/cold/options.bin" << QJsonObject() << 7;
        QTest::newRow("a missing object") << "/cold/never-stored.bin" << QJsonObject{{"tier", 1}, {"days", 1}} << 13;
    }

    void requestFailures()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, options);
        QFETCH(int, code);
        put(QStringLiteral("/cold/options.bin"), QStringLiteral("Glacier"), "x");
        const auto request = m_engine->archivePrepareForDownload(account(), path, options);
        QVERIFY(run(request));
        QCOMPARE(request->state(), 4);
        QCOMPARE(request->errorCode(), code);
        QVERIFY(!request->errorMessage().isEmpty());
        QCOMPARE(qSharedPointerCast<PrepareForDownload>(request)->result(), int(PrepareForDownload::NoAnswer));
        if (code == 7)
            QCOMPARE(request->errorMessage(), QStringLiteral("Invalid data format"));
        request->remove();
    }

    void otherS3ProvidersHaveNoArchive()
    {
        QVariantMap config = account();
        config.insert(Config::CloudType, TypeName::S3Compatible);
        config.insert(Config::Endpoint, QStringLiteral("http://s3.localhost/"));
        for (const auto& operation : {m_engine->archivePrepareForDownload(config, QStringLiteral("/cold/options.bin"),
                                                                         QJsonObject{{"tier", 1}, {"days", 1}}),
                                      m_engine->archiveCheckReadyForDownload(config, QStringLiteral("/cold/options.bin")),
                                      m_engine->archiveFinalizeDownloaded(config, QStringLiteral("/cold/options.bin"))}) {
            QVERIFY(run(operation));
            QCOMPARE(operation->state(), 4);
            QCOMPARE(operation->errorCode(), 8);
            QCOMPARE(operation->errorMessage(), QStringLiteral("Operation is not supported in this cloud"));
            operation->remove();
        }
    }
};

QTEST_GUILESS_MAIN(TestArchiveMoto)
#include "tst_archivemoto.moc"
