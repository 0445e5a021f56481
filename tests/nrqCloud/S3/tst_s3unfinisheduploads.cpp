// test-peers: swift moto
//
// The unfinished multipart uploads of one key, listed by the S3 connection: against Swift's
// s3api (both signatures) and moto as they keep uploads begun, aborted and completed, and
// against a scripted server for the pages and broken replies no peer gives.

#include "peers.h"
#include "scriptedhttpserver.h"

#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iunfinisheduploads.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudamazons3like.h"

#include <QDateTime>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

namespace {

// Checks which multipart uploads the S3 connection reports as unfinished for one key. Tests
// against the peers go through peerConnection() and the factory, begin real uploads in buckets
// made by initTestCase(), and note their keys in m_keysUsed so that cleanupTestCase() can abort
// leftovers before it removes the buckets. Tests against the scripted server get their connection
// from scripted(), feed it pages built by uploadsPage() and upload(), and read back through
// queryOf() what was asked. Both kinds of connection start from the settings made here.
QVariantMap baseConfig(const QString& type, const QString& endpoint, const QString& signature)
{
    QVariantMap config;
    config.insert(Config::CloudType, type);
    config.insert(Config::CloudId, QUuid::createUuid().toString());
    config.insert(Config::Endpoint, endpoint);
    config.insert(Config::UseSsl, false);
    config.insert(Config::S3::AccessKey, QStringLiteral("test:tester"));
    config.insert(Config::S3::SecretKey, QStringLiteral("testing"));
    config.insert(Config::S3::Signature, signature);
    return config;
}

// The inner text goes in unescaped, so it must be well-formed XML by itself. Callers supply the
// truncation flag, the markers and the uploads, in whatever order the case needs.
QByteArray uploadsPage(const QByteArray& inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<ListMultipartUploadsResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Bucket>b</Bucket>"
           + inner + "</ListMultipartUploadsResult>";
}

// Without a time the Initiated element is left out altogether, not sent empty; the paging test
// uses this for an upload whose time must come back invalid.
QByteArray upload(const QByteArray& key, const QByteArray& id, const QByteArray& initiated = QByteArray())
{
    QByteArray entry = "<Upload><Key>" + key + "</Key><UploadId>" + id + "</UploadId>";
    if (!initiated.isEmpty())
        entry += "<Initiated>" + initiated + "</Initiated>";
    return entry + "<StorageClass>STANDARD</StorageClass></Upload>";
}

// The query items as decoded text, "name=value" joined by "&" in the order sent.
QString queryOf(const NrqTest::RecordedRequest& request)
{
    const int q = request.target.indexOf('?');
    if (q < 0)
        return QString();
    QStringList items;
    // Items are split before they are decoded, so an encoded & or = inside a value cannot cut it.
    // For example "uploads&prefix=dir%2Fk" becomes "uploads=&prefix=dir/k"; a name sent with or
    // without its = reads the same.
    for (const QByteArray& item : request.target.mid(q + 1).split('&')) {
        const int eq = item.indexOf('=');
        const QByteArray name = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        items << QString::fromUtf8(QByteArray::fromPercentEncoding(name)) + QLatin1Char('=')
                     + QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return items.join(QLatin1Char('&'));
}

// Sorted, because the tests make no demand on the order in which a peer lists uploads. Duplicates
// are kept, so an upload listed twice makes the comparison fail.
QStringList idsOf(const QList<IUnfinishedUploads::Upload>& uploads)
{
    QStringList ids;
    for (const IUnfinishedUploads::Upload& entry : uploads)
        ids << QString::fromUtf8(entry.uploadId);
    ids.sort();
    return ids;
}

// Puts expected ids in the order idsOf() uses; the peers choose the ids, so it is not known
// beforehand which sorts first.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

} // namespace

class TestS3UnfinishedUploads : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::S3Peer m_s3;
    QString m_swiftBucket;
    QString m_motoBucket;

