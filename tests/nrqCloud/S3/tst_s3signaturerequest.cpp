// The S3 request operations on the wire (a scripted HTTP server on 127.0.0.1):
// what a signed request carries, which statuses succeed, which are retried, and
// the object metadata headers in both directions.

#include "S3/cloudamazons3likeprivate.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "scriptedhttpserver.h"

#include <QBuffer>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
namespace E = NRQ::Cloud::Api::Exception;

namespace {

using Headers = CloudAmazonS3LikePrivate::Headers;

QByteArray errorBody(const QByteArray& code, const QByteArray& message = QByteArray())
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code><Message>"
           + message + "</Message></Error>";
}

} // namespace

class TestS3SignatureRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void header_data();
    void header();
    void metaDataFromHeader_data();
    void metaDataFromHeader();

    void hostHeader_data();
    void hostHeader();
    void hostCarriesThePortOnTheWire_data();
    void hostCarriesThePortOnTheWire();
    void getIntoBuffer_data();
    void getIntoBuffer();
    void keyIsSentAsItStands_data();
    void keyIsSentAsItStands();
    void putOfEmptyBuffer();
    void putSendsDeviceFromItsPosition();
    void statuses_data();
    void statuses();
    void retriedRequestIsSignedOnce();
    void errorDocumentInSuccessfulPost();
    void objectContentLikeAnErrorIsNoError();
    void headReturnsMetadataHeaders();

private:
    void configure(CloudAmazonS3LikePrivate& engine, const QString& version) const;

    std::unique_ptr<NrqTest::ScriptedHttpServer> m_server;
};

void TestS3SignatureRequest::initTestCase()
{
    // Short retry budget: three attempts, 1 ms pauses.
    NRQ::Core::GlobalConfig::instance().setRetryCount(3);
    NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
    m_server.reset(new NrqTest::ScriptedHttpServer());
    QVERIFY(m_server->isListening());
}

void TestS3SignatureRequest::init()
{
    m_server->reset();
}

void TestS3SignatureRequest::configure(CloudAmazonS3LikePrivate& engine,
                                       const QString& version) const
{
    QVariantMap config;
    config.insert(Config::S3::AccessKey, QByteArray("test:tester"));
    config.insert(Config::S3::SecretKey, QByteArray("testing"));
    config.insert(Config::S3::Signature, version);
    QVERIFY(engine.setConfig(config));
    engine.setEndpoint(m_server->url(QStringLiteral("/")));
}

void TestS3SignatureRequest::header_data()
{
    QTest::addColumn<QVariantMap>("metaData");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("empty") << QVariantMap() << QVariantMap();
    QTest::newRow("unknown and mis-cased keys")
        << QVariantMap{{"content-type", "text/plain"}, {"Other", "x"}} << QVariantMap();
    QTest::newRow("numbers as text")
        << QVariantMap{{"FilePermissions", 420}, {"RealSize", "1048576"}}
        << QVariantMap{{"x-amz-meta-nr-realsize", "1048576"},
                       {"x-amz-meta-nr-unix-permissons", "420"}};
    QTest::newRow("all five")
        << QVariantMap{{"ContentEncoding", "gzip"}, {"EncryptionHeader", "2;10;AES;32;aXY=;0"},
                       {"Content-Type", "image/png"}, {"RealSize", qint64(10)},
                       {"FilePermissions", "493"}}
        << QVariantMap{{"Content-Encoding", "gzip"}, {"x-amz-meta-nr-encryptioninfo",
                                                      "2;10;AES;32;aXY=;0"},
                       {"Content-Type", "image/png"}, {"x-amz-meta-nr-realsize", "10"},
                       {"x-amz-meta-nr-unix-permissons", "493"}};
    QTest::newRow("value without text") << QVariantMap{{"RealSize", QVariantList{1, 2}}}
                                        << QVariantMap{{"x-amz-meta-nr-realsize", ""}};
}

void TestS3SignatureRequest::header()
{
    QFETCH(QVariantMap, metaData);
    QFETCH(QVariantMap, expected);
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    const Headers headers = engine.header(metaData);
    QVariantMap got;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        got.insert(QString::fromUtf8(it.key()), QString::fromUtf8(it.value()));
    QCOMPARE(got, expected);
}

void TestS3SignatureRequest::metaDataFromHeader_data()
{
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("mapped and passed through")
        << QStringList{"content-encoding", "gzip", "content-type", "binary/octet-stream",
                       "x-amz-meta-nr-realsize", "10"}
        << QVariantMap{{"ContentEncoding", "gzip"}, {"RealSize", "10"},
                       {"content-type", "binary/octet-stream"}};
    QTest::newRow("permissions and encryption")
        << QStringList{"x-amz-meta-nr-unix-permissons", "420", "x-amz-meta-nr-encryptioninfo",
                       "2;5;AES", "etag", "\"abc\""}
        << QVariantMap{{"FilePermissions", "420"}, {"EncryptionHeader", "2;5;AES"},
                       {"etag", "\"abc\""}};
    QTest::newRow("value ends at zero byte")
        << QStringList{"x-amz-meta-nr-realsize", QString::fromLatin1("12\0junk", 7)}
        << QVariantMap{{"RealSize", "12"}};
}

