// B2 buckets, file listing, single uploads and downloads: what each call sends, what it
// reads back, and the bodies a B2 upload must not take (one-way or short streams).

#include "b2fixture.h"

#include "B2/b2records.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Records/objectversion.h"

#include <QBuffer>
#include <QCryptographicHash>

using namespace NRQ::Cloud::Api;
using NrqTest::B2Fixture;
using NrqTest::B2FakeServer;
using NrqTest::B2Log;
using NrqTest::thrownBy;

namespace {

// Byte i is (i * 7 + 3) modulo 256: 3, 10, 17 and so on, with 255 at i = 36 followed by 6. As 7 is
// odd, no value repeats within 256 bytes, so a slice taken at a wrong offset cannot pass for the
// right one.
QByteArray pattern(int size)
{
    // The buffer starts with undefined content, which is fine only because the loop writes every
    // byte.
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return data;
}

// Gives lower-case hex, the form compared with both the X-Bz-Content-Sha1 header and the stored
// Etag.
QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// A device that can only be read forward.
class OneWay : public QBuffer
{
public:
    explicit OneWay(const QByteArray& data)
    {
        // The data must be set before opening, as QBuffer ignores setData() on an open device.
        setData(data);
        open(QIODevice::ReadOnly);
    }
    // This is the only difference from a plain buffer. The digest travels in a header ahead of the
    // body, so a body read once to hash it could not be read again from such a device.
    bool isSequential() const override { return true; }
};

} // namespace

