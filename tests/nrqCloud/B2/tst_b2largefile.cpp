// B2 large files: the start call, part addresses per connection, part uploads checked
// against B2's reply, the finish call, resume through the part listing (pages, a failed
// later page) and the SHA-1 check of parts in hand, and cancel.

#include "b2fixture.h"

#include "B2/b2records.h"
#include "B2/b2uploadpartcache.h"
#include "Foundation/Records/cloudfilemetadata.h"

#include <QBuffer>
#include <QCryptographicHash>

using namespace NRQ::Cloud::Api;
using NrqTest::B2Fixture;
using NrqTest::B2FakeServer;
using NrqTest::thrownBy;

namespace {

// Exercises B2 large-file uploads against a scripted fake server, checking both what the client
// returns and which requests the server recorded. A slot that talks to the server builds its own
// fixture, connects and begins an upload; the file id it gets back then drives part uploads,
// listing, finish or cancel. An uploaded part yields a JSON record as its tag, which the finish
// call reads digests from and checkUploadPart compares with parts in hand. Part addresses sit in a
// shared cache keyed by file id and connection, which several slots query directly.
QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Builds the tag a part upload should return. The tests compare it as bytes, so the indented
// layout matters as much as the fields: partTag(7, "seven") holds number 7, size 5 and the hex
// SHA-1 of "seven".
QByteArray partTag(quint64 number, const QByteArray& data)
{
    MultipartListPartObject part;
    part.setPartNumber(number);
    part.setSize(quint64(data.size()));
    part.setEtag(sha1(data));
    return QJsonDocument(part.json()).toJson(QJsonDocument::Indented);
}

QSharedPointer<QIODevice> device(const QByteArray& data, qint64 position = 0)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    // The order is fixed: QBuffer ignores setData once it is open, and the seek below needs an
    // open device. The position lets a test start reading in the middle of the data.
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(position);
    return buffer;
}

} // namespace

// Lets a ScriptedReply be a test table column, as failedBeginCancelsItsLargeFile_data needs. It
// has to stand at global scope and before the first use of the type with addColumn or QFETCH.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