void TestS3SignatureRequest::metaDataFromHeader()
{
    QFETCH(QStringList, headers);
    QFETCH(QVariantMap, expected);
    Headers map;
    for (int i = 0; i + 1 < headers.size(); i += 2)
        map.insert(headers.at(i).toUtf8(), headers.at(i + 1).toUtf8());
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    QCOMPARE(engine.metaDataFromHeader(map), expected);
}

void TestS3SignatureRequest::hostHeader_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("host");
    QTest::newRow("no port") << "https://s3.example.com/" << QByteArray("s3.example.com");
    QTest::newRow("http on 80") << "http://h:80/" << QByteArray("h");
    QTest::newRow("https on 443") << "HTTPS://h:443/" << QByteArray("h");
    QTest::newRow("http on 443") << "http://h:443/" << QByteArray("h:443");
    QTest::newRow("https on 80") << "https://h:80/" << QByteArray("h:80");
    QTest::newRow("own port") << "http://127.0.0.1:5055/b/" << QByteArray("127.0.0.1:5055");
    QTest::newRow("IPv6") << "http://[::1]:9000/" << QByteArray("[::1]:9000");
    QTest::newRow("IPv6 on 80") << "http://[::1]/" << QByteArray("[::1]");
}

void TestS3SignatureRequest::hostHeader()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, host);
    QCOMPARE(CloudAmazonS3LikePrivate::hostHeader(QUrl(url)), host);
}

// A server on a port of its own sees that port in "Host", as HTTP requires, with both
// signatures; version 4 signs it.
void TestS3SignatureRequest::hostCarriesThePortOnTheWire_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("V4") << "V4";
    QTest::newRow("V2") << "V2";
}

void TestS3SignatureRequest::hostCarriesThePortOnTheWire()
{
    QFETCH(QString, version);
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, version);
    engine.setClock([] { return QDateTime(QDate(2026, 12, 16), QTime(19, 32, 7), Qt::UTC); });
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_server->url().port());
    Headers headers;
    engine.put("bkt", "/k", QUrlQuery(), headers, true, QByteArray("body"), QUuid());
    headers.clear();
    engine.head("bkt", "/k", QUrlQuery(), headers, true);
    for (const auto& request : m_server->requests()) {
        QCOMPARE(request.header("Host"), host);
        QCOMPARE(request.headerCount("Host"), 1);
        if (version == QLatin1String("V4"))
            QVERIFY(request.header("Authorization").contains("SignedHeaders=host;"));
    }
    // The signature covers the value sent: re-signing with it reproduces the Authorization.
    if (version == QLatin1String("V4")) {
        Headers sent = headers;
        const QByteArray authorization = sent.take("Authorization");
        const QString region = QStringLiteral("us-east-1");
        QVERIFY(authorization.endsWith(
            "Signature=" + engine.signatureAws4Hash(CloudHttp::CloudHttpPrivate::HEAD, "/bkt/k",
                                                    QUrlQuery(), sent, region, false)));
        QVERIFY(engine.canonicalRequestAws4(CloudHttp::CloudHttpPrivate::HEAD, "/bkt/k", QUrlQuery(),
                                            sent, false)
                    .contains("\nhost:" + host + "\n"));
    }
}

void TestS3SignatureRequest::getIntoBuffer_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QByteArray>("authorizationStart");
    QTest::newRow("V4") << "V4" << QByteArray("AWS4-HMAC-SHA256 Credential=test:tester/");
    QTest::newRow("V2") << "V2" << QByteArray("AWS test:tester:");
}

void TestS3SignatureRequest::getIntoBuffer()
{
    QFETCH(QString, version);
    QFETCH(QByteArray, authorizationStart);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, version);
    m_server->enqueue(NrqTest::ScriptedReply(200, "hello").header("ETag", "\"e\""));

    Headers headers{{"Range", "bytes=0-4"}};
    QByteArray body;
    const auto reply = engine.get("bkt", "/dir/a b.txt", QUrlQuery(), headers, true, body, QUuid());
    QCOMPARE(body, QByteArray("hello"));
    QVERIFY(reply.first.isEmpty());
    QCOMPARE(reply.second.value("etag"), QByteArray("\"e\""));

    const auto request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/bkt/dir/a%20b.txt"));
    QCOMPARE(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_server->url().port()));
    QCOMPARE(request.header("Range"), QByteArray("bytes=0-4"));
    QVERIFY(request.header("Authorization").startsWith(authorizationStart));
    // The caller's map holds the headers as sent.
    QCOMPARE(headers.value("Authorization"), request.header("Authorization"));
    QCOMPARE(headers.value("x-amz-date"), request.header("x-amz-date"));
}