// Every test runs a client against its own fake server and then looks at both ends: the request as
// the server recorded it, and the record, bytes, metadata or exception the caller got. Many tests
// upload first to have something to list or download, so a broken upload shows up in those as
// well.
class TestB2Transfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    void containersKeepOrderAndSkipSnapshots()
    {
        B2Fixture fixture;
        const QString second = fixture.server.addBucket("second-bucket", "allPublic");
        fixture.server.addBucket("snap-bucket", "snapshot");
        // A bucket type the client does not know must still be listed; only snapshots are left
        // out.
        const QString third = fixture.server.addBucket("third-bucket", "someFutureType");
        const auto b2 = fixture.connect();
        const QJsonArray buckets = b2->containers().array();
        // Comparing the whole array as text fixes the order of the buckets, the "name|id" form of
        // each Name, and that no other member is present.
        QCOMPARE(QJsonDocument(buckets).toJson(QJsonDocument::Compact),
                 QJsonDocument(QJsonArray{QJsonObject{{"Name", fixture.container()}},
                                          QJsonObject{{"Name", "second-bucket|" + second}},
                                          QJsonObject{{"Name", "third-bucket|" + third}}})
                     .toJson(QJsonDocument::Compact));
        QCOMPARE(B2Log::matching("B2 Buckets, skipped bucket: snap-bucket it's \"snapshot\"").size(), 1);
        // No bucket type is asked for, so the service returns the snapshot bucket as well and
        // leaving it out is the client's work.
        QCOMPARE(fixture.server.requests("b2_list_buckets").first().json().keys(), QStringList{"accountId"});
    }

    // The outcome is the returned value as "true" or "false", or the class of the exception
    // thrown; sent is the number of b2_create_bucket requests expected.
    void createContainers_data()
    {
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("sent");
        QTest::newRow("private") << QJsonObject{{"Name", "made-bucket"}, {"AccessType", "allPrivate"}} << "true" << 1;
        QTest::newRow("no AccessType") << QJsonObject{{"Name", "made-bucket"}} << "false" << 0;
        QTest::newRow("no Name") << QJsonObject{{"AccessType", "allPublic"}} << "false" << 0;
        // The client does not judge the type itself: "weird" reaches the service, and the refusal
        // comes back as an exception.
        QTest::newRow("type passed unchanged") << QJsonObject{{"Name", "made-bucket"}, {"AccessType", "weird"}}
                                               << "Exception::BadRequest" << 1;
        // The name breaks two B2 rules: it is shorter than six characters and begins with the
        // reserved "b2-".
        QTest::newRow("invalid name") << QJsonObject{{"Name", "b2-x"}, {"AccessType", "allPrivate"}}
                                      << "Exception::InvalidContainerName" << 1;
        // This is the bucket the fixture already has.
        QTest::newRow("name in use") << QJsonObject{{"Name", B2Fixture::Bucket}, {"AccessType", "allPrivate"}}
                                     << "Exception::Operation" << 1;
    }

    void createContainers()
    {
        QFETCH(QJsonObject, params);
        QFETCH(QString, outcome);
        QFETCH(int, sent);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        bool created = false;
        const NrqTest::Thrown thrown = thrownBy([&] { created = b2->createContainers(params); });
        // Folds both results into one string. If the call throws, created is still false, so the
        // exception class has to be looked at first.
        QCOMPARE(thrown.cls == "none" ? QString(created ? "true" : "false") : thrown.cls, outcome);
        const auto requests = fixture.server.requests("b2_create_bucket");
        // The rows that end in an exception also expect one request, so a refused creation must
        // not be repeated.
        QCOMPARE(requests.size(), sent);
        if (sent) {
            QCOMPARE(requests.first().json().value("bucketType"), params.value("AccessType"));
            QCOMPARE(requests.first().json().value("accountId").toString(), QStringLiteral("acct-K001"));
        }
        if (outcome == "true")
            QVERIFY(fixture.server.bucketNames().contains("made-bucket"));
        // Without complete parameters nothing is sent, not even the authorization.
        if (!sent)
            QVERIFY(fixture.server.requests().isEmpty());
    }

    // The body column lists the members as key=value in alphabetical order, the order in which
    // QJsonObject iterates. The bucket id stands there without its value, which a data row cannot
    // know.
    void listingBody_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("body");
        // Empty prefix, marker and delimiter are left out of the request altogether, not sent as
        // empty strings.
        QTest::newRow("only bucket and count") << "" << "" << "" << 100 << QByteArray("bucketId,maxFileCount=100");
        QTest::newRow("one leading slash dropped") << "/photos/2017/" << "" << "/" << 50
                                                   << QByteArray("bucketId,delimiter=/,maxFileCount=50,prefix=photos/2017/");
        // B2 names may begin with a slash themselves, so only the first one is taken as the path's
        // own: "//a" asks for "/a". The marker goes out untouched.
        QTest::newRow("second slash kept") << "//a" << "m/x" << "" << 1
                                           << QByteArray("bucketId,maxFileCount=1,prefix=/a,startFileName=m/x");
    }

    void listingBody()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, marker);
        QFETCH(QString, delimiter);
        QFETCH(int, count);
        QFETCH(QByteArray, body);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // listing() writes the next marker into this argument, so it gets a variable of its own.
        QString page = marker;
        b2->listing(fixture.container(), prefix, page, delimiter, ushort(count));
        const QJsonObject sent = fixture.server.requests("b2_list_file_names").first().json();
        QStringList members;
        for (auto it = sent.begin(); it != sent.end(); ++it)
            members << (it.key() == "bucketId" ? it.key()
                                               : it.key() + QLatin1Char('=') + it.value().toVariant().toString());
        QCOMPARE(members.join(QLatin1Char(',')).toUtf8(), body);
        QCOMPARE(sent.value("bucketId").toString(), fixture.bucketId);
    }

    // With the delimiter "/" the four files make three entries: p/a.txt, the folder p/sub/
    // standing for both files below it, and p/z.txt. Pages of two therefore split after the
    // folder.
    void listingPagesAndRecords()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        // Each file holds its own path as content, so the size and digest expected below follow
        // from the name: "/p/a.txt" is 8 bytes.
        for (const char* name : {"/p/a.txt", "/p/sub/b.txt", "/p/sub/c.txt", "/p/z.txt"})
            b2->upload(container, QString::fromLatin1(name), QVariantMap(), QByteArray(name), QUuid());

        QString marker;
        const QJsonArray first = b2->listing(container, "/p/", marker, "/", 2).array();
        QCOMPARE(first.size(), 2);
        // The marker is the first name of the next page, not the last one of this page, so passing
        // it back neither skips nor repeats an entry.
        QCOMPARE(marker, QStringLiteral("p/z.txt"));
        const ListingObject file(first.at(0).toObject());
        // Names come back without the leading slash they were uploaded with.
        QCOMPARE(file.name(), QStringLiteral("p/a.txt"));
        QCOMPARE(file.size(), quint64(8));
        QCOMPARE(file.eTag(), sha1("/p/a.txt"));
        QVERIFY(!file.isFolder());
        QVERIFY(!file.fileId().isEmpty());
        QCOMPARE(file.lastModified().timeSpec(), Qt::UTC);
        // The time is set during the upload, so the check allows a minute either way.
        QVERIFY(qAbs(file.lastModified().secsTo(QDateTime::currentDateTimeUtc())) < 60);
        const ListingObject folder(first.at(1).toObject());
        QCOMPARE(folder.name(), QStringLiteral("p/sub/"));
        QVERIFY(folder.isFolder());
        // A folder is no stored object, so it has no size, digest or file id.
        QCOMPARE(folder.size(), quint64(0));
        QVERIFY(folder.eTag().isEmpty());
        QVERIFY(folder.fileId().isEmpty());

        const QJsonArray last = b2->listing(container, "/p/", marker, "/", 2).array();
        QCOMPARE(last.size(), 1);
        QVERIFY(marker.isEmpty());
        // Stricter than the line before: the last page must leave a null string, where "" would
        // also count as empty.
        QVERIFY(marker.isNull());
    }

    // The expected text is name|size|eTag|time|folder|fileId, with 1 for a folder and an empty
    // field where the file object gives no value.
    void recordFromAFileObject_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<QString>("expected");
        // Timestamps are milliseconds since 1970 in UTC: 86400000 is exactly one day, hence 2
        // January.
        QTest::newRow("one day") << QJsonObject{{"fileName", "a"}, {"uploadTimestamp", 86400000.0}, {"contentLength", 5}}
                                 << "a|5||1970-01-02T00:00:00Z|0|";
        QTest::newRow("zero time") << QJsonObject{{"fileName", "a"}, {"uploadTimestamp", 0}}
                                   << "a|0||1970-01-01T00:00:00Z|0|";
        // The value is beyond 32 bits. Its last 123 ms do not show because Qt::ISODate prints
        // whole seconds.
        QTest::newRow("present day") << QJsonObject{{"fileName", "a"}, {"uploadTimestamp", 1700000000123.0}}
                                     << "a|0||2023-11-14T22:13:20Z|0|";
        // A null file id reads as empty, and a missing timestamp reads as the start of 1970.
        QTest::newRow("folder") << QJsonObject{{"fileName", "photos/"}, {"action", "folder"}, {"fileId", QJsonValue()}}
                                << "photos/|0||1970-01-01T00:00:00Z|1|";
        // An empty object gives a record of defaults and no exception.
        QTest::newRow("not an object") << QJsonObject() << "|0||1970-01-01T00:00:00Z|0|";
        // The length is above 4294967295, so a size kept in 32 bits anywhere on the way would fail
        // here. A JSON double holds it exactly.
        QTest::newRow("file") << QJsonObject{{"fileName", "d/x"}, {"contentSha1", "abc"}, {"action", "upload"},
                                             {"fileId", "4_z1"}, {"contentLength", 12345678901.0}}
                              << "d/x|12345678901|abc|1970-01-01T00:00:00Z|0|4_z1";
    }

    void recordFromAFileObject()
    {
        QFETCH(QJsonObject, file);
        QFETCH(QString, expected);
        const ListingObjectBackBlaze record(file);
        const QString got = QStringList{record.name(), QString::number(record.size()), QString::fromUtf8(record.eTag()),
                                        record.lastModified().toUTC().toString(Qt::ISODate),
                                        QString::number(record.isFolder()), QString::fromUtf8(record.fileId())}
                                .join(QLatin1Char('|'));
        QCOMPARE(got, expected);
    }

    void uploadHeaders_data()
    {
        using M = CloudFileMetaData;
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QStringList>("expected"); // header=value, "-header" for absent
        QTest::newRow("plain") << QVariantMap() << false
                               << QStringList{"Content-Type=application/octet-stream", "-X-Bz-Test-Mode",
                                              "-X-Bz-Info-unixperm"};
        // Known keys become X-Bz-Info headers, while the content type goes into the standard
        // header. ContentEncoding and the unknown key must not be sent at all. The permissions 420
        // are octal 0644, written in decimal.
        QTest::newRow("metadata") << QVariantMap{{M::FilePermissions, 420}, {M::RealSize, 1048576},
                                                 {M::EncryptionHeader, "2;10;AES;32;AAEC;1"}, {M::ContentEncoding, "gzip"},
                                                 {M::ContentType, "text/plain"}, {"Other", "x"}}
                                  << false
                                  << QStringList{"Content-Type=text/plain", "X-Bz-Info-unixperm=420",
                                                 "X-Bz-Info-realsize=1048576", "X-Bz-Info-encrinfo=2;10;AES;32;AAEC;1",
                                                 "-X-Bz-Info-ContentEncoding", "-Other"};
        QTest::newRow("test mode") << QVariantMap() << true << QStringList{"X-Bz-Test-Mode=fail_some_uploads"};
    }

    void uploadHeaders()
    {
        QFETCH(QVariantMap, metadata);
        QFETCH(bool, testMode);
        QFETCH(QStringList, expected);
        B2Fixture fixture;
        QVariantMap config = fixture.config();
        if (testMode)
            config.insert("TestMode", true);
        const auto b2 = fixture.connect(config);
        const QByteArray data("some bytes");
        const QJsonObject record = b2->upload(fixture.container(), "/docs/a b+c.txt", metadata, data, QUuid());

        const auto uploads = fixture.server.requests("b2_upload_file");
        // Test mode makes the service fail some uploads; they are repeated with a new address.
        QCOMPARE(uploads.size(), testMode ? 2 : 1);
        // In test mode the first request is the refused one, so the last is the upload that was
        // stored.
        const NrqTest::B2Request& sent = uploads.last();
        // The header carries the name percent-encoded, with the slashes between folders kept as
        // they are.
        QCOMPARE(sent.header("X-Bz-File-Name"), QByteArray("docs/a%20b%2Bc.txt"));
        QCOMPARE(sent.header("X-Bz-Content-Sha1"), sha1(data));
        QCOMPARE(sent.header("Content-Length"), QByteArray("10"));
        QCOMPARE(sent.body, data);
        QVERIFY(sent.header("Authorization").startsWith("upl_"));
        // An item splits at its first "=", so a value may contain more of them.
        for (const QString& item : expected) {
            if (item.startsWith('-'))
                QVERIFY2(!sent.hasHeader(item.mid(1).toUtf8()), qPrintable(item));
            else
                QCOMPARE(QString::fromUtf8(sent.header(item.section('=', 0, 0).toUtf8())), item.section('=', 1));
        }
        // The record returned to the caller holds the decoded name again, without the leading
        // slash.
        QCOMPARE(record.value("Name").toString(), QStringLiteral("docs/a b+c.txt"));
        QCOMPARE(record.value("Etag").toString(), QString::fromLatin1(sha1(data)));
        QCOMPARE(record.value("Size").toDouble(), 10.0);
        QVERIFY(!record.value("fileId").toString().isEmpty());
    }

    // An upload address with its token serves one upload after another, so the second file must
    // not cost another b2_get_upload_url call.
    void uploadsShareOneAddress()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        b2->upload(fixture.container(), "/1", QVariantMap(), QByteArray("1"), QUuid());
        b2->upload(fixture.container(), "/2", QVariantMap(), QByteArray("2"), QUuid());
        QCOMPARE(fixture.server.count("b2_get_upload_url"), 1);
        QCOMPARE(fixture.server.count("b2_upload_file"), 2);
    }

    void uploadBodies_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("oneWay");
        QTest::addColumn<QByteArray>("stored"); // null: refused before any request
        // QByteArray("") is empty but not null, so this row expects a stored file of zero bytes. A
        // null QByteArray() in this column means refusal.
        QTest::newRow("empty") << QByteArray() << 0 << 0 << false << QByteArray("");
        QTest::newRow("from the position") << QByteArray("headBODY") << 4 << 4 << false << QByteArray("BODY");
        // The digest covers exactly the bytes sent, not the rest of the device.
        QTest::newRow("device longer than the size") << QByteArray("BODYtail") << 0 << 4 << false << QByteArray("BODY");
        // Only three of the four announced bytes exist, so the Content-Length could not be kept.
        QTest::newRow("device shorter than the size") << QByteArray("BOD") << 0 << 4 << false << QByteArray();
        QTest::newRow("one-way device") << QByteArray("BODY") << 0 << 4 << true << QByteArray();
    }

    void uploadBodies()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, position);
        QFETCH(int, size);
        QFETCH(bool, oneWay);
        QFETCH(QByteArray, stored);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        QSharedPointer<QIODevice> device;
        if (oneWay) {
            // The shared pointer owns the device, which upload() receives as a shared pointer too.
            device.reset(new OneWay(content));
        } else {
            auto* buffer = new QBuffer;
            buffer->setData(content);
            buffer->open(QIODevice::ReadOnly);
            // Seeking has to follow open(), which puts the position back to 0.
            buffer->seek(position);
            device.reset(buffer);
        }
        const NrqTest::Thrown thrown =
            thrownBy([&] { b2->upload(fixture.container(), "/body.bin", QVariantMap(), device, size, QUuid()); });
        // isNull() and not isEmpty(), or the empty file would be taken for a refused one.
        if (stored.isNull()) {
            QCOMPARE(thrown.cls, QStringLiteral("Exception::InvalidData"));
            QCOMPARE(fixture.server.count("b2_upload_file"), 0);
            return;
        }
        QCOMPARE(thrown.cls, QStringLiteral("none"));
        const auto upload = fixture.server.requests("b2_upload_file").first();
        // The length sent is the size argument, not what the device holds: 4 for "BODYtail".
        QCOMPARE(upload.header("Content-Length"), QByteArray::number(size));
        QCOMPARE(upload.header("X-Bz-Content-Sha1"), sha1(stored));
        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "body.bin").first().data, stored);
    }

    void retriedUploadSendsTheSameBody()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // The scripted error answers the first upload only; the repeat reaches the fake server's
        // normal handling.
        fixture.server.inject("b2_upload_file", B2FakeServer::error(503, "service_unavailable", "busy"));
        auto buffer = QSharedPointer<QBuffer>::create();
        buffer->setData("xxBODY");
        buffer->open(QIODevice::ReadOnly);
        // The body starts at offset 2, so a repeat must return there. Going back to 0 would send
        // "xxBO", and not going back would find the device at its end.
        buffer->seek(2);
        b2->upload(fixture.container(), "/r.bin", QVariantMap(), buffer, 4, QUuid());
        const auto uploads = fixture.server.requests("b2_upload_file");
        QCOMPARE(uploads.size(), 2);
        QCOMPARE(uploads.at(1).body, QByteArray("BODY"));
        QCOMPARE(uploads.at(1).header("X-Bz-Content-Sha1"), sha1("BODY"));
        // B2 wants a new upload address after a 503, and the new address comes with its own token.
        QVERIFY(uploads.at(0).header("Authorization") != uploads.at(1).header("Authorization"));
    }

    void uploadReplyMustMatchTheBody()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // The name and the length of 4 both fit the upload, so the digest is the one value that
        // gives the wrong reply away.
        const QJsonObject lie{{"fileName", "x"}, {"contentSha1", QString::fromLatin1(sha1("other"))},
                              {"contentLength", 4}, {"fileId", "4_z9"}};
        fixture.server.inject("b2_upload_file",
                              NrqTest::ScriptedReply(200, QJsonDocument(lie).toJson(QJsonDocument::Compact)));
        QCOMPARE(thrownBy([&] { b2->upload(fixture.container(), "/x", QVariantMap(), QByteArray("BODY"), QUuid()); }).cls,
                 QStringLiteral("Exception::InvalidData"));
    }

    // The extent counts the bytes after the first one, so a range holds extent + 1 bytes: position
    // 100 with extent 49 asks for bytes=100-149, which is fifty bytes.
    void downloadRequests_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("extent"); // -1: whole file
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("range");
        QTest::newRow("whole") << "/a b/c.txt" << qint64(0) << qint64(-1) << QByteArray("/file/photos-bucket/a%20b/c.txt")
                               << QByteArray();
        // Extent 0 is a real range of one byte, which is why the whole file needs -1 as its mark.
        QTest::newRow("one byte") << "/a b/c.txt" << qint64(0) << qint64(0)
                                  << QByteArray("/file/photos-bucket/a%20b/c.txt") << QByteArray("bytes=0-0");
        QTest::newRow("fifty bytes") << "/a b/c.txt" << qint64(100) << qint64(49)
                                     << QByteArray("/file/photos-bucket/a%20b/c.txt") << QByteArray("bytes=100-149");
        // The name goes out as it is: no "." or ".." segment is resolved away.
        QTest::newRow("dot segments") << "/d/./x/../y.txt" << qint64(0) << qint64(-1)
                                      << QByteArray("/file/photos-bucket/d/./x/../y.txt") << QByteArray();
        QTest::newRow("path without leading slash") << "n/m.txt" << qint64(0) << qint64(-1)
                                                    << QByteArray("/file/photos-bucket/n/m.txt") << QByteArray();
    }

    void downloadRequests()
    {
        QFETCH(QString, path);
        QFETCH(qint64, position);
        QFETCH(qint64, extent);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, range);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // 200 bytes are enough for the largest range in the table, which ends at byte 149.
        const QByteArray data = pattern(200);
        using M = CloudFileMetaData;
        b2->upload(fixture.container(), path, QVariantMap{{M::RealSize, 1048576}, {M::FilePermissions, 420}}, data,
                   QUuid());

        // The entry stands for what an earlier call may have left. A successful download replaces
        // the map's content instead of adding to it.
        QVariantMap metadata{{"stale", 1}};
        QByteArray got;
        // The whole file goes through the overload that writes to a device, a range through the
        // one that returns the bytes.
        if (extent < 0) {
            QBuffer sink;
            sink.open(QIODevice::WriteOnly);
            b2->download(fixture.container(), path, sink, metadata, QUuid());
            got = sink.data();
            QCOMPARE(got, data);
        } else {
            got = b2->download(fixture.container(), path, position, extent, metadata, QUuid());
            QCOMPARE(got, data.mid(int(position), int(extent + 1)));
        }
        const auto sent = fixture.server.requests("download").first();
        QCOMPARE(sent.target, target);
        // A whole-file download has no Range header, which reads as empty and equals the row's
        // null value.
        QCOMPARE(sent.header("Range"), range);
        QCOMPARE(QString::fromUtf8(sent.header("Authorization")), fixture.server.issuedAccountTokens().first());
        QVERIFY(!metadata.contains("stale"));
        // The values return under the same keys the upload took, so the X-Bz-Info headers are
        // translated back.
        QCOMPARE(metadata.value(M::RealSize).toString(), QStringLiteral("1048576"));
        QCOMPARE(metadata.value(M::FilePermissions).toString(), QStringLiteral("420"));
        QCOMPARE(metadata.value("x-bz-content-sha1").toString(), QString::fromLatin1(sha1(data)));
        // For a range this is the length of the part, 50 for the fifty bytes, while the digest
        // above is still that of the whole file.
        QCOMPARE(metadata.value("content-length").toString(), QString::number(got.size()));
    }

    // By its file id a download reads one version; once every version is deleted the
    // object it began with is gone, which is a change, not a missing file.
    void pinnedVersionDeletedIsAChange_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::newRow("range") << true;
        QTest::newRow("whole file") << false;
    }

    void pinnedVersionDeletedIsAChange()
    {
        QFETCH(bool, ranged);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        b2->upload(fixture.container(), "/pinned.bin", QVariantMap(), QByteArray("first version"), QUuid());
        QVariantMap told;
        // Reading a single byte is enough to learn the version: the call puts the file id into the
        // metadata map.
        QCOMPARE(b2->download(fixture.container(), "/pinned.bin", 0, 0, told, QUuid()), QByteArray("f"));
        const QString fileId = told.value(NRQ::Cloud::Api::ObjectVersion::Key).toString();
        QVERIFY(fileId.startsWith(QStringLiteral("4_z")));
        // No file id is given, so the deletion goes by name.
        QVERIFY(b2->delete_(fixture.container(), QJsonObject{{"Name", "/pinned.bin"}}));
        // The map works as input here: a file id in it ties the download to that version.
        QVariantMap pinned{{NRQ::Cloud::Api::ObjectVersion::Key, fileId}};
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        const NrqTest::Thrown thrown = thrownBy([&] {
            if (ranged)
                b2->download(fixture.container(), "/pinned.bin", 0, 4, sink, pinned, QUuid());
            else
                b2->download(fixture.container(), "/pinned.bin", sink, pinned, QUuid());
        });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::ObjectChanged"));
        // The status is the same 404 as for an absent file. What makes it a change is that the
        // caller named a version.
        QCOMPARE(thrown.code, 404);
        // Nothing of the error reply may end up in the caller's device.
        QVERIFY(sink.data().isEmpty());
        const auto sent = fixture.server.requests("b2_download_file_by_id");
        QVERIFY(!sent.isEmpty());
        // Shows that the read went by the file id and did not fall back to the name.
        QVERIFY2(sent.last().target.contains("fileId=" + fileId.toUtf8()), sent.last().target.constData());
    }

    void missingFileIsNoContent()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // A failed download leaves the caller's map as it was, unlike the successful ones, which
        // drop old entries.
        QVariantMap metadata{{"kept", 1}};
        const NrqTest::Thrown thrown = thrownBy([&] { b2->download(fixture.container(), "/absent", 0, 9, metadata, QUuid()); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::NoContent"));
        QCOMPARE(thrown.code, 404);
        QVERIFY(metadata.contains("kept"));
    }

    // A service that ignores the range must not pass the whole file off as the range.
    void wholeFileForARangeIsRefused()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // Status 200 means the Range header was ignored; a served range has 206. Bytes 2 to 5 were
        // asked for, so taking the first four bytes of this body would return "0123" in place of
        // "2345".
        fixture.server.inject("download", NrqTest::ScriptedReply(200, "0123456789"));
        QVariantMap metadata;
        QCOMPARE(thrownBy([&] { b2->download(fixture.container(), "/a", 2, 3, metadata, QUuid()); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        // From 0 over the whole length it is the range.
        fixture.server.inject("download", NrqTest::ScriptedReply(200, "0123"));
        // Ten bytes were asked for and the file has four. The body starts at 0 and is no longer
        // than the range, so it is the right answer even with status 200.
        QCOMPARE(b2->download(fixture.container(), "/a", 0, 9, metadata, QUuid()), QByteArray("0123"));
    }
};

QTEST_GUILESS_MAIN(TestB2Transfer)
#include "tst_b2transfer.moc"
