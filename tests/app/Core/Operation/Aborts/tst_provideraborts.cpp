// test-peers: swift
//
// What one abort does at the provider and what the history says of it. Google Cloud
// Storage's abort sends nothing (the service forgets the upload itself), and Swift's abort of
// an upload an earlier version began in the older segment layout leaves the segments stored
// directly in the object's segment folder: neither is told as a removal, while the abort of
// an upload in its own folder is. At a storage that refuses every connection (a stand-in
// that closes each one it accepts) an abort runs one series of attempts, also where the
// container's region must be found first; and the program's end in the pauses between them
// is told as the storage's refusal, with its cause.

#include "../uploadtestsupport.h"
#include "faultrelay.h"
#include "logcapture.h"
#include "skoveltest.h"
#include "threadhold.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Records/listingobject.h"
#include "Swift/cloudopenstack.h"

#include <QScopeGuard>

#include <memory>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::AbandonedUploads;

namespace {

const QString GoogleId = QStringLiteral("{3a6d1f20-5b7c-4e8a-9d0f-1c2b3a4d5e01}");
const QString SwiftId = QStringLiteral("{3a6d1f20-5b7c-4e8a-9d0f-1c2b3a4d5e02}");
const QString RefusingId = QStringLiteral("{3a6d1f20-5b7c-4e8a-9d0f-1c2b3a4d5e03}");
const QString RefusingNoRegionId = QStringLiteral("{3a6d1f20-5b7c-4e8a-9d0f-1c2b3a4d5e04}");

QJsonObject abortRecord(const QString& cloudId, const QString& cloudPath, const QString& uploadId)
{
    return {{EventRecord::Id, QUuid::createUuid().toString()},
            {EventRecord::Path, QStringLiteral("/home/me") + cloudPath.mid(cloudPath.indexOf(QLatin1Char('/')))},
            {EventRecord::Type, EventRecord::TypeCopy},
            {EventRecord::CloudId, cloudId},
            {EventRecord::CloudPath, cloudPath},
            {EventRecord::UploadInfo, uploadId}};
}

// The record of the upload's failure, which the abort's outcome completes.
QJsonObject failureRecord(const QJsonObject& record)
{
    return {{EventRecord::Id, QUuid::createUuid().toString()},
            {EventRecord::Path, record.value(EventRecord::Path)},
            {EventRecord::Type, EventRecord::TypeCopy},
            {EventRecord::IsFile, true},
            {EventRecord::Status, EventRecord::StatusError},
            {EventRecord::Message, QStringLiteral("The upload failed.")}};
}

// The journal's description of the record with this id, once it is there.
QString toldOf(const QString& id)
{
    for (const QJsonValue& value : EventManager::instance().load()) {
        if (value.toObject().value(EventRecord::Id).toString() == id)
            return value.toObject().value(EventRecord::Message).toString();
    }
    return QString();
}

} // namespace

class ProviderAbortsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_SWIFT(swift);
        NRQ_REQUIRE_S3(s3);
        m_s3 = s3;
        using namespace NRQ::Cloud;
        m_container = NrqTestPeers::uniqueName(QStringLiteral("skvaborts"));
        m_swift = {{Config::CloudType, TypeName::Openstack},
                   {Config::CloudId, SwiftId},
                   {QStringLiteral("Name"), QStringLiteral("Swift")},
                   {Config::Endpoint, swift.authUrl},
                   {Config::UseSsl, false},
                   {Config::OpenStack::Username, swift.user},
                   {Config::OpenStack::ApiKey, swift.key},
                   {QStringLiteral("ContainerName"), m_container}};
        m_connection.reset(Api::CloudFactory::create(m_swift));
        QVERIFY(m_connection);
        QVERIFY(dynamic_cast<Api::CloudOpenStack&>(*m_connection)
                    .createContainers(QJsonObject{{QStringLiteral("Name"), m_container}}));
        // Nothing listens at its endpoint: an abort that sent a request would fail.
        const QVariantMap google{{Config::CloudType, TypeName::GoogleStorage},
                                 {Config::CloudId, GoogleId},
                                 {QStringLiteral("Name"), QStringLiteral("Google")},
                                 {Config::Endpoint, QStringLiteral("http://127.0.0.1:1/")},
                                 {Config::UseSsl, false},
                                 {QStringLiteral("AuthType"), 0},
                                 {QStringLiteral("AccessKey"), QStringLiteral("access")},
                                 {QStringLiteral("SecretKey"), QStringLiteral("secret")}};
        QVERIFY(m_refusing.start(s3.port));
        m_refusing.closeEveryConnection();
        NrqTestPeers::S3Peer refusing = s3;
        refusing.endpoint = m_refusing.endpoint();
        QVariantMap withoutRegion = s3Account(refusing, QStringLiteral("bucket"), RefusingNoRegionId);
        withoutRegion.remove(Config::S3::Region);
        QVERIFY(addAccounts(
            {m_swift, google, s3Account(refusing, QStringLiteral("bucket"), RefusingId), withoutRegion}));
        QVERIFY(UploadTest::OperationManager::instance());
        NrqTest::LogCapture::install();
    }

    void init()
    {
        QVERIFY(EventManager::instance().save(QJsonArray()));
        QFile::remove(AbandonedUploads::filePath());
        OperationManager::instance()->clearErrors();
    }

    void cleanup()
    {
        AbandonedUploads::waitForAborts();
        NRQ::Cloud::Api::ClientCurl::Terminate = false;
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(2000);
    }

    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        // What the thread's last records set off ends before the process does.
        AbandonedUploads::waitForAborts();
    }

    void storedPartsAreToldAsTheyAre_data()
    {
        QTest::addColumn<QString>("upload");
        QTest::newRow("Google: the abort sends nothing") << "google";
        QTest::newRow("Swift: the older segment layout") << "swift older layout";
        QTest::newRow("Swift: an upload in its own folder") << "swift own folder";
    }

    void storedPartsAreToldAsTheyAre()
    {
        QFETCH(QString, upload);
        const QString name = QStringLiteral("case%1.big").arg(++m_case);
        const QString key = QLatin1Char('/') + name;
        QString cloudId = SwiftId;
        QString uploadId;
        // Where its parts are at the peer.
        QString partsFolder;
        if (upload == QLatin1String("google")) {
            cloudId = GoogleId;
            uploadId = QStringLiteral("http://127.0.0.1:1/upload?upload_id=session");
        } else if (upload == QLatin1String("swift older layout")) {
            // An earlier version's id (a random uuid) and its segment beside those of the
            // object's other uploads.
            uploadId = QUuid::createUuid().toString();
            partsFolder = QStringLiteral("~segments/%1/").arg(name);
            try {
                m_connection->upload(m_container, QLatin1Char('/') + partsFolder + name + QStringLiteral("_1"), {},
                                     QByteArray(1024, 'a'), QUuid());
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
        } else {
            try {
                uploadId = QString::fromUtf8(m_connection->beginMultipartUpload(m_container, key, {}));
                QVERIFY(!m_connection
                             ->uploadMultipart(m_container, key, uploadId.toUtf8(), 1, QByteArray(1024, 'a'), QUuid())
                             .isEmpty());
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
            partsFolder = QStringLiteral("~segments/%1/").arg(name);
        }
        if (!partsFolder.isEmpty())
            QVERIFY2(!segmentsIn(partsFolder).isEmpty(), "the upload's segment is not at the peer");
        const QJsonObject record = abortRecord(cloudId, m_container + key, uploadId);
        const QJsonObject failed = failureRecord(record);
        AbandonedUploads::abortLater(record, failed);
        const QString id = failed.value(EventRecord::Id).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!toldOf(id).isEmpty(), 60000);
        const QString told = toldOf(id);

        if (upload == QLatin1String("google")) {
            QVERIFY2(!told.contains(QStringLiteral("removed from the storage"))
                         && told.contains(QStringLiteral("where an abort removes nothing"))
                         && told.contains(QStringLiteral("7 days after it was begun")),
                     qPrintable(told));
            // A later start could do no better.
            QCOMPARE(keptAborts(), QJsonArray());
        } else if (upload == QLatin1String("swift older layout")) {
            QVERIFY2(!told.contains(QStringLiteral("with the parts it stored"))
                         && told.contains(QStringLiteral("Parts that an earlier version stored")),
                     qPrintable(told));
            QCOMPARE(segmentsIn(partsFolder).size(), 1);
        } else {
            QVERIFY2(told.contains(QStringLiteral("was removed from the storage with the parts it stored")),
                     qPrintable(told));
        }
        QVERIFY2(told.contains(m_container + key + QStringLiteral(" (upload id ") + uploadId), qPrintable(told));
        AbandonedUploads::waitForAborts();
        {
            NrqTest::ThreadHold held(OperationManager::instance());
            QVERIFY2(held.entered(), "the operation thread ran no call posted to it");
        }
        // Only the upload's own failure counts.
        QCOMPARE(OperationManager::instance()->errors().size(), 1);
    }

    // Every attempt's connection is closed as it is accepted: the attempts of one series are
    // the retries of the configuration, whatever the abort asks first.
    void oneSeriesAtARefusingStorage_data()
    {
        QTest::addColumn<QString>("cloudId");
        QTest::newRow("the container's region is known") << RefusingId;
        QTest::newRow("the container's region is to be found") << RefusingNoRegionId;
    }

    void oneSeriesAtARefusingStorage()
    {
        QFETCH(QString, cloudId);
        // Three attempts to a series.
        NRQ::Core::GlobalConfig::instance().setRetryCount(3);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
        const int before = m_refusing.connections();
        AbandonedUploads::abortLater(
            {abortRecord(cloudId, QStringLiteral("bucket/series.big"), QStringLiteral("series-upload-id"))});
        QTRY_COMPARE_WITH_TIMEOUT(OperationManager::instance()->errors().size(), 1, 120000);
        AbandonedUploads::waitForAborts();
        QCOMPARE(m_refusing.connections() - before, 3);
        const QString message = OperationManager::instance()->errors().first().value(EventRecord::Message).toString();
        QVERIFY2(message.contains(QStringLiteral("series-upload-id"))
                     && message.contains(QStringLiteral("tried again at the next start")),
                 qPrintable(message));
    }

    // The close of the window stops every transfer while the abort waits between two refused
    // attempts.
    void refusalBeforeTheEndIsTold()
    {
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(3000);
        const int before = m_refusing.connections();
        const QJsonObject record =
            abortRecord(RefusingId, QStringLiteral("bucket/closed.big"), QStringLiteral("closed-upload-id"));
        const QJsonObject failed = failureRecord(record);
        AbandonedUploads::abortLater(record, failed);
        QVERIFY(QTest::qWaitFor([&] { return m_refusing.connections() - before >= 2; }, 60000));
        NRQ::Cloud::Api::ClientCurl::Terminate = true;
        AbandonedUploads::waitForAborts();
        NRQ::Cloud::Api::ClientCurl::Terminate = false;

        const QString id = failed.value(EventRecord::Id).toString();
        QTRY_VERIFY_WITH_TIMEOUT(!toldOf(id).isEmpty(), 60000);
        const QString told = toldOf(id);
        const QString stays = QStringLiteral("stays at the storage: ");
        const int from = told.indexOf(stays);
        const int to = told.indexOf(QStringLiteral(". It is tried again at the next start."));
        QVERIFY2(from >= 0 && to > from + stays.size() && !told.contains(QStringLiteral("program ended"))
                     && !told.contains(QStringLiteral("terminated")),
                 qPrintable(told));
        // The cause is what the refused attempts met, as the log has it.
        const QString cause = told.mid(from + stays.size(), to - from - stays.size());
        QVERIFY2(!NrqTest::LogCapture::matching(cause).isEmpty(), qPrintable(cause));
        // Kept for the next start, and counted as this run's failure.
        QCOMPARE(keptAborts().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(OperationManager::instance()->errors().size(), 2, 60000);
    }

private:
    // The segments at the peer under the folder (relative to the container).
    QStringList segmentsIn(const QString& folder) const
    {
        QStringList names;
        QString marker;
        try {
            for (const QJsonValue& value :
                 m_connection->listing(m_container, QLatin1Char('/') + folder, marker, QString(), 1000).array()) {
                const QString name = NRQ::Cloud::Api::ListingObject(value.toObject()).name();
                if (!name.endsWith(QStringLiteral(".metadata")))
                    names.append(name);
            }
        } catch (const std::exception& e) {
            names.append(QStringLiteral("listing failed: ") + QString::fromUtf8(e.what()));
        }
        return names;
    }

    NrqTestPeers::S3Peer m_s3;
    NrqTest::FaultRelay m_refusing;
    QVariantMap m_swift;
    QString m_container;
    std::unique_ptr<NRQ::Cloud::Api::IConnection> m_connection;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(ProviderAbortsTest)
#include "tst_provideraborts.moc"
