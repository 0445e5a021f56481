// Static large objects on the scripted server: segment names encoded once and named alike
// in the manifest, the manifest's form, part listing to the last page, part checks, and
// what an abort removes.

#include "swiftscripted.h"

#include "Foundation/Records/cloudfilemetadata.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;

namespace {

// The version digit, first of the third group, is 4 here and 8 in MarkedId. Apart from that digit
// the two ids are equal, so a test that takes both shows the effect of the version alone.
const QByteArray Id = "{6f1c0d52-3a1b-4c8e-9d0f-1a2b3c4d5e6f}";
// The same uuid without its braces, which is the form that names the upload's folder below
// ~segments.
const QByteArray Tag = "6f1c0d52-3a1b-4c8e-9d0f-1a2b3c4d5e6f";
// An id as this build makes them: its version says the upload keeps its own folder.
const QByteArray MarkedId = "{6f1c0d52-3a1b-8c8e-9d0f-1a2b3c4d5e6f}";

// Builds the tag of one part as a JSON record, with number and size written as strings.
// uploadMultipart's result is compared with this text byte for byte, so the indented form matters.
// QJsonObject keeps its keys sorted, so the order written here does not.
QByteArray partText(quint64 number, const QByteArray& etag, quint64 size)
{
    const QJsonObject record{{QStringLiteral("PartNumber"), QString::number(number)},
                             {QStringLiteral("ETag"), QString::fromLatin1(etag)},
                             {QStringLiteral("Size"), QString::number(size)}};
    return QJsonDocument(record).toJson(QJsonDocument::Indented);
}

// Segment names directly in the object's folder of /d/f, as an older build wrote them, in
// the service's name order.
QStringList sharedNames(int from, int to)
{
    // An empty range gives an empty list: sharedNames(1, 0) stands for a folder without such
    // segments.
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << QStringLiteral("d/~segments/f/f_%1").arg(i);
    // Name order is not number order: f_10 and f_100 come before f_2.
    names.sort();
    return names;
}

// One page of a container listing. The folder must end in a slash, because the name is appended
// directly. Entry i has i bytes and hash "hi", so f_1203 can be recognised by size 1203 and hash
// h1203. Entries stay in number order, so the last one on the page is f_to.
QByteArray listingPage(int from, int to, const QByteArray& folder)
{
    QJsonArray page;
    for (int i = from; i <= to; ++i)
        page.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(folder) + QStringLiteral("f_%1").arg(i)},
                                {QStringLiteral("bytes"), i},
                                {QStringLiteral("hash"), QStringLiteral("h%1").arg(i)}});
    return QJsonDocument(page).toJson(QJsonDocument::Compact);
}

} // namespace

// Each test opens its own connection against the one scripted server, prepares the replies and
// then inspects the recorded requests. The login is request 0 wherever a test logs in, so the
// first request of the operation under test is at index 1.
class TestSwiftLargeObjects : public QObject
{
    Q_OBJECT

private:
    ScriptedHttpServer m_server;

private slots:
    // Qt Test runs this before every test function and every data row. The responder is taken away
    // here so that the one abort() installs, with the values of its row, cannot answer a later
    // test.
    void init()
    {
        m_server.reset();
        m_server.setResponder(ScriptedHttpServer::Responder());
    }

