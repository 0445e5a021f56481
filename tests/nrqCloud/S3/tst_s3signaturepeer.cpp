// test-peers: swift
// Requests and links signed with versions 2 and 4 against a peer that checks
// them (Swift's s3api), in path style and as virtual hosts; links are fetched
// with curl.

#include "S3/cloudamazons3likeprivate.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "peers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
namespace E = NRQ::Cloud::Api::Exception;

namespace {

using Headers = CloudAmazonS3LikePrivate::Headers;

// The body of a link fetched with curl, or the HTTP status text when it failed.
QByteArray curlGet(const QString& url, int* status)
{
    QProcess process;
    process.start(QStringLiteral("curl"),
                  {QStringLiteral("-s"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                   QStringLiteral("--max-time"), QStringLiteral("30"), QStringLiteral("-o"),
                   QStringLiteral("-"), QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), url});
    if (!process.waitForFinished(40000))
        return QByteArray();
    QByteArray out = process.readAllStandardOutput();
    const int newline = out.lastIndexOf('\n');
    *status = out.mid(newline + 1).toInt();
    out.truncate(newline);
    return out;
}

QString oddKey()
{
    return QString::fromUtf8("/dir with blanks/a+b%41%c \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80.bin");
}

} // namespace

class TestS3SignaturePeer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void roundTrip_data();
    void roundTrip();
    void wrongSecretIsRefused_data();
    void wrongSecretIsRefused();

private:
    void configure(CloudAmazonS3LikePrivate& engine, const QString& version, bool pathStyle,
                   const QByteArray& secret) const;

    NrqTestPeers::S3Peer m_peer;
    bool m_havePeer = false;
};

void TestS3SignaturePeer::initTestCase()
{
    NRQ::Core::GlobalConfig::instance().setRetryCount(2);
    NRQ::Core::GlobalConfig::instance().setRetryTimeout(10);
    QString error;
    m_havePeer = NrqTestPeers::s3(&m_peer, &error);
    if (!m_havePeer)
        QFAIL(qPrintable(error));
}

void TestS3SignaturePeer::configure(CloudAmazonS3LikePrivate& engine, const QString& version,
                                    bool pathStyle, const QByteArray& secret) const
{
    QVariantMap config;
    config.insert(Config::S3::AccessKey, m_peer.accessKey.toUtf8());
    config.insert(Config::S3::SecretKey, secret);
    config.insert(Config::S3::Signature, version);
    config.insert(Config::S3::Region, m_peer.region);
    QVERIFY(engine.setConfig(config));
    const QString host = pathStyle ? m_peer.host : m_peer.virtualHostDomain;
    engine.setEndpoint(QUrl(QStringLiteral("http://%1:%2/").arg(host).arg(m_peer.port)));
    engine.setUsePathStyle(pathStyle);
}

void TestS3SignaturePeer::roundTrip_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("pathStyle");
    QTest::newRow("V4 path style") << "V4" << true;
    QTest::newRow("V4 virtual host") << "V4" << false;
    QTest::newRow("V2 path style") << "V2" << true;
    QTest::newRow("V2 virtual host") << "V2" << false;
}

