// Single-request transfers of the Google connection: metadata headers both ways, upload
// records, whole and ranged downloads, deletion.

#include "googlefixture.h"

#include "Foundation/Records/cloudfilemetadata.h"

#include <QBuffer>

using namespace NrqTest;
using NRQ::Cloud::Api::CloudFileMetaData;
using NRQ::Cloud::Api::CloudGoogleStoragePrivate;

namespace {

const QString Bucket = QString::fromLatin1(GoogleFixture::Bucket);

QJsonObject entry(const QString& name)
{
    return {{QStringLiteral("Name"), name}};
}

} // namespace

class TestGoogleTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }

    void metadataHeaders_data()
    {
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<CloudGoogleStoragePrivate::Headers>("headers");
        QTest::newRow("size and permissions")
            << QVariantMap{{CloudFileMetaData::RealSize, 1048576}, {CloudFileMetaData::FilePermissions, 420},
                           {QStringLiteral("own key"), QStringLiteral("ignored")}}
            << CloudGoogleStoragePrivate::Headers{{"x-goog-meta-nr-realsize", "1048576"},
                                                  {"x-goog-meta-nr-unix-permissons", "420"}};
        QTest::newRow("type, encoding, encryption")
            << QVariantMap{{CloudFileMetaData::ContentType, QStringLiteral("text/plain")},
                           {CloudFileMetaData::ContentEncoding, QStringLiteral("gzip")},
                           {CloudFileMetaData::EncryptionHeader, QStringLiteral("2;5;AES;32;AAEC;1")}}
            << CloudGoogleStoragePrivate::Headers{{"Content-Type", "text/plain"},
                                                  {"Content-Encoding", "gzip"},
                                                  {"x-goog-meta-nr-encryptioninfo", "2;5;AES;32;AAEC;1"}};
        QTest::newRow("nothing") << QVariantMap() << CloudGoogleStoragePrivate::Headers();
    }

    void metadataHeaders()
    {
        QFETCH(QVariantMap, metadata);
        QFETCH(CloudGoogleStoragePrivate::Headers, headers);
        CloudGoogleStoragePrivate part;
        QCOMPARE(part.header(metadata), headers);
    }

    void metadataFromReply()
    {
        CloudGoogleStoragePrivate part;
        const QVariantMap metadata = part.metaDataFromHeader({{"content-encoding", "gzip"},
                                                              {"x-goog-meta-nr-realsize", "77"},
                                                              {"x-goog-meta-nr-unix-permissons", "420"},
                                                              {"x-goog-meta-nr-encryptioninfo", "info"},
                                                              {"content-type", "text/plain"},
                                                              {"etag", "\"e\""}});
        QCOMPARE(metadata, (QVariantMap{{CloudFileMetaData::ContentEncoding, QStringLiteral("gzip")},
                                        {CloudFileMetaData::RealSize, QStringLiteral("77")},
                                        {CloudFileMetaData::FilePermissions, QStringLiteral("420")},
                                        {CloudFileMetaData::EncryptionHeader, QStringLiteral("info")},
                                        {QStringLiteral("content-type"), QStringLiteral("text/plain")},
                                        {QStringLiteral("etag"), QStringLiteral("\"e\"")}}));
    }

    void uploadRecord_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/dir/a.txt";
        // Names that a round trip through URL parsing would change.
        QTest::newRow("escapes and marks") << "/100% %41 #1 ?.txt";
    }

    void uploadRecord()
    {
        QFETCH(QString, path);
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const QJsonObject record = connection->upload(
            Bucket, path, {{CloudFileMetaData::ContentType, QStringLiteral("text/plain")}}, "12345", QUuid());
        QCOMPARE(record.value("Name").toString(), path);
        QCOMPARE(record.value("Size").toDouble(), 5.0);
        QCOMPARE(record.value("Etag").toString(), QStringLiteral("\"827ccb0eea8a706c4c34a16891f84e7b\""));
        const GoogleFakeService::Object stored = fixture.service.object(GoogleFixture::Bucket, path.mid(1).toUtf8());
        QCOMPARE(stored.data, QByteArray("12345"));
        QCOMPARE(stored.contentType, QByteArray("text/plain"));
    }

    void uploadReplyWithoutEtag()
    {
        GoogleFixture fixture;
        fixture.service.inject("put", ScriptedReply(200));
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const QJsonObject record = connection->upload(Bucket, QStringLiteral("/a"), {}, "abc", QUuid());
        QCOMPARE(record.value("Etag").toString(), QString());
        QCOMPARE(record.value("Size").toDouble(), 3.0);
    }

    void uploadFromDeviceSendsTheSizeGiven()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        QSharedPointer<QBuffer> device(new QBuffer);
        device->setData("0123456789");
        device->open(QIODevice::ReadOnly);
        device->seek(2);
        const QJsonObject record = connection->upload(Bucket, QStringLiteral("/d"), {}, device, 4, QUuid());
        QCOMPARE(record.value("Size").toDouble(), 4.0);
        QCOMPARE(fixture.service.object(GoogleFixture::Bucket, "d").data, QByteArray("2345"));
    }

    void rangedDownload()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const QByteArray data = pattern();
        connection->upload(Bucket, QStringLiteral("/r"), {{CloudFileMetaData::RealSize, 7}}, data, QUuid());
        QVariantMap metadata{{QStringLiteral("stale"), 1}};
        QCOMPARE(connection->download(Bucket, QStringLiteral("/r"), 100, 99, metadata, QUuid()), data.mid(100, 100));
        const RecordedRequest sent = fixture.service.calls("get").value(0).request;
        QCOMPARE(sent.header("Range"), QByteArray("bytes=100-199"));
        QCOMPARE(sent.header("Accept-Encoding"), QByteArray("gzip"));
        QVERIFY(!metadata.contains(QStringLiteral("stale")));
        QCOMPARE(metadata.value(CloudFileMetaData::RealSize).toString(), QStringLiteral("7"));
    }

    void negativeRangeIsRefused()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QVariantMap metadata;
        QCOMPARE(thrownBy([&] { connection->download(Bucket, QStringLiteral("/r"), -1, 5, metadata, QUuid()); }).cls,
                 QStringLiteral("Exception::InvalidArgument"));
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void downloadIntoUnwritableDevice_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::newRow("whole") << false;
        QTest::newRow("range") << true;
    }

    void downloadIntoUnwritableDevice()
    {
        QFETCH(bool, ranged);
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        connection->upload(Bucket, QStringLiteral("/w"), {}, "content", QUuid());
        fixture.service.clearCalls();

        QBuffer readOnly;
        readOnly.open(QIODevice::ReadOnly);
        QVariantMap metadata{{QStringLiteral("kept"), 1}};
        const Thrown thrown = thrownBy([&] {
            if (ranged)
                connection->download(Bucket, QStringLiteral("/w"), 0, 3, readOnly, metadata, QUuid());
            else
                connection->download(Bucket, QStringLiteral("/w"), readOnly, metadata, QUuid());
        });
        // Reported as a failure, never as a download that wrote nothing.
        QCOMPARE(thrown.cls, QStringLiteral("Exception::DataWritingError"));
        QCOMPARE(fixture.service.count("get"), 0);
        QCOMPARE(metadata, (QVariantMap{{QStringLiteral("kept"), 1}}));
    }

    void failedDownloadLeavesMetadata()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVariantMap metadata{{QStringLiteral("kept"), 1}};
        const Thrown thrown = thrownBy([&] { connection->download(Bucket, QStringLiteral("/none"), out, metadata, QUuid()); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::NoContent"));
        QCOMPARE(thrown.code, 404);
        QCOMPARE(metadata, (QVariantMap{{QStringLiteral("kept"), 1}}));
        QCOMPARE(out.data(), QByteArray());
    }

    void deletion()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        connection->upload(Bucket, QStringLiteral("/docs/a.txt"), {}, "a", QUuid());
        QVERIFY(connection->delete_(Bucket, entry(QStringLiteral("docs/a.txt"))));
        QCOMPARE(fixture.service.calls("delete").value(0).request.target, QByteArray("/photos-bucket/docs/a.txt"));
        QVERIFY(!fixture.service.hasObject(GoogleFixture::Bucket, "docs/a.txt"));
        // Already gone counts as deleted.
        QVERIFY(connection->delete_(Bucket, entry(QStringLiteral("/docs/a.txt"))));
        fixture.service.inject("delete", GoogleFakeService::error(403, "AccessDenied"));
        QCOMPARE(thrownBy([&] { connection->delete_(Bucket, entry(QStringLiteral("/x"))); }).cls,
                 QStringLiteral("Exception::AccessDenied"));
    }

    void noBatchDeletion()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QCOMPARE(thrownBy([&] { connection->delete_(Bucket, QJsonArray()); }).cls,
                 QStringLiteral("Exception::UnsupportedOperation"));
        QCOMPARE(thrownBy([&] { connection->delete_(Bucket, QJsonArray{entry(QStringLiteral("/x"))}); }).cls,
                 QStringLiteral("Exception::UnsupportedOperation"));
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

private:
    static QByteArray pattern()
    {
        QByteArray data(1000, Qt::Uninitialized);
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
        return data;
    }
};

QTEST_GUILESS_MAIN(TestGoogleTransfer)
#include "tst_googletransfer.moc"