    // Begins the same upload twice to see that the ids differ, then reads the first save back from
    // the server's record.
    void beginSavesTheMetadata()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.setDefaultReply(ScriptedReply(201));
        m_server.enqueue(login(m_server));
        const QVariantMap metadata{{CloudFileMetaData::RealSize, 7}};
        const QByteArray first = probe->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/d/f"), metadata);
        const QByteArray second = probe->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/d/f"), metadata);
        // 38 characters are the 36 of a uuid with its hyphens plus two braces. Index 15 is the
        // version digit: one brace, eight digits, a hyphen, four digits and a hyphen come before
        // it.
        QCOMPARE(first.size(), 38);
        QVERIFY(first != second);
        // A braced uuid of version 8: the record of the id says the upload keeps its own folder.
        QCOMPARE(first.at(15), '8');
        QCOMPARE(second.at(15), '8');
        const NrqTest::RecordedRequest saved = m_server.requests().at(1);
        QCOMPARE(saved.method, QByteArray("PUT"));
        QCOMPARE(saved.path(), Account + "/c/d/~segments/f/" + QUuid(first).toString(QUuid::WithoutBraces).toLatin1() + "/.metadata");
        // The body is parsed instead of compared as text, so only the stored value has to survive,
        // not its formatting.
        QCOMPARE(QJsonDocument::fromJson(saved.body).object().toVariantMap().value(CloudFileMetaData::RealSize).toInt(), 7);
    }

    // A segment is PUT under one encoded name, and the manifest names that very object.
    void segmentNamesMatchTheManifest()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        // The name holds characters that show a wrong encoding. Encoded once, "%41" becomes
        // "%2541"; encoded twice it would be "%252541", and taken for already encoded it would
        // turn into "A". The space must become "%20" and the plus stays as it is.
        const QString path = QStringLiteral("/dir/a b%41+.bin");
        // Begun elsewhere: the saved metadata are asked for (none here), then the name is looked at.
        m_server.enqueue({login(m_server), ScriptedReply(201).header("Etag", "e3"), ScriptedReply(404), ScriptedReply(404),
                          ScriptedReply(201).header("Etag", "\"m\""), ScriptedReply(204)});
        // The queued replies are used in request order: login, segment PUT, metadata GET, HEAD on
        // the object's name, manifest PUT, metadata DELETE. One request more or less shifts all
        // later replies, and the indexes used below with them.
        const QByteArray tag = probe->uploadMultipart(QStringLiteral("c"), path, Id, 3, QByteArray("abc"), QUuid());
        QCOMPARE(tag, partText(3, "e3", 3));
        // Created before the upload is ended, since the message checked below is logged during
        // that call.
        LogCapture log;
        const QJsonObject result = probe->endMultipartUpload(QStringLiteral("c"), path, Id, {qMakePair(quint64(3), tag)});
        // No saved metadata anywhere: the loss is noted.
        QCOMPARE(log.matching(QStringLiteral("OpenStack: the metadata of the large object are lost, object: /dir/a b%41+.bin")).size(), 1);

        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        // The expected target is written out in encoded form. The object's name occurs twice, as
        // folder and as the start of the segment name, and both must be encoded alike.
        const QByteArray segmentTarget = Account + "/c/dir/~segments/a%20b%2541+.bin/" + Tag + "/a%20b%2541+.bin_3";
        QCOMPARE(requests.at(1).target, segmentTarget);
        QCOMPARE(requests.at(1).body, QByteArray("abc"));
        // The object's metadata belong on the manifest, so a segment must not carry the real size
        // header.
        QVERIFY(!requests.at(1).hasHeader("X-Object-Meta-Nr-Realsize"));

        QCOMPARE(requests.at(2).method, QByteArray("GET"));
        QVERIFY(requests.at(2).target.endsWith(Tag + "/.metadata"));
        // Nothing stored under the name yet (404), so nothing to tidy.
        QCOMPARE(requests.at(3).method, QByteArray("HEAD"));
        // Request 4 is the manifest. The target is compared with its query, because
        // multipart-manifest=put is what makes the service read the body as a segment list.
        const NrqTest::RecordedRequest manifest = requests.at(4);
        QCOMPARE(manifest.method, QByteArray("PUT"));
        QCOMPARE(manifest.target, Account + "/c/dir/a%20b%2541+.bin?multipart-manifest=put");
        QCOMPARE(manifest.header("X-Static-Large-Object"), QByteArray("true"));
        const QJsonArray entries = QJsonDocument::fromJson(manifest.body).array();
        QCOMPARE(entries.size(), 1);
        // The path in the manifest starts with the container and is not percent-encoded, unlike
        // the target of the segment PUT.
        const QString named = entries.at(0).toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(named, QStringLiteral("/c/dir/~segments/a b%41+.bin/") + QString::fromLatin1(Tag) + QStringLiteral("/a b%41+.bin_3"));
        // The service quotes the manifest path itself: the same object the PUT wrote.
        QCOMPARE(QUrl::toPercentEncoding(named, "/+"), segmentTarget.mid(Account.size()));
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("etag")).toString(), QStringLiteral("e3"));
        // Compared as a QJsonValue, so the size must be the string "3"; the number 3 would fail.
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("size_bytes")), QJsonValue(QStringLiteral("3")));

        QCOMPARE(result.value(QStringLiteral("Name")).toString(), path);
        QCOMPARE(result.value(QStringLiteral("Size")).toDouble(), 3.0);
        // The quotes around the manifest's tag are kept in the result, while the segment's tag
        // above came without any.
        QCOMPARE(result.value(QStringLiteral("Etag")).toString(), QStringLiteral("\"m\""));
        // The saved metadata of the upload are removed once the manifest is in place.
        QCOMPARE(requests.at(5).method, QByteArray("DELETE"));
        QVERIFY(requests.at(5).target.endsWith(Tag + "/.metadata"));
    }

    // Ends an upload on the connection that began it, so the metadata given at the beginning are
    // still at hand and need not be fetched.
    void manifestOfTwoParts()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        // Answers whatever follows the queued replies, such as the removal of the saved metadata.
        m_server.setDefaultReply(ScriptedReply(204));
        m_server.enqueue({login(m_server), ScriptedReply(201)});
        const QVariantMap metadata{{CloudFileMetaData::FilePermissions, 420}};
        const QByteArray id = probe->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/f"), metadata);
        // The 404 answers the look at the object's name and the 201 the manifest. No reply is
        // queued for a metadata GET; such a request would take the 404 and move the manifest from
        // index 3 to 4.
        m_server.enqueue({ScriptedReply(404), ScriptedReply(201)});
        const QJsonObject result = probe->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/f"), id,
                                                             {qMakePair(quint64(1), partText(1, "a", 5242880)),
                                                              qMakePair(quint64(2), partText(2, "b", 17))});
        // The size is the sum over the parts: 5242880 + 17 = 5242897.
        QCOMPARE(result.value(QStringLiteral("Size")).toDouble(), 5242897.0);
        const NrqTest::RecordedRequest manifest = m_server.requests().at(3);
        // The number 420 passed at the beginning arrives as header text on the manifest PUT.
        QCOMPARE(manifest.header("X-Object-Meta-Nr-Unixpermissons"), QByteArray("420"));
        const QJsonArray entries = QJsonDocument::fromJson(manifest.body).array();
        // toString() gives an empty string for a JSON number, so this also checks that the sizes
        // are written as strings.
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("size_bytes")).toString(), QStringLiteral("5242880"));
        QCOMPARE(entries.at(1).toObject().value(QStringLiteral("size_bytes")).toString(), QStringLiteral("17"));
    }

    // A tag that is no part record is refused before anything is written.
    void unreadablePartTag()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        // The tag is a bare quoted string as an ETag header would hold it, not a JSON object with
        // number, tag and size.
        QCOMPARE(outcome([&] {
                     probe->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/f"), Id, {qMakePair(quint64(1), QByteArray("\"etag\""))});
                 }).kind,
                 QStringLiteral("MultipartUploadError"));
        // The count covers the login too: the tags are read before the connection sends its first
        // request.
        QCOMPARE(m_server.requestCount(), 0);
    }

    // More than one page of segments: every page is read, the marker comes back 0.
    void partsArePagedToTheEnd()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        const QByteArray folder = "d/~segments/f/" + Tag + "/";
        QByteArray first = listingPage(1, 1000, folder);
        // Segment names that are not parts are skipped.
        first.insert(1, "{\"name\": \"" + folder + ".metadata\", \"bytes\": 2, \"hash\": \"x\"},");
        // The second page holds only 203 entries, yet the listing goes on until the empty third
        // page. A short page is not taken for the last one.
        m_server.enqueue({login(m_server), ScriptedReply(200, first), ScriptedReply(200, listingPage(1001, 1203, folder)),
                          ScriptedReply(200, "[]")});
        // Starts at 5 so that the 0 expected afterwards must have been written by the call. Parts
        // 1 to 5 are still counted in the 1203, so the value does not cut off the start of the
        // list.
        quint64 marker = 5;
        const QJsonArray parts = probe->listPartsMultipart(QStringLiteral("c"), QStringLiteral("/d/f"), Id, marker);
        QCOMPARE(parts.size(), 1203);
        QCOMPARE(marker, quint64(0));
        // The service's numeric bytes and its hash come back in the form of a part record, with
        // number and size as strings.
        QCOMPARE(parts.at(1202).toObject(), (QJsonObject{{QStringLiteral("PartNumber"), QStringLiteral("1203")},
                                                         {QStringLiteral("ETag"), QStringLiteral("h1203")},
                                                         {QStringLiteral("Size"), QStringLiteral("1203")}}));
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        // The login and three listing pages.
        QCOMPARE(requests.size(), 4);
        QVERIFY(requests.at(1).target.contains("prefix=d/~segments/f/" + Tag + "/"));
        // The next page is asked for with the full name of the last entry received, folder
        // included, not with a part number.
        QVERIFY2(requests.at(2).target.contains("marker=" + folder + "f_1000"), requests.at(2).target.constData());
    }

    // Without its saved metadata (completed, or aborted part-way by the build before), an
    // upload is taken for one that may have kept segments directly in the object's folder
    // only when its id does not say that it keeps its own folder.
    void partsWithoutSavedMetadata_data()
    {
        // Each folder read costs two listings, one with the part and one empty. An id of this
        // build reads its own folder only: one part, two listings. The older id also reads the
        // object's folder: two parts, four listings.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("listings");
        QTest::newRow("id of this build") << MarkedId << 1 << 2;
        QTest::newRow("id of the build before") << Id << 2 << 4;
    }

    void partsWithoutSavedMetadata()
    {
        QFETCH(QByteArray, id);
        QFETCH(int, parts);
        QFETCH(int, listings);
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        // The own folder lists f_1 and the object's folder f_2. Neither page has a .metadata
        // entry, which is the condition under which the id's version decides. For the marked id
        // the last two replies stay unused.
        const QByteArray own = "d/~segments/f/" + QUuid(id).toString(QUuid::WithoutBraces).toLatin1() + "/";
        m_server.enqueue({login(m_server), ScriptedReply(200, listingPage(1, 1, own)), ScriptedReply(200, "[]"),
                          ScriptedReply(200, listingPage(2, 2, "d/~segments/f/")), ScriptedReply(200, "[]")});
        quint64 marker = 0;
        const QJsonArray listed = probe->listPartsMultipart(QStringLiteral("c"), QStringLiteral("/d/f"), id, marker);
        QCOMPARE(listed.size(), parts);
        QCOMPARE(m_server.requests().size(), 1 + listings);
    }

    // Each row gives the content to be uploaded, the part number, and whether the server's part
    // list already holds that very part.
    void checkUploadPart_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint64>("number");
        QTest::addColumn<bool>("held");
        const QByteArray md5 = QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex();
        QTest::newRow("same content") << QByteArray("abc") << quint64(2) << true;
        QTest::newRow("other content, same size") << QByteArray("abd") << quint64(2) << false;
        QTest::newRow("other size") << QByteArray("abcd") << quint64(2) << false;
        QTest::newRow("not listed") << QByteArray("abc") << quint64(4) << false;
        // Only the first record of a number counts.
        QTest::newRow("first record decides") << QByteArray("abc") << quint64(3) << false;
    }

    void checkUploadPart()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint64, number);
        QFETCH(bool, held);
        const QByteArray md5 = QCryptographicHash::hash("abc", QCryptographicHash::Md5).toHex();
        // Record 2 has its md5 in upper case, so the comparison must ignore case. Number 3 is
        // listed twice, first with a foreign tag and then with the matching one.
        const QJsonArray parts{QJsonDocument::fromJson(partText(2, md5.toUpper(), 3)).object(),
                               QJsonDocument::fromJson(partText(3, "other", 3)).object(),
                               QJsonDocument::fromJson(partText(3, md5, 3)).object()};
        // The connection is never opened: the check works on the given list and data alone.
        CloudOpenStack connection;
        const QPair<bool, QByteArray> bytes = connection.checkUploadPart(number, parts, data);
        QCOMPARE(bytes.first, held);
        // The second value is the listed record when the part is held and empty otherwise, so a
        // caller can use it as the part's tag.
        QCOMPARE(bytes.second.isEmpty(), !held);
        if (held)
            QCOMPARE(QJsonDocument::fromJson(bytes.second).object(), parts.at(0).toObject());

        // A device holding more than the part: only the part's bytes count, the position stays.
        auto device = QSharedPointer<QBuffer>::create();
        // For "abc" the buffer is "xxabctail", read from position 2 for 3 bytes. Hashing from the
        // start or to the end would give another md5 and fail the held row.
        device->setData("xx" + data + "tail");
        device->open(QIODevice::ReadOnly);
        device->seek(2);
        QCOMPARE(connection.checkUploadPart(number, parts, device, data.size()).first, held);
        // The position is also put back when the part is not held, so the caller can go on to
        // upload from the same place.
        QCOMPARE(device->pos(), qint64(2));
    }

    void calculateETag()
    {
        // A null device gives an empty tag instead of a crash.
        QCOMPARE(CloudOpenStack::calculateETag(QSharedPointer<QIODevice>()), QByteArray());
        auto device = QSharedPointer<QBuffer>::create();
        device->setData("skip-content");
        device->open(QIODevice::ReadOnly);
        // Hashing starts at the current position: five bytes are passed over, "content" is hashed
        // to the end, and the position returns to 5.
        device->seek(5);
        QCOMPARE(CloudOpenStack::calculateETag(device), QCryptographicHash::hash("content", QCryptographicHash::Md5).toHex());
        QCOMPARE(device->pos(), qint64(5));
    }

    // What an abort removes: its own folder's segments, the saved metadata last, never a
    // segment the stored object's manifest names nor one directly in the object's segment
    // folder (which no upload id names); whether the id marks the upload's layout or not.
    void abort_data()
    {
        // own lists the names in the upload's folder and shared counts the segments directly in
        // the object's folder. stored selects the answer for /d/f: empty means 404. named holds
        // the segments its manifest lists, and refused the one name whose DELETE gets 403. deleted
        // is the exact order of DELETE requests, a refused one included, and error the kind of
        // outcome, "none" for success.
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<int>("shared");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("named");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QString>("error");
        const QStringList parts{QStringLiteral("f_1"), QStringLiteral("f_2")};
        // The listing returns .metadata first, as a dot sorts before "f", while the removal must
        // take it last. An abort that simply followed the listing order would fail these rows.
        const QStringList withMetadata = QStringList{QStringLiteral(".metadata")} + parts;
        const QStringList metadataLast = parts + QStringList{QStringLiteral(".metadata")};
        QTest::newRow("upload of this build") << MarkedId << withMetadata << 3 << QByteArray() << QStringList()
                                              << QString() << metadataLast << QStringLiteral("none");
        // With no .metadata in the folder, no DELETE for it is expected either.
        QTest::newRow("upload of this build, part-way aborted before")
            << MarkedId << parts << 3 << QByteArray() << QStringList() << QString() << parts << QStringLiteral("none");
        QTest::newRow("earlier record with its metadata") << Id << withMetadata << 3 << QByteArray() << QStringList()
                                                          << QString() << metadataLast << QStringLiteral("none");
        // Without the metadata an earlier record may be of the layout without upload folders:
        // the object's folder stays all the same, on every listing page.
        QTest::newRow("earlier record without metadata, two listing pages")
            << Id << parts << 1001 << QByteArray() << QStringList() << QString() << parts << QStringLiteral("none");
        // The dynamic object's prefix, c/d/~segments/f/, also covers the upload's own folder. The
        // upload's parts are still expected to go, and the two segments directly in the object's
        // folder to stay.
        QTest::newRow("beside a dynamic large object")
            << Id << parts << 2 << QByteArray("dynamic") << QStringList() << QString() << parts << QStringLiteral("none");
        // Completed after all: the stored manifest names the upload's segments.
        QTest::newRow("completed upload of this build")
            << MarkedId << (parts + QStringList{QStringLiteral("f_3")}) << 0 << QByteArray("static") << parts
            << QString() << QStringList{QStringLiteral("f_3")} << QStringLiteral("none");
        // Both parts are in use by the stored object, so only the saved metadata are removed.
        QTest::newRow("completed upload of an earlier record")
            << Id << withMetadata << 2 << QByteArray("static") << parts << QString()
            << QStringList{QStringLiteral(".metadata")} << QStringLiteral("none");
        // A refused removal stops the abort and reaches the caller; the metadata stays.
        QTest::newRow("removal refused") << MarkedId << withMetadata << 0 << QByteArray() << QStringList()
                                         << QStringLiteral("f_1") << QStringList{QStringLiteral("f_1")}
                                         << QStringLiteral("AccessDenied");
        // Without the stored object's answer no segment is known to be unused.
        QTest::newRow("stored object unreadable") << MarkedId << withMetadata << 0 << QByteArray("refused")
                                                  << QStringList() << QString() << QStringList()
                                                  << QStringLiteral("Operation");
    }

    void abort()
    {
        QFETCH(QByteArray, id);
        QFETCH(QStringList, own);
        QFETCH(int, shared);
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, named);
        QFETCH(QString, refused);
        QFETCH(QStringList, deleted);
        QFETCH(QString, error);
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue(login(m_server));
        const QString ownFolder =
            QStringLiteral("d/~segments/f/") + QUuid(id).toString(QUuid::WithoutBraces) + QLatin1Char('/');
        const QStringList sharedEntries = sharedNames(1, shared);
        // A responder is used because number and kind of requests differ from row to row. The
        // login still comes from the queue. The row's values are captured by copy, as the lambda
        // is kept by the server.
        m_server.setResponder([=](const NrqTest::RecordedRequest& request) {
            // Decoded once, so that it can be compared with the plain names of the row.
            const QString target = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path()));
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            if (request.method == "DELETE")
                return !refused.isEmpty() && target == QString::fromLatin1(Account) + QStringLiteral("/c/") + ownFolder + refused
                           ? page(403, "Forbidden", "Access was denied to this resource.")
                           : ScriptedReply(204);
            const bool object = target == QString::fromLatin1(Account) + QStringLiteral("/c/d/f");
            if (object && stored == "refused")
                return ScriptedReply(403);
            if (object && stored.isEmpty())
                return ScriptedReply(404);
            if (object && stored == "dynamic")
                return ScriptedReply(200).header("X-Object-Manifest", "c/d/~segments/f/");
            // What is left is a static large object. HEAD gets only the marking header; the
            // segment list is in the body of any other request. Its names start with the
            // container, "/c/", while listing names do not.
            if (object) {
                QJsonArray manifest;
                for (const QString& name : named)
                    manifest.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("/c/") + ownFolder + name},
                                                {QStringLiteral("bytes"), 1},
                                                {QStringLiteral("hash"), QStringLiteral("h")}});
                return ScriptedReply(200, request.method == "HEAD" ? QByteArray()
                                                                   : QJsonDocument(manifest).toJson(QJsonDocument::Compact))
                    .header("X-Static-Large-Object", "True");
            }
            // Every request that is neither a DELETE nor for the object itself is answered as a
            // container listing.
            const QString prefix = query.queryItemValue(QStringLiteral("prefix"), QUrl::FullyDecoded);
            const QString marker = query.queryItemValue(QStringLiteral("marker"), QUrl::FullyDecoded);
            // The object's folder lists the upload's folder as a subdirectory.
            QStringList names;
            if (prefix == ownFolder) {
                for (const QString& name : own)
                    names << ownFolder + name;
            } else {
                names = sharedEntries + QStringList{ownFolder};
            }
            // The marker below works by comparing names, so the entries must be in name order
            // first.
            names.sort();
            QJsonArray entries;
            for (const QString& name : qAsConst(names)) {
                // A page starts strictly after the marker and ends at 1000 entries. With 1001
                // shared segments the object's folder has 1002 entries, counting the subdirectory:
                // the first page holds 1000, the second f_998 and f_999, the third none.
                if (name <= marker || entries.size() == 1000)
                    continue;
                if (name.endsWith(QLatin1Char('/')))
                    entries.append(QJsonObject{{QStringLiteral("subdir"), name}});
                else
                    entries.append(QJsonObject{{QStringLiteral("name"), name},
                                               {QStringLiteral("bytes"), 1},
                                               {QStringLiteral("hash"), QStringLiteral("h")}});
            }
            return ScriptedReply(200, QJsonDocument(entries).toJson(QJsonDocument::Compact));
        });

        const Outcome aborted = outcome([&] { probe->abortMultipartUpload(QStringLiteral("c"), QStringLiteral("/d/f"), id); });
        QCOMPARE(aborted.kind, error);
        QStringList sent;
        for (const NrqTest::RecordedRequest& request : m_server.requests()) {
            if (request.method != "DELETE")
                continue;
            // The three extra characters are "/c/", which leaves the name within the container.
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path().mid(Account.size() + 3)));
            // Names in the upload's folder are shortened to match the row. A name outside it keeps
            // its full path, so a wrongly removed shared f_1 cannot pass for the upload's own f_1.
            sent << (name.startsWith(ownFolder) ? name.mid(ownFolder.size()) : name);
        }
        // The lists are compared in order, which is what proves that .metadata goes last and that
        // nothing is sent after a refused removal.
        QCOMPARE(sent, deleted);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSwiftLargeObjects)
#include "tst_swiftlargeobjects.moc"
