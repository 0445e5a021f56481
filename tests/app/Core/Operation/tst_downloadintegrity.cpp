// test-peers: swift
//
// The download operation against Swift's s3api through a fault relay, with small parts so
// that an object of a few MiB is fetched in four ranges at once: connections cut in the
// middle of a range while the other ranges are being written (once, once for each range,
// every connection) still give the object byte for byte; a relay that lets no range
// complete fails naming the object and the cause and leaves the destination as it was; an
// object replaced at the storage (larger, smaller, of the same size) after the listing is
// downloaded whole as it now is, and one replaced between a range's cut and its retry fails
// saying that the object changed, the destination untouched. An object listed as one part
// comes in one request, however large it is now, and its resume reads the version its cut
// answer named.

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Streams/placementfile.h"
#include "Core/eventrecord.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "containertestsupport.h"
#include "faultrelay.h"
#include "peers.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Operation::RestoreFileOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;
namespace Config = NRQ::Cloud::Config;

namespace {

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * 1024;
// Four parts of a little more than 1 MiB each with four engine threads.
constexpr int Threads = 4;
constexpr qint64 ObjectSize = 4 * MiB + 4321;
// Listed as one part.
constexpr qint64 OnePart = 900 * KiB + 17;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// What the destination's folder holds, hidden files too: never a file made beside it.
QStringList folderEntries(const QString& destination)
{
    return QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden);
}

QVariantMap s3Account(const NrqTestPeers::S3Peer& peer, const QString& endpoint, const QString& bucket)
{
    return {{Config::CloudType, NRQ::Cloud::TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{5d0c7a1e-3b2f-4e8d-9c6a-7f1e2d3c4b5a}")},
            {Config::Endpoint, QStringLiteral("http://") + endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer.accessKey},
            {Config::S3::SecretKey, peer.secretKey},
            {Config::S3::Region, peer.region},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket},
            {QStringLiteral("Name"), QStringLiteral("swift account")}};
}

} // namespace

class DownloadIntegrityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_peer = peer;
        QVERIFY(m_folder.isValid());
        // The settings set the engine's thread count when they are first read: first them.
        NRQ::Skovel::Core::Settings::SettingsManager::instance();
        NRQ::Cloud::OperationManager::setThreadCount(Threads);
        RestoreFileOperation::setSmallestPart(MiB);
        QCOMPARE(RestoreFileOperation::planParts(quint64(ObjectSize), Threads).size(), Threads);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(50);
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-integrity"));
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(direct()));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
    }

    void init() { QVERIFY(m_relay.start(m_peer.port)); }

    void cleanup()
    {
        m_relay.releaseHold();
        m_relay.stop();
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    void cleanupTestCase()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    }

    void cutsWhileOtherRangesAreWrittenLeaveTheObjectWhole_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cutAfter");
        // Connections cut once their replies reach cutAfter bytes: -1 every one.
        QTest::addColumn<int>("connections");
        QTest::newRow("one connection cut after 200 KiB") << ObjectSize << 200 * KiB << 1;
        QTest::newRow("each range's connection cut once after 300 KiB") << ObjectSize << 300 * KiB << Threads;
        // Every attempt ends after 300 KiB: each range is resumed from its first missing byte.
        QTest::newRow("every connection cut after 300 KiB") << ObjectSize << 300 * KiB << -1;
        // An object of one part comes in one request, resumed from the version its answer named.
        QTest::newRow("one part, its connection cut once after 200 KiB") << OnePart << 200 * KiB << 1;
        QTest::newRow("one part, every connection cut after 300 KiB") << OnePart << 300 * KiB << -1;
    }

    void cutsWhileOtherRangesAreWrittenLeaveTheObjectWhole()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, cutAfter);
        QFETCH(int, connections);
        const QByteArray content = NrqStreamTest::randomData(int(size), quint32(cutAfter) + uint(connections) + uint(size));
        const QString key = QStringLiteral("/cut-%1-%2-%3.bin").arg(cutAfter).arg(connections).arg(size);
        QVERIFY(store(key, content));
        const QString destination =
            m_folder.path() + QStringLiteral("/cut-%1-%2-%3/file.bin").arg(cutAfter).arg(connections).arg(size);
        QVERIFY(writeFile(destination, "old content"));
        m_relay.cutEachAfter(cutAfter, NrqTest::FaultRelay::ToClient, connections);

        const QJsonObject record = download(key, destination, content.size());
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        QCOMPARE(NRQ::Cloud::OperationManager::instance().threadCount(), Threads);
        if (connections > 0)
            QCOMPARE(m_relay.cuts(), connections);
        else
            QVERIFY2(m_relay.cuts() >= (size == OnePart ? 3 : Threads), qPrintable(QString::number(m_relay.cuts())));
        const QByteArray got = fileBytes(destination);
        QCOMPARE(got.size(), content.size());
        QVERIFY(got == content);
        QCOMPARE(folderEntries(destination), QStringList{QStringLiteral("file.bin")});
    }

    void noRangeCompletesLeavesTheDestination_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("over an old file") << true;
        QTest::newRow("new file") << false;
    }

    void noRangeCompletesLeavesTheDestination()
    {
        QFETCH(bool, existing);
        const QByteArray content = NrqStreamTest::randomData(int(ObjectSize), existing ? 41 : 42);
        const QString key = QStringLiteral("/never-%1.bin").arg(existing);
        QVERIFY(store(key, content));
        const QString destination = m_folder.path() + QStringLiteral("/never-%1/file.bin").arg(existing);
        if (existing)
            QVERIFY(writeFile(destination, "old content"));
        else
            QVERIFY(QDir().mkpath(QFileInfo(destination).path()));
        // Each attempt gets 64 KiB of a range, and a range has two attempts.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        m_relay.cutEachAfter(64 * KiB, NrqTest::FaultRelay::ToClient, -1);

        const QJsonObject record = download(key, destination, content.size());
        const QString message = record.value(EventRecord::Message).toString();
        qInfo("%s", qPrintable(message));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(record.value(EventRecord::Code).toInt() != 0);
        // The object and why: the connection's end as the transfer saw it.
        QVERIFY2(message.contains(key), qPrintable(message));
        QVERIFY2(message.size() > key.size() + 10, qPrintable(message));
        QVERIFY2(!message.contains(QStringLiteral("Unknown")), qPrintable(message));
        if (existing) {
            QCOMPARE(fileBytes(destination), QByteArray("old content"));
            QCOMPARE(folderEntries(destination), QStringList{QStringLiteral("file.bin")});
        } else {
            QCOMPARE(folderEntries(destination), QStringList());
        }
    }

    void replacedObjectIsOneVersionWholeOrFails_data()
    {
        QTest::addColumn<qint64>("listedSize");
        QTest::addColumn<bool>("betweenCutAndRetry");
        QTest::addColumn<qint64>("newSize");
        // Attempts of one request: with one, the cut request's rest is asked for anew.
        QTest::addColumn<uint>("attempts");
        QTest::addColumn<bool>("changed");
        QTest::newRow("larger, after the listing") << ObjectSize << false << ObjectSize + 3 * MiB / 2 << 5u << false;
        QTest::newRow("smaller, after the listing") << ObjectSize << false << ObjectSize - 3 * MiB / 2 << 5u << false;
        QTest::newRow("same size, after the listing") << ObjectSize << false << ObjectSize << 5u << false;
        QTest::newRow("larger, between a cut and its retry") << ObjectSize << true << ObjectSize + 3 * MiB / 2 << 5u
                                                             << true;
        QTest::newRow("smaller, between a cut and its retry") << ObjectSize << true << ObjectSize - 3 * MiB / 2 << 5u
                                                              << true;
        QTest::newRow("same size, between a cut and its retry") << ObjectSize << true << ObjectSize << 5u << true;
        QTest::newRow("one part, larger, after the listing") << OnePart << false << ObjectSize << 5u << false;
        QTest::newRow("one part, smaller, after the listing") << OnePart << false << OnePart / 2 << 5u << false;
        // The request's next attempt reads the whole object again: the new one, whole.
        QTest::newRow("one part, larger, between a cut and the request's next attempt")
            << OnePart << true << ObjectSize << 5u << false;
        QTest::newRow("one part, same size, between a cut and the rest asked for")
            << OnePart << true << OnePart << 1u << true;
    }

    void replacedObjectIsOneVersionWholeOrFails()
    {
        QFETCH(qint64, listedSize);
        QFETCH(bool, betweenCutAndRetry);
        QFETCH(qint64, newSize);
        QFETCH(uint, attempts);
        QFETCH(bool, changed);
        const QByteArray listed = NrqStreamTest::randomData(int(listedSize), quint32(newSize) + 1);
        const QByteArray replacement = NrqStreamTest::randomData(int(newSize), quint32(newSize) + 2);
        const QString name = QStringLiteral("replaced-%1-%2-%3-%4").arg(listedSize).arg(betweenCutAndRetry).arg(newSize).arg(attempts);
        const QString key = QLatin1Char('/') + name + QStringLiteral(".bin");
        QVERIFY(store(key, listed));
        const QString destination = m_folder.path() + QLatin1Char('/') + name + QStringLiteral("/file.bin");
        QVERIFY(writeFile(destination, "old content"));
        NRQ::Core::GlobalConfig::instance().setRetryCount(attempts);

        QJsonObject record;
        if (!betweenCutAndRetry) {
            // The pane listed the first object; the storage holds the second when the download starts.
            QVERIFY(store(key, replacement));
            record = download(key, destination, listed.size());
        } else {
            // A connection is cut; the next request waits at the relay while the object is replaced.
            m_relay.cutOnceThenHold(300 * KiB);
            auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), key, destination, listed.size(),
                                                       QJsonObject{{"Name", key}});
            operation->setGlobalId(QUuid::createUuid());
            QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
            operation->startOperation();
            QVERIFY2(QTest::qWaitFor([&] { return m_relay.holdReached(); }, 120000),
                     qPrintable(QStringLiteral("cuts: %1").arg(m_relay.cuts())));
            QCOMPARE(m_relay.cuts(), 1);
            QVERIFY(store(key, replacement));
            m_relay.releaseHold();
            QVERIFY(!events.isEmpty() || events.wait(120000));
            record = events.first().first().toJsonObject();
        }
        const QString message = record.value(EventRecord::Message).toString();
        if (changed) {
            qInfo("%s", qPrintable(message));
            // The rest reads only the version the download began with: no file of two objects.
            QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusError,
                     QJsonDocument(record).toJson().constData());
            QVERIFY2(message.contains(key) && message.contains(QStringLiteral("changed at the storage")),
                     qPrintable(message));
            QCOMPARE(fileBytes(destination), QByteArray("old content"));
        } else {
            QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                     QJsonDocument(record).toJson().constData());
            const QByteArray got = fileBytes(destination);
            QCOMPARE(got.size(), replacement.size());
            QVERIFY(got == replacement);
        }
        QCOMPARE(folderEntries(destination), QStringList{QStringLiteral("file.bin")});
    }

private:
    // Through the relay, as the application reaches the storage.
    QVariantMap account() const { return s3Account(m_peer, m_relay.endpoint(), m_bucket); }
    // Straight to the peer: the test's own writes never meet the relay's faults.
    QVariantMap direct() const { return s3Account(m_peer, m_peer.endpoint, m_bucket); }

    bool store(const QString& key, const QByteArray& content)
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(direct()));
        return connection && !connection->upload(m_bucket, key, QVariantMap(), content, QUuid()).isEmpty();
    }

    // Runs one download with the listed size and waits for the record its end sends.
    QJsonObject download(const QString& key, const QString& destination, qint64 listedSize)
    {
        auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), key, destination, listedSize,
                                                   QJsonObject{{"Name", key}});
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
        operation->startOperation();
        if (events.isEmpty() && !events.wait(180000))
            return QJsonObject();
        return events.first().first().toJsonObject();
    }

    NrqTestPeers::S3Peer m_peer;
    QString m_bucket;
    QTemporaryDir m_folder;
    NrqTest::FaultRelay m_relay;
};

SKOVEL_TEST_MAIN(DownloadIntegrityTest)
#include "tst_downloadintegrity.moc"