class TestB2LargeFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots and runs none of them if it fails; the
    // message then shows the TLS error.
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    void startCall_data()
    {
        using M = CloudFileMetaData;
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("metadata");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("fileInfo");
        QTest::addColumn<QByteArray>("contentType");
        QTest::newRow("leading slash dropped") << "/dir/a.bin" << QVariantMap() << "dir/a.bin" << QByteArray("{}")
                                               << QByteArray("application/x-www-form-urlencoded");
        // A content encoding is accepted but not passed on: fileInfo stays an empty object.
        QTest::newRow("no leading slash") << "dir/a.bin" << QVariantMap{{M::ContentEncoding, "gzip"}} << "dir/a.bin"
                                          << QByteArray("{}") << QByteArray("application/x-www-form-urlencoded");
        // Values in fileInfo are strings, so the integer 4096 is expected as "4096".
        QTest::newRow("real size") << "/a" << QVariantMap{{M::RealSize, 4096}} << "a"
                                   << QByteArray(R"({"realsize":"4096"})")
                                   << QByteArray("application/x-www-form-urlencoded");
        // The keys stand in alphabetical order because QJsonObject sorts them, whatever order the
        // map was filled in. The content type is not among them; it shows up in the request
        // header.
        QTest::newRow("all metadata") << "/a" << QVariantMap{{M::RealSize, 1}, {M::FilePermissions, 420},
                                                             {M::EncryptionHeader, "2;1;AES;32;AA;0"},
                                                             {M::ContentType, "text/plain"}}
                                      << "a" << QByteArray(R"({"encrinfo":"2;1;AES;32;AA;0","realsize":"1","unixperm":"420"})")
                                      << QByteArray("text/plain");
    }

    void startCall()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, metadata);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, fileInfo);
        QFETCH(QByteArray, contentType);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), path, metadata);
        QVERIFY(!id.isEmpty());
        const auto start = fixture.server.requests("b2_start_large_file").first();
        const QJsonObject body = start.json();
        QCOMPARE(body.value("bucketId").toString(), fixture.bucketId);
        QCOMPARE(body.value("fileName").toString(), fileName);
        // The same in each row, also where the metadata names text/plain: that value changes the
        // header of the request, checked below, and not this field of the body.
        QCOMPARE(body.value("contentType").toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(QJsonDocument(body.value("fileInfo").toObject()).toJson(QJsonDocument::Compact), fileInfo);
        QCOMPARE(start.header("Content-Type"), contentType);
        // The connection that began the upload has its part address already.
        QCOMPARE(fixture.server.calls(),
                 (QList<QByteArray>{"b2_authorize_account", "b2_start_large_file", "b2_get_upload_part_url"}));
        // The lookup needs both keys, as an address belongs to one upload on one connection.
        QVERIFY(!B2UploadPartUrlCache::instance().lookup(id, b2->instanceId()).isEmpty());
    }

    void partsGoToAnAddressPerConnection()
    {
        B2Fixture fixture;
        const auto first = fixture.connect();
        const auto second = fixture.connect();
        const QString container = fixture.container();
        const QByteArray id = first->beginMultipartUpload(container, "/big.bin", QVariantMap());
        first->uploadMultipart(container, "/big.bin", id, 1, QByteArray("one"), QUuid());
        first->uploadMultipart(container, "/big.bin", id, 2, QByteArray("two"), QUuid());
        // Still one call: beginMultipartUpload had fetched the address, and both parts used it.
        QCOMPARE(fixture.server.count("b2_get_upload_part_url"), 1);
        // Another connection (another worker thread) fetches and keeps an address of its own.
        second->uploadMultipart(container, "/big.bin", id, 3, QByteArray("three"), QUuid());
        second->uploadMultipart(container, "/big.bin", id, 4, QByteArray("four"), QUuid());
        // Part 3 made the second connection fetch its address and part 4 reused it, which gives
        // two calls in total.
        QCOMPARE(fixture.server.count("b2_get_upload_part_url"), 2);
        const auto parts = fixture.server.requests("b2_upload_part");
        QCOMPARE(parts.size(), 4);
        QVERIFY(parts.at(0).target == parts.at(1).target);
        // The list counts from 0: entries 0 and 1 are the first connection's parts, entry 2 is
        // part 3 from the second one.
        QVERIFY(parts.at(1).target != parts.at(2).target);
        QCOMPARE(parts.at(2).header("X-Bz-Part-Number"), QByteArray("3"));
        QCOMPARE(parts.at(2).header("X-Bz-Content-Sha1"), sha1("three"));
        // Without TestMode in the configuration the header must be absent; testModeOnParts covers
        // the other case.
        QVERIFY(!parts.at(2).hasHeader("X-Bz-Test-Mode"));
    }

    void partTagIsThePartRecord()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap());
        const QByteArray tag = b2->uploadMultipart(fixture.container(), "/big.bin", id, 7, QByteArray("seven"), QUuid());
        // The tag is the whole record and not just the digest, so a caller can store it and hand
        // it to the finish call later, even on another connection.
        QCOMPARE(tag, partTag(7, "seven"));
        // An empty part: length 0 and the digest of empty input.
        const QByteArray empty = b2->uploadMultipart(fixture.container(), "/big.bin", id, 8, QByteArray(), QUuid());
        QCOMPARE(empty, partTag(8, QByteArray()));
        const auto sent = fixture.server.requests("b2_upload_part").last();
        QCOMPARE(sent.header("Content-Length"), QByteArray("0"));
        // Written out instead of computed, so this check does not lean on the sha1() helper.
        QCOMPARE(sent.header("X-Bz-Content-Sha1"), QByteArray("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    }

    void partReplyIsChecked_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        // The part sent is "abc" with number 1, so a true reply has number 1, length 3 and the
        // digest of "abc". Each of the first three rows changes one of these and leaves the other
        // two right, so every check has to work by itself.
        QTest::newRow("other digest") << QJsonObject{{"partNumber", 1}, {"contentLength", 3},
                                                     {"contentSha1", QString::fromLatin1(sha1("abd"))}};
        QTest::newRow("other number") << QJsonObject{{"partNumber", 2}, {"contentLength", 3},
                                                     {"contentSha1", QString::fromLatin1(sha1("abc"))}};
        QTest::newRow("other size") << QJsonObject{{"partNumber", 1}, {"contentLength", 4},
                                                   {"contentSha1", QString::fromLatin1(sha1("abc"))}};
        QTest::newRow("no fields") << QJsonObject();
    }

    void partReplyIsChecked()
    {
        QFETCH(QJsonObject, reply);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap());
        // The status is 200, so success at HTTP level is not enough. One scripted reply will do:
        // if the client tried again, it would get the server's regular answer and nothing would be
        // thrown.
        fixture.server.inject("b2_upload_part", NrqTest::ScriptedReply(200, QJsonDocument(reply).toJson()));
        QCOMPARE(thrownBy([&] { b2->uploadMultipart(fixture.container(), "/big.bin", id, 1, QByteArray("abc"), QUuid()); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        fixture.server.inject("b2_upload_part", NrqTest::ScriptedReply(200, "not json"));
        QCOMPARE(thrownBy([&] { b2->uploadMultipart(fixture.container(), "/big.bin", id, 1, QByteArray("abc"), QUuid()); }).cls,
                 QStringLiteral("Exception::InvalidData"));
    }

    void partFromADeviceAndOneWayRefused()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap());
        // Reading starts at the device's current position and stops after the given size: from
        // offset 4, four bytes of "headPARTtail" are "PART".
        const QByteArray tag = b2->uploadMultipart(fixture.container(), "/big.bin", id, 1, device("headPARTtail", 4), 4, QUuid());
        QCOMPARE(tag, partTag(1, "PART"));
        QCOMPARE(fixture.server.requests("b2_upload_part").last().body, QByteArray("PART"));
        // Fewer bytes than the size: refused before any request.
        QCOMPARE(thrownBy([&] { b2->uploadMultipart(fixture.container(), "/big.bin", id, 2, device("AB"), 4, QUuid()); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        // The one request is the good part 1; the short part 2 added none.
        QCOMPARE(fixture.server.count("b2_upload_part"), 1);
    }

    // A 503 to the address call right after the start: the pass is repeated without a
    // second large file, so none is left unfinished.
    void retriedStartKeepsItsFileId()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // Just the first address call fails. The repeated pass gets a regular reply, hence two
        // address calls but one start call below.
        fixture.server.inject("b2_get_upload_part_url", B2FakeServer::error(503, "service_unavailable", "busy"));
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap());
        QCOMPARE(fixture.server.count("b2_start_large_file"), 1);
        QCOMPARE(fixture.server.count("b2_get_upload_part_url"), 2);
        // The id handed to the caller must be the one the server knows. A second start would show
        // up here as another unfinished file.
        QCOMPARE(fixture.server.unfinishedLargeFileIds(), QStringList{QString::fromUtf8(id)});
        // One failed pass costs exactly one pause.
        QCOMPARE(NrqTest::B2Pauses::taken(), QList<quint32>{20000});
    }

    void failedBeginCancelsItsLargeFile_data()
    {
        QTest::addColumn<NrqTest::ScriptedReply>("failure");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("cls");
        // One failure is enough here, because a 400 is not tried again; a second attempt would
        // succeed and nothing would be thrown.
        QTest::newRow("400 to the address call") << B2FakeServer::error(400, "bad_request", "no") << 1
                                                 << "Exception::BadRequest";
        // Five failures in a row use up the attempts, and the caller then sees the general
        // operation error in place of the 503.
        QTest::newRow("budget spent on the address call") << B2FakeServer::error(503, "service_unavailable", "busy") << 5
                                                          << "Exception::Operation";
    }

    void failedBeginCancelsItsLargeFile()
    {
        QFETCH(NrqTest::ScriptedReply, failure);
        QFETCH(int, times);
        QFETCH(QString, cls);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        fixture.server.inject("b2_get_upload_part_url", failure, times);
        QCOMPARE(thrownBy([&] { b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap()); }).cls, cls);
        // This holds for the row with five failures too: each pass goes on with the file id from
        // the first start.
        QCOMPARE(fixture.server.count("b2_start_large_file"), 1);
        // Since begin throws, the caller never learns the file id and could not cancel by itself.
        // The failing call has to do it, or the file would stay unfinished on the server.
        QCOMPARE(fixture.server.count("b2_cancel_large_file"), 1);
        QCOMPARE(fixture.server.unfinishedLargeFiles(), 0);
    }

    void partAddressRenewedAfter503NotAfter429()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap());
        // Taken before any failure, so that both later lookups can be compared with the address
        // fetched at the start.
        const QJsonObject original = B2UploadPartUrlCache::instance().lookup(id, b2->instanceId());

        fixture.server.inject("b2_upload_part", B2FakeServer::error(429, "too_many_requests", "slow"));
        b2->uploadMultipart(fixture.container(), "/big.bin", id, 1, QByteArray("one"), QUuid());
        // After a 429 the part is sent again to the same address, so the cached entry is
        // unchanged.
        QCOMPARE(B2UploadPartUrlCache::instance().lookup(id, b2->instanceId()), original);

        fixture.server.inject("b2_upload_part", B2FakeServer::error(503, "service_unavailable", "busy"));
        b2->uploadMultipart(fixture.container(), "/big.bin", id, 2, QByteArray("two"), QUuid());
        const QJsonObject renewed = B2UploadPartUrlCache::instance().lookup(id, b2->instanceId());
        // A 503 means this upload address is no longer of use, so the retry fetches another one
        // and stores it in place of the old.
        QVERIFY(renewed != original);
        const auto parts = fixture.server.requests("b2_upload_part");
        // Two parts with two attempts each: part 1 after the 429, part 2 after the 503.
        QCOMPARE(parts.size(), 4);
        // Entry 3 is the second attempt at part 2. It must carry the token that came with the new
        // address; the old token belongs to the old address.
        QCOMPARE(parts.at(3).header("Authorization"), renewed.value("authorizationToken").toString().toUtf8());
    }

    void finishFromAFreshConnection()
    {
        B2Fixture fixture;
        const QString container = fixture.container();
        const QByteArray first(70000, 'a');
        const QByteArray last("tail");
        // The first part is exactly as long as the minimum, while the 4-byte tail is below it and
        // passes because it is the last part.
        fixture.server.setMinimumPartSize(first.size());
        QByteArray id;
        QList<QPair<quint64, QByteArray>> parts;
        {
            // Only the file id and the tags leave this scope, which is all a later process would
            // have to resume from.
            const auto b2 = fixture.connect();
            id = b2->beginMultipartUpload(container, "/big.bin", QVariantMap{{CloudFileMetaData::RealSize, 70004}});
            parts << qMakePair(quint64(1), b2->uploadMultipart(container, "/big.bin", id, 1, first, QUuid()));
            parts << qMakePair(quint64(2), b2->uploadMultipart(container, "/big.bin", id, 2, last, QUuid()));
        }
        // Without this the call list below would also hold the first connection's requests.
        fixture.server.clearRequests();
        // A resumed upload in a new process: the connection holds no part address for it.
        const auto resumed = fixture.connect();
        // Finishing fetches a part address first when the connection has none, although no part is
        // sent. That is the middle call in the list below.
        const QJsonObject file = resumed->endMultipartUpload(container, "/big.bin", id, parts);
        QCOMPARE(fixture.server.calls(),
                 (QList<QByteArray>{"b2_authorize_account", "b2_get_upload_part_url", "b2_finish_large_file"}));
        const QJsonObject body = fixture.server.requests("b2_finish_large_file").first().json();
        QCOMPARE(body.value("fileId").toString(), QString::fromUtf8(id));
        // The digests are taken from the tags and must be in part order, as B2 matches them to
        // parts by position.
        QCOMPARE(body.value("partSha1Array").toArray(),
                 (QJsonArray{QString::fromLatin1(sha1(first)), QString::fromLatin1(sha1(last))}));
        QCOMPARE(file.value("Name").toString(), QStringLiteral("big.bin"));
        // 70000 + 4 bytes, the sum of the sizes in the two tags.
        QCOMPARE(file.value("Size").toDouble(), 70004.0);
        QCOMPARE(file.value("fileId").toString(), QString::fromUtf8(id));
        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "big.bin").first().data, first + last);
        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "big.bin").first().info.value("realsize").toString(),
                 QStringLiteral("70004"));
        // A finished file's addresses are forgotten.
        QVERIFY(B2UploadPartUrlCache::instance().lookup(id, resumed->instanceId()).isEmpty());
    }

    void finishChecksItsInput()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        const QByteArray id = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
        // An empty list goes out as an empty array; B2 refuses it.
        QCOMPARE(thrownBy([&] { b2->endMultipartUpload(container, "/big.bin", id, {}); }).cls,
                 QStringLiteral("Exception::BadRequest"));
        QCOMPARE(fixture.server.requests("b2_finish_large_file").first().json().value("partSha1Array").toArray(),
                 QJsonArray());
        // A tag that is no part record, or one without a digest, never reaches B2.
        QCOMPARE(thrownBy([&] { b2->endMultipartUpload(container, "/big.bin", id, {qMakePair(quint64(1), QByteArray("x"))}); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        QCOMPARE(thrownBy([&] { b2->endMultipartUpload(container, "/big.bin", id, {qMakePair(quint64(1), QByteArray("{}"))}); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        // The one request came from the empty list above. Both bad tags were refused before
        // anything was sent.
        QCOMPARE(fixture.server.count("b2_finish_large_file"), 1);
        // A finished file that is not the sum of the parts is not reported as stored.
        const QByteArray tag = b2->uploadMultipart(container, "/big.bin", id, 1, QByteArray("abc"), QUuid());
        // The tag says 3 bytes and this reply says 2, so the call must fail although the status is
        // 200.
        fixture.server.inject("b2_finish_large_file",
                              NrqTest::ScriptedReply(200, R"({"fileName":"big.bin","contentLength":2,"fileId":"x"})"));
        QCOMPARE(thrownBy([&] { b2->endMultipartUpload(container, "/big.bin", id, {qMakePair(quint64(1), tag)}); }).cls,
                 QStringLiteral("Exception::InvalidData"));
    }

    // Pages of two over parts 1, 2, 3, 5, 8 come as {1, 2} with marker 3, {3, 5} with marker 8,
    // and {8} with marker 0. The marker names the next part that exists, so gaps in the numbering
    // do no harm.
    void partListingPages()
    {
        B2Fixture fixture;
        fixture.server.setPartPageSize(2);
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        const QByteArray id = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
        for (quint64 number : {1, 2, 3, 5, 8})
            b2->uploadMultipart(container, "/big.bin", id, number, QByteArray::number(number), QUuid());

        QList<quint64> markers;
        QList<quint64> numbers;
        // Goes in as the part to start from and comes back as the start of the next page; 0 means
        // the beginning on the way in and the end on the way out.
        quint64 marker = 0;
        // The limit of 10 pages in the loop condition turns a marker that never reaches 0 into a
        // failed comparison instead of a hang.
        do {
            // The range expression is evaluated once, so this is one request per page, and marker
            // already holds the next start when it is stored after the loop.
            for (const QJsonValue& part : b2->listPartsMultipart(container, "/big.bin", id, marker)) {
                const MultipartListPartObject record(part.toObject());
                numbers << record.partNumber();
                // Each part's content is its own number as text, one byte long, so digest and size
                // can be worked out from the number alone.
                QCOMPARE(record.eTag(), sha1(QByteArray::number(record.partNumber())));
                QCOMPARE(record.size(), quint64(1));
            }
            markers << marker;
        } while (marker != 0 && markers.size() < 10);
        QCOMPARE(numbers, (QList<quint64>{1, 2, 3, 5, 8}));
        QCOMPARE(markers, (QList<quint64>{3, 8, 0}));
        const auto requests = fixture.server.requests("b2_list_parts");
        // A start of 0 is not sent; the field is left out of the first request.
        QVERIFY(!requests.at(0).json().contains("startPartNumber"));
        QCOMPARE(requests.at(1).json().value("startPartNumber").toInt(), 3);
        QCOMPARE(requests.at(2).json().value("startPartNumber").toInt(), 8);
    }

    void partListingFailures()
    {
        B2Fixture fixture;
        // With one part per page the two uploads make two pages, so there is a later page that can
        // fail.
        fixture.server.setPartPageSize(1);
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        const QByteArray id = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
        b2->uploadMultipart(container, "/big.bin", id, 1, QByteArray("1"), QUuid());
        b2->uploadMultipart(container, "/big.bin", id, 2, QByteArray("2"), QUuid());

        // An unknown upload on the first page: no parts, no error.
        quint64 marker = 0;
        QCOMPARE(b2->listPartsMultipart(container, "/big.bin", "4_zL_unknown", marker), QJsonArray());
        QCOMPARE(marker, quint64(0));

        // A later page that fails: the failure passes out and the marker ends the listing.
        marker = 0;
        QCOMPARE(b2->listPartsMultipart(container, "/big.bin", id, marker).size(), 1);
        // Part 2 is the next start, so the failing call below asks for a later page and not for
        // the first.
        QCOMPARE(marker, quint64(2));
        fixture.server.inject("b2_list_parts", B2FakeServer::error(400, "bad_request", "gone"));
        QCOMPARE(thrownBy([&] { b2->listPartsMultipart(container, "/big.bin", id, marker); }).cls,
                 QStringLiteral("Exception::BadRequest"));
        // Cleared even though the call threw, so a caller that catches the error and loops while
        // the marker is not 0 stops here.
        QCOMPARE(marker, quint64(0));

        // A reply that is no JSON, and one whose next part does not move on.
        marker = 0;
        fixture.server.inject("b2_list_parts", NrqTest::ScriptedReply(200, "oops"));
        QCOMPARE(thrownBy([&] { b2->listPartsMultipart(container, "/big.bin", id, marker); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        marker = 2;
        // The request starts at part 2 and the reply names part 2 as next. Following it would ask
        // for the same page for ever, so it counts as invalid data.
        fixture.server.inject("b2_list_parts", NrqTest::ScriptedReply(200, R"({"parts":[],"nextPartNumber":2})"));
        QCOMPARE(thrownBy([&] { b2->listPartsMultipart(container, "/big.bin", id, marker); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        QCOMPARE(marker, quint64(0));
        // Without "parts" or "nextPartNumber": an empty, last page.
        marker = 0;
        fixture.server.inject("b2_list_parts", NrqTest::ScriptedReply(200, "{}"));
        QCOMPARE(b2->listPartsMultipart(container, "/big.bin", id, marker), QJsonArray());
        QCOMPARE(marker, quint64(0));
    }

    void checkUploadPart_data()
    {
        QTest::addColumn<QJsonArray>("listed");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("found");

        // Makes one listed record. A size of -1 stands for the data's own length, another value
        // makes the record disagree with its digest, and a null array leaves the ETag empty.
        auto record = [](quint64 number, const QByteArray& data, qint64 size = -1) {
            MultipartListPartObject part;
            part.setPartNumber(number);
            part.setSize(quint64(size < 0 ? data.size() : size));
            part.setEtag(data.isNull() ? QByteArray() : sha1(data));
            return part.json();
        };
        // Nine bytes long. The slot looks for part number 2 in every row.
        const QByteArray data("PART-DATA");
        QTest::newRow("empty list") << QJsonArray() << data << 0 << data.size() << false;
        QTest::newRow("match") << QJsonArray{record(1, "x"), record(2, data)} << data << 0 << data.size() << true;
        QTest::newRow("other number only") << QJsonArray{record(3, data)} << data << 0 << data.size() << false;
        // The digest is right and only the size is not: 5 against 9. A matching digest does not
        // make up for that.
        QTest::newRow("other size") << QJsonArray{record(2, data, 5)} << data << 0 << data.size() << false;
        QTest::newRow("other content") << QJsonArray{record(2, "PART-DATB")} << data << 0 << data.size() << false;
        // The second record would match, but the search stops at the first one with number 2,
        // whose size is 5.
        QTest::newRow("first of the number decides") << QJsonArray{record(2, data, 5), record(2, data)} << data << 0
                                                     << data.size() << false;
        // Number and size are right, so the empty digest alone has to prevent the match.
        QTest::newRow("empty etag never matches") << QJsonArray{record(2, QByteArray(), data.size())} << data << 0
                                                  << data.size() << false;
        // The two bytes before the position must not go into the digest.
        QTest::newRow("from the position") << QJsonArray{record(2, data)} << QByteArray("xx") + data << 2 << data.size()
                                           << true;
        // Only the part's bytes count, not what follows it in the device.
        QTest::newRow("device longer than the part") << QJsonArray{record(2, data)} << data + "more" << 0 << data.size()
                                                     << true;
        // Four bytes are there and nine are asked for. This counts as no match and does not throw,
        // unlike uploading from a device that is too short.
        QTest::newRow("device shorter than the part") << QJsonArray{record(2, data)} << data.left(4) << 0 << data.size()
                                                      << false;
        // Written by hand because record() gives lower-case digests. Hex digits are compared
        // without regard to case, and number and size are strings in a record.
        QTest::newRow("upper-case etag") << QJsonArray{QJsonObject{{"PartNumber", "2"}, {"Size", "9"},
                                                                   {"ETag", QString::fromLatin1(sha1(data)).toUpper()}}}
                                         << data << 0 << data.size() << true;
    }

    void checkUploadPart()
    {
        QFETCH(QJsonArray, listed);
        QFETCH(QByteArray, content);
        QFETCH(int, position);
        QFETCH(int, size);
        QFETCH(bool, found);
        // Not connected to any server: the check works on the given list and the local bytes
        // alone.
        CloudBackBlaze b2;
        const QSharedPointer<QIODevice> part = device(content, position);
        const QPair<bool, QByteArray> result = b2.checkUploadPart(2, listed, part, size);
        QCOMPARE(result.first, found);
        // The position is put back whether or not the part matched, so the caller can go on to
        // upload from the same device.
        QCOMPARE(part->pos(), qint64(position));
        if (found) {
            // The rows that match have a single record with number 2, so this loop finds the same
            // one the check did.
            QJsonObject match;
            for (const QJsonValue& value : listed)
                if (value.toObject().value("PartNumber").toString() == "2")
                    match = value.toObject();
            // The second value is the listed record in the form of an upload tag, with its own
            // spelling kept, for example an upper-case digest. It can go to the finish call in
            // place of a new upload.
            QCOMPARE(result.second, QJsonDocument(match).toJson(QJsonDocument::Indented));
        } else {
            QVERIFY(result.second.isEmpty());
        }
        // The overload for a byte array takes no position or size, so it is comparable only when
        // the part is the entire content.
        if (position == 0 && size == content.size())
            QCOMPARE(b2.checkUploadPart(2, listed, content), result);
    }

    void cancelForgetsTheAddresses()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        const QByteArray id = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
        b2->uploadMultipart(container, "/big.bin", id, 1, QByteArray("one"), QUuid());
        b2->abortMultipartUpload(container, "/big.bin", id);
        // The part already uploaded does not keep the file alive; cancelling removes the
        // unfinished upload as a whole.
        QCOMPARE(fixture.server.unfinishedLargeFiles(), 0);
        QCOMPARE(fixture.server.requests("b2_cancel_large_file").first().json().value("fileId").toString(),
                 QString::fromUtf8(id));
        QVERIFY(B2UploadPartUrlCache::instance().lookup(id, b2->instanceId()).isEmpty());

        // A cancel whose retries run out fails with a text a caller can show, and keeps them.
        const QByteArray other = b2->beginMultipartUpload(container, "/other.bin", QVariantMap());
        // Five failures use up the attempts, as in failedBeginCancelsItsLargeFile.
        fixture.server.inject("b2_cancel_large_file", B2FakeServer::error(503, "service_unavailable", "busy"), 5);
        const NrqTest::Thrown thrown = thrownBy([&] { b2->abortMultipartUpload(container, "/other.bin", other); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::Operation"));
        QCOMPARE(thrown.code, 0);
        QCOMPARE(thrown.message, QStringLiteral("Cannot establish connection to the cloud service, maximum number of "
                                                "retry attempts was reached"));
        // The attempts are already spent, so the exception does not ask for another round.
        QVERIFY(!thrown.retry);
        // The addresses are dropped after a cancel that succeeded, not before it. The upload still
        // exists on the server here and could still take parts.
        QVERIFY(!B2UploadPartUrlCache::instance().lookup(other, b2->instanceId()).isEmpty());
        QCOMPARE(fixture.server.unfinishedLargeFileIds(), QStringList{QString::fromUtf8(other)});

        // The next attempt cancels it and forgets them.
        b2->abortMultipartUpload(container, "/other.bin", other);
        QCOMPARE(fixture.server.unfinishedLargeFiles(), 0);
        QVERIFY(B2UploadPartUrlCache::instance().lookup(other, b2->instanceId()).isEmpty());
    }

    void testModeOnParts()
    {
        B2Fixture fixture;
        QVariantMap config = fixture.config();
        // Has to be in the configuration before connect(), which is given the finished map.
        config.insert("TestMode", true);
        const auto b2 = fixture.connect(config);
        const QByteArray id = b2->beginMultipartUpload(fixture.container(), "/big.bin", QVariantMap());
        b2->uploadMultipart(fixture.container(), "/big.bin", id, 1, QByteArray("one"), QUuid());
        const auto parts = fixture.server.requests("b2_upload_part");
        // The service fails one of them on purpose; the part is sent again to a new address.
        QCOMPARE(parts.size(), 2);
        // The repeated attempt must carry the header as well as the first.
        for (const auto& part : parts)
            QCOMPARE(part.header("X-Bz-Test-Mode"), QByteArray("fail_some_uploads"));
        // One failed attempt, one pause. It is shorter than the 20000 recorded in
        // retriedStartKeepsItsFileId, where the address call itself got the 503.
        QCOMPARE(NrqTest::B2Pauses::taken(), QList<quint32>{1000});
    }
};

// As with the file name tests, a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestB2LargeFile)
#include "tst_b2largefile.moc"