    // "swift V2", "swift V4" or "moto".
    std::unique_ptr<CloudAmazonS3Like> peerConnection(const QString& peer) const
    {
        QVariantMap config;
        if (peer == QLatin1String("moto")) {
            config = baseConfig(TypeName::S3Compatible, QStringLiteral("http://s3.localhost/"), QStringLiteral("V4"));
        } else {
            // The second word of the peer's name is the signature version: "swift V2" gives "V2".
            // The inserts below replace the base credentials with those of the peer, while moto
            // keeps the base ones.
            config = baseConfig(TypeName::S3Compatible, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/'),
                                peer.section(QLatin1Char(' '), 1));
            config.insert(Config::S3::AccessKey, m_s3.accessKey);
            config.insert(Config::S3::SecretKey, m_s3.secretKey);
            config.insert(Config::S3::Region, m_s3.region);
        }
        std::unique_ptr<IConnection> connection(CloudFactory::create(config));
        // Ownership moves only once the cast has succeeded. If it fails, the first pointer still
        // deletes the object and the caller gets null, which the tests check before use.
        auto* s3 = dynamic_cast<CloudAmazonS3Like*>(connection.get());
        if (s3)
            connection.release();
        return std::unique_ptr<CloudAmazonS3Like>(s3);
    }

    // Both Swift signatures share one bucket, so their rows must use different keys.
    QString bucketOf(const QString& peer) const
    {
        return peer == QLatin1String("moto") ? m_motoBucket : m_swiftBucket;
    }

    // A connection of the generic type on the scripted server, version 2.
    static std::unique_ptr<CloudAmazonS3Like> scripted(const NrqTest::ScriptedHttpServer& server)
    {
        // Made directly, not by the factory, so a refused configuration shows up as null.
        std::unique_ptr<CloudAmazonS3Like> connection(new CloudAmazonS3Like(TypeS3Compatible));
        if (!connection->setConfig(baseConfig(TypeName::S3Compatible, server.url().toString(), QStringLiteral("V2"))))
            return nullptr;
        return connection;
    }

    // Aborts what the peer still lists under the bucket's keys, removes objects and bucket.
    static void removeBucket(CloudAmazonS3Like& connection, const QString& bucket, const QStringList& keys)
    {
        // A test that stopped halfway may have left uploads open. The list is complete before the
        // first abort, so aborting does not disturb the loop.
        for (const QString& key : keys)
            for (const IUnfinishedUploads::Upload& left : connection.unfinishedUploads(bucket, key))
                connection.abortMultipartUpload(bucket, key, left.uploadId);
        // The loop relies on listing() moving the marker on and leaving it empty after the last
        // page.
        QString marker;
        do {
            const QJsonArray page = connection.listing(bucket, QString(), marker, QString(), 1000).array();
            for (const QJsonValue& entry : page)
                connection.delete_(bucket, entry.toObject());
        } while (!marker.isEmpty());
        QVERIFY(connection.removeContainers(bucket));
    }

