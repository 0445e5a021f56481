// test-peers: swift
//
// Cloud-to-cloud copy by way of a local temporary file: an object of a Swift (s3api)
// container copied into another container and into a local-folder account, read back
// through the engine; no temporary file stays, and a failed download still ends the
// operation, with no upload made.

#include "Core/Operation/cloudtocloudoperation.h"
#include "Core/Operation/operationmanager.h"
#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "operationscope.h"
#include "peers.h"
#include "skoveltest.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Operation::CloudToCloudOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;
namespace Config = NRQ::Cloud::Config;

namespace {

// Copies are run against an S3 peer and a folder account, and judged by the event record, the
// bytes read back from the target and the files left in the temporary folder. initTestCase()
// uploads the one source object, which has to exist before a copy starts. Each test starts its
// operation itself, waits for it to finish and then for its record. run() serves only the setup
// upload and the reading back: it gives false for a null operation, a timeout, an incomplete end
// or an error.
bool run(const QSharedPointer<NRQ::Cloud::IOperation>& operation)
{
    if (!operation)
        return false;
    QSignalSpy finished(operation.data(), &NRQ::Cloud::IOperation::finished);
    operation->exec();
    const bool done = finished.wait(60000) && operation->isComplite() && !operation->isError();
    // The result is settled before remove(), so the operation's state is not read after it.
    operation->remove();
    return done;
}

// Any failure gives "<missing>" and not an empty array, since an empty array is what an existing
// object of zero bytes would read as.
QByteArray readBack(const QVariantMap& account, const QString& key)
{
    NrqTest::OperationScope scope;
    QBuffer& buffer = scope.make<QBuffer>();
    buffer.open(QIODevice::WriteOnly);
    if (!run(scope.watch(NRQ::Cloud::OperationManager::instance().download2Stream(account, key, &buffer))))
        return QByteArray("<missing>");
    return buffer.data();
}

// Hidden files and subfolders are searched too, but folders themselves are not listed, so the
// empty "c2c-s3" folder a test makes does not count as a leftover.
QStringList temporaryFiles()
{
    QStringList files;
    QDirIterator it(NRQ::Skovel::Core::AppPaths().temporaryFilesPath(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

class CloudToCloudOperationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        // s3Account() reads the peer from this member, so it must be set before the first account
        // is built.
        m_peer = peer;
        QVERIFY(m_storage.isValid());
        // This subfolder is the container that localAccount() names.
        QVERIFY(QDir().mkpath(m_storage.path() + "/folder"));
        NRQ::Cloud::OperationManager::setThreadCount(2);
        for (QString* bucket : {&m_source, &m_target}) {
            *bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-c2c"));
            std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
                NRQ::Cloud::Api::CloudFactory::create(s3Account(*bucket)));
            // createContainers() is called on the concrete class. The cast is to a reference, so a
            // connection of another type throws std::bad_cast instead of giving null.
            QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
                QJsonObject{{QStringLiteral("name"), *bucket}}));
        }
        NrqTest::OperationScope scope;
        QBuffer& buffer = scope.make<QBuffer>();
        // QBuffer ignores setData() once it is open, so the content has to be set first.
        buffer.setData(m_content);
        buffer.open(QIODevice::ReadOnly);
        QVERIFY(run(scope.watch(
            NRQ::Cloud::OperationManager::instance().uploadAuto(s3Account(m_source), "/obj.bin", {}, &buffer))));
    }

    void cleanupTestCase()
    {
        // Objects waiting on deleteLater() are deleted here, while the operation thread has not
        // yet been told to stop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    }

    void copiesIntoAnotherAccount_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("second container") << "s3";
        QTest::newRow("local-folder account") << "local";
    }

    void copiesIntoAnotherAccount()
    {
        QFETCH(QString, kind);
        // localAccount() makes a new CloudId at each call, so one map is kept for both the copy
        // and the reading back.
        const QVariantMap target = kind == "s3" ? s3Account(m_target) : localAccount();
        const QString temporary = NRQ::Skovel::Core::AppPaths().temporaryFilesPath() + "/c2c-" + kind + "//obj.bin";
        QDir().mkpath(NRQ::Skovel::Core::AppPaths().temporaryFilesPath() + "/c2c-" + kind);
        auto* operation = new CloudToCloudOperation(s3Account(m_source), target, QUuid::createUuid(), "/obj.bin",
                                                    temporary, "/copied/",
                                                    QJsonObject{{"Name", "/obj.bin"}, {"Size", m_content.size()}});
        // Both spies are connected before the start, so the first recorded event is the first one
        // the operation sends.
        QSignalSpy finished(operation, &CloudToCloudOperation::finished);
        QSignalSpy events(operation, &CloudToCloudOperation::sendEvent);
        QVERIFY(operation->startOperation());
        QVERIFY(finished.wait(60000));
        // wait() looks for a signal that comes after the call, so the record is expected once the
        // operation has finished, not before.
        QVERIFY(events.wait(30000));
        const QJsonObject record = events.first().first().toJsonObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        // The key is the target path plus the temporary file's path below the temporary folder,
        // with the double slash reduced to one: "/c2c-s3//obj.bin" under "/copied/" becomes
        // "/copied/c2c-s3/obj.bin".
        const QString key = "/copied/c2c-" + kind + "/obj.bin";
        QCOMPARE(readBack(target, key), m_content);
        QCOMPARE(temporaryFiles(), QStringList());
    }

    void failedDownloadStillFinishes()
    {
        const QString temporary = NRQ::Skovel::Core::AppPaths().temporaryFilesPath() + "/missing.bin";
        // The source container holds only "/obj.bin", so this key cannot be downloaded, whatever
        // size the record claims.
        auto* operation = new CloudToCloudOperation(s3Account(m_source), s3Account(m_target), QUuid::createUuid(),
                                                    "/no-such.bin", temporary, "/copied/",
                                                    QJsonObject{{"Name", "/no-such.bin"}, {"Size", 10}});
        QSignalSpy finished(operation, &CloudToCloudOperation::finished);
        QSignalSpy events(operation, &CloudToCloudOperation::sendEvent);
        QVERIFY(operation->startOperation());
        QVERIFY(finished.wait(60000));
        QVERIFY(events.wait(30000));
        QCOMPARE(events.first().first().toJsonObject().value(EventRecord::Status).toString(),
                 QString(EventRecord::StatusError));
        // An upload would be named after the temporary file, not the source key, so "missing.bin"
        // is the name to look for.
        QCOMPARE(readBack(s3Account(m_target), "/copied/missing.bin"), QByteArray("<missing>"));
        QCOMPARE(temporaryFiles(), QStringList());
    }