void TestS3SignaturePeer::roundTrip()
{
    QFETCH(QString, version);
    QFETCH(bool, pathStyle);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, version, pathStyle, m_peer.secretKey.toUtf8());
    const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("sig"));
    QVERIFY(!engine.usePathStyle(bucket) || pathStyle);

    Headers headers;
    engine.put(bucket, "/", QUrlQuery(), headers, true, QByteArray(), QUuid());
    // The peer listens on its own port, which "Host" names (the caller's map holds what was sent).
    const QString host = pathStyle ? m_peer.host : bucket + QLatin1Char('.') + m_peer.virtualHostDomain;
    QCOMPARE(headers.value("Host"), QStringLiteral("%1:%2").arg(host).arg(m_peer.port).toUtf8());

    // An object with metadata headers under an awkward key, then read back.
    const QByteArray content = QByteArray("signed content \x00\x01\xFF", 19).repeated(100);
    headers = engine.header({{"RealSize", 1900}, {"ContentEncoding", "identity"},
                             {"Content-Type", "application/x-test"}});
    engine.put(bucket, oddKey(), QUrlQuery(), headers, true, content, QUuid());

    headers.clear();
    QByteArray body;
    engine.get(bucket, oddKey(), QUrlQuery(), headers, true, body, QUuid());
    QCOMPARE(body, content);

    headers = {{"Range", "bytes=15-18"}};
    engine.get(bucket, oddKey(), QUrlQuery(), headers, true, body, QUuid());
    QCOMPARE(body, content.mid(15, 4));

    headers.clear();
    const QVariantMap metaData =
        engine.metaDataFromHeader(engine.head(bucket, oddKey(), QUrlQuery(), headers, true).second);
    QCOMPARE(metaData.value("RealSize").toString(), QStringLiteral("1900"));
    QCOMPARE(metaData.value("ContentEncoding").toString(), QStringLiteral("identity"));
    QCOMPARE(metaData.value("content-type").toString(), QStringLiteral("application/x-test"));

    // A 0-byte object.
    headers.clear();
    engine.put(bucket, "/empty", QUrlQuery(), headers, true, QByteArray(), QUuid());
    headers.clear();
    body = "stale";
    engine.get(bucket, "/empty", QUrlQuery(), headers, true, body, QUuid());
    QVERIFY(body.isEmpty());

    // Listing query values with "/" and "%" are signed as sent.
    headers.clear();
    QUrlQuery listing;
    listing.addQueryItem("delimiter", "/");
    listing.addQueryItem("max-keys", "10");
    listing.addQueryItem("prefix", CloudAmazonS3LikePrivate::queryText("dir with blanks/a+b%41"));
    engine.get(bucket, "/", listing, headers, true, body, QUuid());
    QVERIFY2(body.contains("<Key>dir with blanks/a+b%41%c"), body.constData());

    // Links, fetched by an independent client.
    const QDateTime expires = QDateTime::currentDateTimeUtc().addSecs(600);
    const QString link = engine.signUrl(bucket, oddKey(), false, expires);
    QVERIFY(!link.isEmpty());
    int status = 0;
    QCOMPARE(curlGet(link, &status), content);
    QCOMPARE(status, 200);

    // Batch delete: Content-MD5 and the "delete" sub-resource are signed.
    const QByteArray request = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet>"
                               "<Object><Key>empty</Key></Object></Delete>";
    headers = {{"Content-MD5", QCryptographicHash::hash(request, QCryptographicHash::Md5).toBase64()},
               {"Content-Type", "application/xml"}};
    QUrlQuery remove;
    remove.addQueryItem("delete", QString());
    const auto reply = engine.post(bucket, "/", remove, headers, true, request, QUuid());
    QVERIFY2(reply.first.contains("DeleteResult"), reply.first.constData());
    QVERIFY2(!reply.first.contains("<Error>"), reply.first.constData());
    headers.clear();
    QVERIFY_EXCEPTION_THROWN(engine.head(bucket, "/empty", QUrlQuery(), headers, true), E::NoContent);

    // A single delete is answered 204.
    headers.clear();
    QVERIFY_EXCEPTION_THROWN(engine.delete_(bucket, oddKey(), QUrlQuery(), headers, true),
                             E::NoContent);
    headers.clear();
    QVERIFY_EXCEPTION_THROWN(engine.delete_(bucket, "/", QUrlQuery(), headers, true), E::NoContent);
}

void TestS3SignaturePeer::wrongSecretIsRefused_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("V4") << "V4";
    QTest::newRow("V2") << "V2";
}

void TestS3SignaturePeer::wrongSecretIsRefused()
{
    QFETCH(QString, version);
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, version, true, "not-the-secret");
    Headers headers;
    QByteArray body;
    QVERIFY_EXCEPTION_THROWN(engine.get(QString(), "/", QUrlQuery(), headers, false, body, QUuid()),
                             E::SignatureDoesNotMatch);

    int status = 0;
    const QString link =
        engine.signUrl("any", "/k", false, QDateTime::currentDateTimeUtc().addSecs(60));
    curlGet(link, &status);
    QCOMPARE(status, 403);
}

QTEST_GUILESS_MAIN(TestS3SignaturePeer)
#include "tst_s3signaturepeer.moc"