void TestS3SignatureRequest::keyIsSentAsItStands_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("V4 dot segments") << "V4" << "/a/../b/./c" << QByteArray("/bkt/a/../b/./c");
    QTest::newRow("V2 dot segments") << "V2" << "/../x" << QByteArray("/bkt/../x");
    QTest::newRow("V4 odd characters")
        << "V4" << QString::fromUtf8("/+%\xC3\xA9 \xF0\x9F\x98\x80")
        << QByteArray("/bkt/%2B%25%C3%A9%20%F0%9F%98%80");
}

void TestS3SignatureRequest::keyIsSentAsItStands()
{
    QFETCH(QString, version);
    QFETCH(QString, path);
    QFETCH(QByteArray, target);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, version);
    Headers headers;
    QByteArray body;
    engine.get("bkt", path, QUrlQuery(), headers, true, body, QUuid());
    QCOMPARE(m_server->lastRequest().target, target);
}

void TestS3SignatureRequest::putOfEmptyBuffer()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V4");
    Headers headers;
    const auto reply = engine.put("bkt", "/empty", QUrlQuery(), headers, true, QByteArray(), QUuid());
    Q_UNUSED(reply)
    const auto request = m_server->lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.header("Content-Length"), QByteArray("0"));
    QVERIFY(request.body.isEmpty());
    QCOMPARE(request.header("x-amz-content-sha256"),
             QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

void TestS3SignatureRequest::putSendsDeviceFromItsPosition()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V4");
    auto* buffer = new QBuffer();
    buffer->setData("head|body bytes");
    buffer->open(QIODevice::ReadOnly);
    buffer->seek(5);
    QSharedPointer<QIODevice> device(buffer);
    Headers headers;
    engine.put("bkt", "/k", QUrlQuery(), headers, true, device, 10, QUuid());
    const auto request = m_server->lastRequest();
    QCOMPARE(request.body, QByteArray("body bytes"));
    QCOMPARE(request.header("x-amz-content-sha256"),
             QCryptographicHash::hash("body bytes", QCryptographicHash::Sha256).toHex());
}

// Each row: the verb, the scripted status and body, the exception class expected
// (empty: success) and the number of requests sent (retries included).
void TestS3SignatureRequest::statuses_data()
{
    QTest::addColumn<QString>("verb");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");

    QTest::newRow("GET 206") << "GET" << 206 << QByteArray("part") << "" << 0 << "" << 1;
    QTest::newRow("GET 304 default mapping, retried")
        << "GET" << 304 << QByteArray() << "Operation" << 304 << "Unknown operation (http) error" << 3;
    QTest::newRow("GET 404 NoSuchKey")
        << "GET" << 404 << errorBody("NoSuchKey", "The specified key does not exist.")
        << "NoContent" << 404 << "The specified key does not exist." << 1;
    QTest::newRow("HEAD 404 without body") << "HEAD" << 404 << QByteArray() << "NoContent" << 404
                                           << "No Content" << 1;
    QTest::newRow("HEAD 204") << "HEAD" << 204 << QByteArray() << "" << 0 << "" << 1;
    QTest::newRow("PUT 202 succeeds") << "PUT" << 202 << QByteArray("accepted") << "" << 0 << "" << 1;
    QTest::newRow("DELETE 204 is NoContent") << "DELETE" << 204 << QByteArray() << "NoContent"
                                             << 204 << "No Content" << 1;
    QTest::newRow("DELETE 202 fails") << "DELETE" << 202 << QByteArray() << "Operation" << 202
                                      << "Unknown operation (http) error" << 3;
    QTest::newRow("POST 500 retried")
        << "POST" << 500 << errorBody("InternalError") << "Operation" << 500
        << "We encountered an internal error. Please try again." << 3;
    QTest::newRow("PUT 400 RequestTimeout retried")
        << "PUT" << 400 << errorBody("RequestTimeout", "slow socket") << "RequestTimeout" << 400
        << "slow socket" << 3;
    QTest::newRow("GET 403 signature not retried")
        << "GET" << 403 << errorBody("SignatureDoesNotMatch", "no match") << "SignatureDoesNotMatch"
        << 403 << "no match" << 1;
    QTest::newRow("GET 503 unlisted not retried") << "GET" << 503 << errorBody("SlowDown", "slow")
                                                  << "Operation" << 503 << "slow" << 1;
}