private:
    // Both containers share one CloudId, so source and target differ in ContainerName alone.
    QVariantMap s3Account(const QString& bucket) const
    {
        return {{Config::CloudType, NRQ::Cloud::TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{2b4e28ba-2fa1-11d2-883f-0016d3cca427}")},
                {Config::Endpoint, QStringLiteral("http://") + m_peer.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_peer.accessKey},
                {Config::S3::SecretKey, m_peer.secretKey},
                {Config::S3::Region, m_peer.region},
                {Config::S3::Signature, QStringLiteral("V4")},
                {QStringLiteral("ContainerName"), bucket}};
    }

    QVariantMap localAccount() const
    {
        return {{Config::CloudType, NRQ::Cloud::TypeName::FileSystem},
                {Config::CloudId, QUuid::createUuid().toString()},
                {Config::FileSystem::Path, m_storage.path()},
                {QStringLiteral("ContainerName"), QStringLiteral("folder")}};
    }

    NrqTestPeers::S3Peer m_peer;
    QTemporaryDir m_storage;
    QString m_source;
    QString m_target;
    // 15 bytes repeated 5000 times give 75,000 bytes, which is also the Size passed to the copy.
    const QByteArray m_content = QByteArray("cloud to cloud ").repeated(5000);
};

SKOVEL_TEST_MAIN(CloudToCloudOperationTest)
#include "tst_cloudtocloudoperation.moc"