    // Filled by the peer test before it begins an upload and read once by cleanupTestCase(), which
    // tries every key in both buckets; a key that was used with the other peer simply has nothing
    // to abort.
    QStringList m_keysUsed;

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(s3);
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(moto);
        // Must be set before the first peerConnection() for Swift, which takes endpoint,
        // credentials and region from it.
        m_s3 = s3;
        m_swiftBucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-unfinished"));
        m_motoBucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-unfinished"));
        // One Swift signature is enough here, since V2 works in the same bucket.
        for (const QString& peer : {QStringLiteral("swift V4"), QStringLiteral("moto")}) {
            auto connection = peerConnection(peer);
            QVERIFY(connection);
            QVERIFY(connection->createContainers(QJsonObject{{QStringLiteral("name"), bucketOf(peer)}}));
        }
    }

    void cleanupTestCase()
    {
        for (const QString& peer : {QStringLiteral("swift V4"), QStringLiteral("moto")}) {
            auto connection = peerConnection(peer);
            // The bucket names are still empty if initTestCase() ended before it made them; then
            // there is nothing to remove.
            if (!connection || bucketOf(peer).isEmpty())
                continue;
            try {
                removeBucket(*connection, bucketOf(peer), m_keysUsed);
            } catch (const NRQ::Exception::Base& error) {
                QFAIL(qPrintable(peer + QStringLiteral(": ") + error.message()));
            }
        }
    }

    void everyS3TypeListsUnfinishedUploads_data()
    {
        QTest::addColumn<int>("type");
        for (Type type : S3CompatibleTypes + AmazonS3Types)
            QTest::newRow(qPrintable(cloudTypeName(type))) << int(type);
    }

    // The callers reach the listing through a cast of whatever the factory made.
    void everyS3TypeListsUnfinishedUploads()
    {
        QFETCH(int, type);
        const QVariantMap config =
            baseConfig(cloudTypeName(Type(type)), QStringLiteral("http://storage.localhost:8000/"), QStringLiteral("V4"));
        std::unique_ptr<IConnection> connection(CloudFactory::create(config));
        QVERIFY(connection);
        // The cast is made at run time from the factory's interface pointer, so a type that lacks
        // the listing gives null here, as it would for a caller.
        QVERIFY(dynamic_cast<IUnfinishedUploads*>(connection.get()));
    }

    // ---- against the peers ----

    void peerListsTheKeysUnfinishedUploads_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("key");
        for (const QString& peer : {QStringLiteral("swift V2"), QStringLiteral("swift V4"), QStringLiteral("moto")}) {
            // Joins both words of the peer's name: "swift V2" gives "swiftV2", and "moto", having
            // no second word, stays "moto". The keys of the two Swift rows thus differ within
            // their shared bucket, for example /swiftV2/a/b and /swiftV4/a/b.
            const QString tag = peer.section(QLatin1Char(' '), 0, 0) + peer.section(QLatin1Char(' '), 1);
            QTest::newRow(qPrintable(peer + QStringLiteral(", plain key")))
                << peer << QStringLiteral("/%1/a/b").arg(tag);
            // arg() fills only the lowest-numbered marker, %1, so the %41 stays in the key as
            // written. Decoded once too often it would turn into "A", and a + taken for a blank
            // would also name another key.
            QTest::newRow(qPrintable(peer + QStringLiteral(", blanks, %, + and non-ASCII")))
                << peer << QStringLiteral("/%1/dir with blanks/r\u00e9sum\u00e9 100%41 a+b \u65e5\u672c").arg(tag);
        }
    }

    // Two uploads of the key are listed with their times, one of a longer key and a completed
    // one are not; after an abort only the other stays.
    void peerListsTheKeysUnfinishedUploads()
    {
        QFETCH(QString, peer);
        QFETCH(QString, key);
        auto connection = peerConnection(peer);
        QVERIFY(connection);
        const QString bucket = bucketOf(peer);
        // The longer key begins with the whole of the shorter one, as /swiftV2/a/bc does with
        // /swiftV2/a/b. A listing by prefix alone would include it, so the connection has to
        // compare whole keys.
        const QString longer = key + QLatin1Char('c');
        // Noted before the first upload begins, so that cleanup finds the uploads even if a later
        // step throws.
        m_keysUsed << key << longer;
        QList<IUnfinishedUploads::Upload> listed;
        try {
            const QDateTime before = QDateTime::currentDateTimeUtc();
            const QByteArray first = connection->beginMultipartUpload(bucket, key, QVariantMap());
            const QByteArray second = connection->beginMultipartUpload(bucket, key, QVariantMap());
            const QByteArray other = connection->beginMultipartUpload(bucket, longer, QVariantMap());
            const QByteArray completed = connection->beginMultipartUpload(bucket, key, QVariantMap());
            // The upload is completed with its single part, using the tag returned for that part;
            // it must then be missing from the list although it has the same key as the two still
            // open.
            const QByteArray tag = connection->uploadMultipart(bucket, key, completed, 1, "the only part", QUuid());
            connection->endMultipartUpload(bucket, key, completed, {qMakePair(quint64(1), tag)});

            listed = connection->unfinishedUploads(bucket, key);
            QCOMPARE(idsOf(listed),
                     sorted({QString::fromUtf8(first), QString::fromUtf8(second)}));
            for (const IUnfinishedUploads::Upload& entry : listed) {
                QVERIFY2(entry.initiated.isValid(), entry.uploadId.constData());
                // The time specification is checked by itself because two QDateTime values can be
                // equal as instants while one is in local time.
                QCOMPARE(entry.initiated.timeSpec(), Qt::UTC);
                // Swift runs on this machine and tells the time it kept; moto answers every
                // upload with one fixed time of 2010.
                if (peer != QLatin1String("moto"))
                    QVERIFY2(qAbs(entry.initiated.secsTo(before)) < 300,
                             qPrintable(entry.initiated.toString(Qt::ISODateWithMs)));
            }
            QCOMPARE(idsOf(connection->unfinishedUploads(bucket, longer)), QStringList{QString::fromUtf8(other)});

            connection->abortMultipartUpload(bucket, key, first);
            QCOMPARE(idsOf(connection->unfinishedUploads(bucket, key)), QStringList{QString::fromUtf8(second)});
            connection->abortMultipartUpload(bucket, key, second);
            connection->abortMultipartUpload(bucket, longer, other);
            // With everything aborted the result is an empty list and not an exception, unlike the
            // missing bucket below.
            QCOMPARE(connection->unfinishedUploads(bucket, key).size(), 0);
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
    }

    void missingBucketIsAnError()
    {
        auto connection = peerConnection(QStringLiteral("moto"));
        QVERIFY(connection);
        // The name is freshly made and no such bucket was created. An empty list would hide a
        // mistyped bucket, so the call has to throw.
        QVERIFY_EXCEPTION_THROWN(
            connection->unfinishedUploads(NrqTestPeers::uniqueName(QStringLiteral("nrq-none")), QStringLiteral("/k")),
            Exception::Operation);
    }

    // ---- replies no peer gives ----

    void pagesAreFollowedToTheEnd_data()
    {
        QTest::addColumn<QByteArray>("firstPage");
        QTest::addColumn<QString>("secondQuery");
        // The middle upload shares the prefix dir/k but has another key, so id 9 must be dropped.
        // The page ends with dir/k and id 2, the pair from which the rows with absent markers
        // expect the next request to be built.
        const QByteArray entries = upload("dir/k", "1", "2024-05-01T10:00:00.000Z") + upload("dir/k b", "9")
                                   + upload("dir/k", "2");
        QTest::newRow("the service's markers")
            << QByteArray("<IsTruncated>true</IsTruncated><NextKeyMarker>dir/k</NextKeyMarker>"
                          "<NextUploadIdMarker>2</NextUploadIdMarker>" + entries)
            << QStringLiteral("uploads=&key-marker=dir/k&upload-id-marker=2&prefix=dir/k");
        QTest::newRow("no markers: after the last upload")
            << QByteArray("<IsTruncated>true</IsTruncated>" + entries)
            << QStringLiteral("uploads=&key-marker=dir/k&upload-id-marker=2&prefix=dir/k");
        // Swift's s3api sends both markers empty on a cut page.
        QTest::newRow("empty markers: after the last upload")
            << QByteArray("<NextKeyMarker></NextKeyMarker><NextUploadIdMarker></NextUploadIdMarker>"
                          "<IsTruncated>true</IsTruncated>" + entries)
            << QStringLiteral("uploads=&key-marker=dir/k&upload-id-marker=2&prefix=dir/k");
        // The given key marker is used and only the missing id is filled in from the last upload,
        // so the second query is the same as in the other rows.
        QTest::newRow("key marker alone: the last upload's id")
            << QByteArray("<IsTruncated>true</IsTruncated><NextKeyMarker>dir/k</NextKeyMarker>" + entries)
            << QStringLiteral("uploads=&key-marker=dir/k&upload-id-marker=2&prefix=dir/k");
    }

    void pagesAreFollowedToTheEnd()
    {
        QFETCH(QByteArray, firstPage);
        QFETCH(QString, secondQuery);
        // Declared before the connection, so it is destroyed after it.
        NrqTest::ScriptedHttpServer server;
        server.enqueue(NrqTest::ScriptedReply(200, uploadsPage(firstPage)));
        // The last page brings a time without milliseconds and another key below the prefix,
        // dir/k/sub, whose id 8 must be dropped as well.
        server.enqueue(NrqTest::ScriptedReply(
            200, uploadsPage("<IsTruncated>false</IsTruncated>" + upload("dir/k", "3", "2024-05-01T12:30:00Z")
                             + upload("dir/k/sub", "8"))));
        auto connection = scripted(server);
        QVERIFY(connection);
        const QList<IUnfinishedUploads::Upload> uploads =
            connection->unfinishedUploads(QStringLiteral("b"), QStringLiteral("/dir/k"));

        // Exactly two: the first page's true flag asks for another page and the second page's
        // false ends the loop.
        QCOMPARE(server.requestCount(), 2);
        QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
        QCOMPARE(server.requests().at(0).path(), QByteArray("/b/"));
        // The key is passed as /dir/k, but the prefix is sent without the leading slash. The first
        // request carries no markers at all.
        QCOMPARE(queryOf(server.requests().at(0)), QStringLiteral("uploads=&prefix=dir/k"));
        QCOMPARE(queryOf(server.requests().at(1)), secondQuery);
        // Five uploads arrive on the two pages, three and then two; without ids 9 and 8, three are
        // left, in the order they were sent.
        QCOMPARE(uploads.size(), 3);
        QCOMPARE(uploads.at(0).uploadId, QByteArray("1"));
        QCOMPARE(uploads.at(0).initiated, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(uploads.at(1).uploadId, QByteArray("2"));
        // An upload without a time is still listed, with an invalid one, whereas a missing
        // UploadId is an error in the test below.
        QVERIFY(!uploads.at(1).initiated.isValid());
        QCOMPARE(uploads.at(2).uploadId, QByteArray("3"));
        QCOMPARE(uploads.at(2).initiated, QDateTime(QDate(2024, 5, 1), QTime(12, 30), Qt::UTC));
    }

    void unreadableRepliesAreErrors_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A fragment that the error's text must contain, so that each row proves it failed for its
        // own reason and not for another row's.
        QTest::addColumn<QString>("message");
        QTest::newRow("not XML") << QByteArray("<html><body>proxy login") << "is not XML";
        QTest::newRow("another document")
            << QByteArray("<?xml version=\"1.0\"?>"
                          "<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>")
            << "is not a ListMultipartUploadsResult document";
        // The first upload is complete, yet the whole reply is refused: a partly readable list is
        // not returned.
        QTest::newRow("an upload without UploadId")
            << uploadsPage("<IsTruncated>false</IsTruncated>" + upload("dir/k", "1")
                           + "<Upload><Key>dir/k</Key><Initiated>2024-05-01T10:00:00.000Z</Initiated></Upload>")
            << "has no UploadId";
        // The flag promises more, but there is neither a marker nor an upload to derive one from.
        QTest::newRow("cut short, nothing to go on")
            << uploadsPage("<IsTruncated>true</IsTruncated>") << "names no next page";
        // The first request has no markers, so being sent on to dir/k and id 1 is still progress.
        // The second request asks for exactly that place and gets the same page, which names it
        // again; following it would never end.
        QTest::newRow("the same page again")
            << uploadsPage("<IsTruncated>true</IsTruncated><NextKeyMarker>dir/k</NextKeyMarker>"
                           "<NextUploadIdMarker>1</NextUploadIdMarker>" + upload("dir/k", "1"))
            << "names the page just read as the next one";
    }

    // Never an empty list taken for "nothing unfinished".
    void unreadableRepliesAreErrors()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        NrqTest::ScriptedHttpServer server;
        // A default reply answers every request alike, which lets the repeated page be served as
        // often as it is asked for.
        server.setDefaultReply(NrqTest::ScriptedReply(200, body));
        auto connection = scripted(server);
        QVERIFY(connection);
        try {
            const QList<IUnfinishedUploads::Upload> uploads =
                connection->unfinishedUploads(QStringLiteral("b"), QStringLiteral("/dir/k"));
            // Reached only if the reply was accepted; the count in the message tells an empty list
            // from a partial one.
            QFAIL(qPrintable(QStringLiteral("accepted, %1 uploads").arg(uploads.size())));
        } catch (const Exception::InvalidData& error) {
            QVERIFY2(error.message().contains(message), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QLatin1String("dir/k")), qPrintable(error.message()));
            // The exception must carry the reply's body unchanged, so that the cause can be read
            // from what the server really sent.
            QCOMPARE(error.data(), body);
        }
        // The same page is asked for once more at most.
        QVERIFY(server.requestCount() <= 2);
    }
};

QTEST_GUILESS_MAIN(TestS3UnfinishedUploads)
#include "tst_s3unfinisheduploads.moc"