void TestS3SignatureRequest::statuses()
{
    QFETCH(QString, verb);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(int, requests);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V4");
    m_server->setDefaultReply(NrqTest::ScriptedReply(status, body));

    QString thrown;
    int thrownCode = 0;
    QString thrownMessage;
    try {
        Headers headers;
        QByteArray buffer;
        if (verb == QLatin1String("GET"))
            engine.get("bkt", "/k", QUrlQuery(), headers, true, buffer, QUuid());
        else if (verb == QLatin1String("HEAD"))
            engine.head("bkt", "/k", QUrlQuery(), headers, true);
        else if (verb == QLatin1String("PUT"))
            QCOMPARE(engine.put("bkt", "/k", QUrlQuery(), headers, true, QByteArray("x"), QUuid()).first,
                     body);
        else if (verb == QLatin1String("POST"))
            engine.post("bkt", "/k", QUrlQuery(), headers, true, QByteArray("x"), QUuid());
        else
            engine.delete_("bkt", "/k", QUrlQuery(), headers, true);
    } catch (const E::NoContent& error) {
        thrown = QStringLiteral("NoContent");
        thrownCode = error.code();
        thrownMessage = error.message();
    } catch (const E::RequestTimeout& error) {
        thrown = QStringLiteral("RequestTimeout");
        thrownCode = error.code();
        thrownMessage = error.message();
    } catch (const E::SignatureDoesNotMatch& error) {
        thrown = QStringLiteral("SignatureDoesNotMatch");
        thrownCode = error.code();
        thrownMessage = error.message();
    } catch (const E::Operation& error) {
        thrown = QStringLiteral("Operation");
        thrownCode = error.code();
        thrownMessage = error.message();
    }
    m_server->setDefaultReply(NrqTest::ScriptedReply(200));
    QCOMPARE(thrown, failure);
    QCOMPARE(thrownCode, code);
    QCOMPARE(thrownMessage, message);
    QCOMPARE(m_server->requestCount(), requests);
    QCOMPARE(m_server->lastRequest().method, verb.toLatin1());
}

void TestS3SignatureRequest::retriedRequestIsSignedOnce()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V4");
    int readings = 0;
    engine.setClock([&readings] {
        return QDateTime(QDate(2026, 12, 16), QTime(19, 32, 7), Qt::UTC).addSecs(readings++);
    });
    m_server->enqueue({NrqTest::ScriptedReply(500), NrqTest::ScriptedReply(500),
                       NrqTest::ScriptedReply(200, "ok")});
    Headers headers;
    QByteArray body;
    engine.get("bkt", "/k", QUrlQuery(), headers, true, body, QUuid());
    QCOMPARE(body, QByteArray("ok"));
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 3);
    QCOMPARE(readings, 1);
    for (const auto& request : requests) {
        QCOMPARE(request.header("Authorization"), requests.first().header("Authorization"));
        QCOMPARE(request.header("x-amz-date"), QByteArray("20261216T193207Z"));
    }
}

void TestS3SignatureRequest::errorDocumentInSuccessfulPost()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V4");
    m_server->enqueue(NrqTest::ScriptedReply(200, errorBody("InvalidPart", "part 2 missing")));
    Headers headers;
    QVERIFY_EXCEPTION_THROWN(engine.post("bkt", "/k", QUrlQuery(), headers, true,
                                         QByteArray("<CompleteMultipartUpload/>"), QUuid()),
                             E::MultipartUploadError);
    QCOMPARE(m_server->requestCount(), 1);
}

void TestS3SignatureRequest::objectContentLikeAnErrorIsNoError()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V2");
    const QByteArray content = errorBody("AccessDenied", "just a file");
    m_server->enqueue(NrqTest::ScriptedReply(200, content));
    Headers headers;
    QByteArray body;
    engine.get("bkt", "/error.xml", QUrlQuery(), headers, true, body, QUuid());
    QCOMPARE(body, content);
}

void TestS3SignatureRequest::headReturnsMetadataHeaders()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    configure(engine, "V4");
    m_server->enqueue(NrqTest::ScriptedReply(200)
                          .header("Content-Length", "0")
                          .header("X-Amz-Meta-Nr-Realsize", "77")
                          .header("Content-Encoding", "gzip"));
    Headers headers;
    const auto reply = engine.head("bkt", "/k", QUrlQuery(), headers, true);
    const QVariantMap metaData = engine.metaDataFromHeader(reply.second);
    QCOMPARE(metaData.value("RealSize"), QVariant(QStringLiteral("77")));
    QCOMPARE(metaData.value("ContentEncoding"), QVariant(QStringLiteral("gzip")));
    QCOMPARE(m_server->lastRequest().method, QByteArray("HEAD"));
}

QTEST_GUILESS_MAIN(TestS3SignatureRequest)
#include "tst_s3signaturerequest.moc"
