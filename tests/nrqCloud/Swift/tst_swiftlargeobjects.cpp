// Static large objects on the scripted server: segment names encoded once and named alike
// in the manifest, the manifest's form, part listing to the last page, part checks.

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

const QByteArray Id = "{6f1c0d52-3a1b-4c8e-9d0f-1a2b3c4d5e6f}";
const QByteArray Tag = "6f1c0d52-3a1b-4c8e-9d0f-1a2b3c4d5e6f";

QByteArray partText(quint64 number, const QByteArray& etag, quint64 size)
{
    const QJsonObject record{{QStringLiteral("PartNumber"), QString::number(number)},
                             {QStringLiteral("ETag"), QString::fromLatin1(etag)},
                             {QStringLiteral("Size"), QString::number(size)}};
    return QJsonDocument(record).toJson(QJsonDocument::Indented);
}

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

class TestSwiftLargeObjects : public QObject
{
    Q_OBJECT

private:
    ScriptedHttpServer m_server;

private slots:
    void init() { m_server.reset(); }

    void beginSavesTheMetadata()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.setDefaultReply(ScriptedReply(201));
        m_server.enqueue(login(m_server));
        const QVariantMap metadata{{CloudFileMetaData::RealSize, 7}};
        const QByteArray first = probe->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/d/f"), metadata);
        const QByteArray second = probe->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/d/f"), metadata);
        QCOMPARE(first.size(), 38);
        QVERIFY(first != second);
        const NrqTest::RecordedRequest saved = m_server.requests().at(1);
        QCOMPARE(saved.method, QByteArray("PUT"));
        QCOMPARE(saved.path(), Account + "/c/d/~segments/f/" + QUuid(first).toString(QUuid::WithoutBraces).toLatin1() + "/.metadata");
        QCOMPARE(QJsonDocument::fromJson(saved.body).object().toVariantMap().value(CloudFileMetaData::RealSize).toInt(), 7);
    }

    // A segment is PUT under one encoded name, and the manifest names that very object.
    void segmentNamesMatchTheManifest()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        const QString path = QStringLiteral("/dir/a b%41+.bin");
        // Begun elsewhere: the saved metadata are asked for (none here), then the name is looked at.
        m_server.enqueue({login(m_server), ScriptedReply(201).header("Etag", "e3"), ScriptedReply(404), ScriptedReply(404),
                          ScriptedReply(201).header("Etag", "\"m\""), ScriptedReply(204)});
        const QByteArray tag = probe->uploadMultipart(QStringLiteral("c"), path, Id, 3, QByteArray("abc"), QUuid());
        QCOMPARE(tag, partText(3, "e3", 3));
        LogCapture log;
        const QJsonObject result = probe->endMultipartUpload(QStringLiteral("c"), path, Id, {qMakePair(quint64(3), tag)});
        // No saved metadata anywhere: the loss is noted.
        QCOMPARE(log.matching(QStringLiteral("OpenStack: the metadata of the large object are lost, object: /dir/a b%41+.bin")).size(), 1);

        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        const QByteArray segmentTarget = Account + "/c/dir/~segments/a%20b%2541+.bin/" + Tag + "/a%20b%2541+.bin_3";
        QCOMPARE(requests.at(1).target, segmentTarget);
        QCOMPARE(requests.at(1).body, QByteArray("abc"));
        QVERIFY(!requests.at(1).hasHeader("X-Object-Meta-Nr-Realsize"));

        QCOMPARE(requests.at(2).method, QByteArray("GET"));
        QVERIFY(requests.at(2).target.endsWith(Tag + "/.metadata"));
        // Nothing stored under the name yet (404), so nothing to tidy.
        QCOMPARE(requests.at(3).method, QByteArray("HEAD"));
        const NrqTest::RecordedRequest manifest = requests.at(4);
        QCOMPARE(manifest.method, QByteArray("PUT"));
        QCOMPARE(manifest.target, Account + "/c/dir/a%20b%2541+.bin?multipart-manifest=put");
        QCOMPARE(manifest.header("X-Static-Large-Object"), QByteArray("true"));
        const QJsonArray entries = QJsonDocument::fromJson(manifest.body).array();
        QCOMPARE(entries.size(), 1);
        const QString named = entries.at(0).toObject().value(QStringLiteral("path")).toString();
        QCOMPARE(named, QStringLiteral("/c/dir/~segments/a b%41+.bin/") + QString::fromLatin1(Tag) + QStringLiteral("/a b%41+.bin_3"));
        // The service quotes the manifest path itself: the same object the PUT wrote.
        QCOMPARE(QUrl::toPercentEncoding(named, "/+"), segmentTarget.mid(Account.size()));
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("etag")).toString(), QStringLiteral("e3"));
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("size_bytes")), QJsonValue(QStringLiteral("3")));

        QCOMPARE(result.value(QStringLiteral("Name")).toString(), path);
        QCOMPARE(result.value(QStringLiteral("Size")).toDouble(), 3.0);
        QCOMPARE(result.value(QStringLiteral("Etag")).toString(), QStringLiteral("\"m\""));
        // The saved metadata of the upload are removed once the manifest is in place.
        QCOMPARE(requests.at(5).method, QByteArray("DELETE"));
        QVERIFY(requests.at(5).target.endsWith(Tag + "/.metadata"));
    }

    void manifestOfTwoParts()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.setDefaultReply(ScriptedReply(204));
        m_server.enqueue({login(m_server), ScriptedReply(201)});
        const QVariantMap metadata{{CloudFileMetaData::FilePermissions, 420}};
        const QByteArray id = probe->beginMultipartUpload(QStringLiteral("c"), QStringLiteral("/f"), metadata);
        m_server.enqueue({ScriptedReply(404), ScriptedReply(201)});
        const QJsonObject result = probe->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/f"), id,
                                                             {qMakePair(quint64(1), partText(1, "a", 5242880)),
                                                              qMakePair(quint64(2), partText(2, "b", 17))});
        QCOMPARE(result.value(QStringLiteral("Size")).toDouble(), 5242897.0);
        const NrqTest::RecordedRequest manifest = m_server.requests().at(3);
        QCOMPARE(manifest.header("X-Object-Meta-Nr-Unixpermissons"), QByteArray("420"));
        const QJsonArray entries = QJsonDocument::fromJson(manifest.body).array();
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("size_bytes")).toString(), QStringLiteral("5242880"));
        QCOMPARE(entries.at(1).toObject().value(QStringLiteral("size_bytes")).toString(), QStringLiteral("17"));
    }

    // A tag that is no part record is refused before anything is written.
    void unreadablePartTag()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        QCOMPARE(outcome([&] {
                     probe->endMultipartUpload(QStringLiteral("c"), QStringLiteral("/f"), Id, {qMakePair(quint64(1), QByteArray("\"etag\""))});
                 }).kind,
                 QStringLiteral("MultipartUploadError"));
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
        m_server.enqueue({login(m_server), ScriptedReply(200, first), ScriptedReply(200, listingPage(1001, 1203, folder)),
                          ScriptedReply(200, "[]")});
        quint64 marker = 5;
        const QJsonArray parts = probe->listPartsMultipart(QStringLiteral("c"), QStringLiteral("/d/f"), Id, marker);
        QCOMPARE(parts.size(), 1203);
        QCOMPARE(marker, quint64(0));
        QCOMPARE(parts.at(1202).toObject(), (QJsonObject{{QStringLiteral("PartNumber"), QStringLiteral("1203")},
                                                         {QStringLiteral("ETag"), QStringLiteral("h1203")},
                                                         {QStringLiteral("Size"), QStringLiteral("1203")}}));
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 4);
        QVERIFY(requests.at(1).target.contains("prefix=d/~segments/f/" + Tag + "/"));
        QVERIFY2(requests.at(2).target.contains("marker=" + folder + "f_1000"), requests.at(2).target.constData());
    }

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
        const QJsonArray parts{QJsonDocument::fromJson(partText(2, md5.toUpper(), 3)).object(),
                               QJsonDocument::fromJson(partText(3, "other", 3)).object(),
                               QJsonDocument::fromJson(partText(3, md5, 3)).object()};
        CloudOpenStack connection;
        const QPair<bool, QByteArray> bytes = connection.checkUploadPart(number, parts, data);
        QCOMPARE(bytes.first, held);
        QCOMPARE(bytes.second.isEmpty(), !held);
        if (held)
            QCOMPARE(QJsonDocument::fromJson(bytes.second).object(), parts.at(0).toObject());

        // A device holding more than the part: only the part's bytes count, the position stays.
        auto device = QSharedPointer<QBuffer>::create();
        device->setData("xx" + data + "tail");
        device->open(QIODevice::ReadOnly);
        device->seek(2);
        QCOMPARE(connection.checkUploadPart(number, parts, device, data.size()).first, held);
        QCOMPARE(device->pos(), qint64(2));
    }

    void calculateETag()
    {
        QCOMPARE(CloudOpenStack::calculateETag(QSharedPointer<QIODevice>()), QByteArray());
        auto device = QSharedPointer<QBuffer>::create();
        device->setData("skip-content");
        device->open(QIODevice::ReadOnly);
        device->seek(5);
        QCOMPARE(CloudOpenStack::calculateETag(device), QCryptographicHash::hash("content", QCryptographicHash::Md5).toHex());
        QCOMPARE(device->pos(), qint64(5));
    }

    // Abort removes what the upload's folder holds, paging to the end, and nothing else.
    void abortRemovesOnlyItsOwnFolder()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        const QByteArray folder = "d/~segments/f/" + Tag + "/";
        m_server.setDefaultReply(ScriptedReply(204));
        m_server.enqueue({login(m_server), ScriptedReply(200, listingPage(1, 2, folder)), ScriptedReply(200, "[]")});
        probe->abortMultipartUpload(QStringLiteral("c"), QStringLiteral("/d/f"), Id);
        QStringList deleted;
        for (const NrqTest::RecordedRequest& request : m_server.requests())
            if (request.method == "DELETE")
                deleted << QString::fromLatin1(request.target);
        QCOMPARE(deleted, (QStringList{QString::fromLatin1(Account + "/c/" + folder + "f_1"),
                                       QString::fromLatin1(Account + "/c/" + folder + "f_2")}));
    }
};

QTEST_GUILESS_MAIN(TestSwiftLargeObjects)
#include "tst_swiftlargeobjects.moc"
