#include "Foundation/Http/logmask.h"

#include <QUrl>
#include <QtTest>

using NRQ::Cloud::Api::LogMask;

class TestLogMask : public QObject
{
    Q_OBJECT

private slots:
    void trace_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("authorization")
            << QByteArray("Authorization: AWS4-HMAC-SHA256 Credential=AK/x, Signature=abc")
            << "Authorization: ***";
        QTest::newRow("lower-case name") << QByteArray("x-auth-token: abc") << "x-auth-token: ***";
        QTest::newRow("upper-case name, no blank") << QByteArray("X-AMZ-SECURITY-TOKEN:tok") << "X-AMZ-SECURITY-TOKEN: ***";
        QTest::newRow("proxy credentials") << QByteArray("Proxy-Authorization: Basic dTpw") << "Proxy-Authorization: ***";
        QTest::newRow("swift key") << QByteArray("X-Account-Meta-Temp-URL-Key: k") << "X-Account-Meta-Temp-URL-Key: ***";
        QTest::newRow("keystone reply") << QByteArray("X-Subject-Token: t") << "X-Subject-Token: ***";
        QTest::newRow("other header kept") << QByteArray("Host: example.com:443") << "Host: example.com:443";
        QTest::newRow("signed request line")
            << QByteArray("GET /b/k?X-Amz-Signature=abc&keep=1&X-Amz-Credential=AK%2F1 HTTP/1.1")
            << "GET /b/k?X-Amz-Signature=***&keep=1&X-Amz-Credential=*** HTTP/1.1";
        QTest::newRow("query names without regard to case")
            << QByteArray("GET /?ACCESS_TOKEN=a&Sig=b&temp_url_sig=c&signature=d HTTP/1.1")
            << "GET /?ACCESS_TOKEN=***&Sig=***&temp_url_sig=***&signature=*** HTTP/1.1";
        QTest::newRow("percent-encoded name") << QByteArray("GET /?X%2DAmz%2DSignature=abc HTTP/1.1")
                                              << "GET /?X%2DAmz%2DSignature=*** HTTP/1.1";
        QTest::newRow("similar names kept") << QByteArray("GET /?signal=1&designature=2&sigs=3 HTTP/1.1")
                                            << "GET /?signal=1&designature=2&sigs=3 HTTP/1.1";
        QTest::newRow("request line with a colon") << QByteArray("GET /a:b?sig=x HTTP/1.1") << "GET /a:b?sig=*** HTTP/1.1";
        QTest::newRow("password in a URL") << QByteArray("Issue another request to this URL: 'http://u:pw@h/p'")
                                           << "Issue another request to this URL: 'http://u:***@h/p'";
        QTest::newRow("header block")
            << QByteArray("PUT /k HTTP/1.1\r\nHost: h\r\nX-Auth-Key: secret\r\nX-Storage-Pass: pass\r\nAccept: */*")
            << "PUT /k HTTP/1.1\nHost: h\nX-Auth-Key: ***\nX-Storage-Pass: ***\nAccept: */*";
        QTest::newRow("customer encryption key")
            << QByteArray("x-amz-server-side-encryption-customer-key:a2V5")
            << "x-amz-server-side-encryption-customer-key: ***";
        QTest::newRow("copy-source customer key")
            << QByteArray("X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key: a2V5")
            << "X-Amz-Copy-Source-Server-Side-Encryption-Customer-Key: ***";
        QTest::newRow("digest of a customer key kept")
            << QByteArray("x-amz-server-side-encryption-customer-key-md5:ZGln")
            << "x-amz-server-side-encryption-customer-key-md5:ZGln";
        QTest::newRow("bare query at a line start")
            << QByteArray("GET\n/b/k\nX-Amz-Credential=AK%2F1&X-Amz-Date=1\nhost:h")
            << "GET\n/b/k\nX-Amz-Credential=***&X-Amz-Date=1\nhost:h";
    }

    void trace()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        QCOMPARE(LogMask::trace(input), expected);
    }

    void url_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("signed query") << QUrl(QStringLiteral("https://h/b/k?Signature=s&Expires=1&AWSAccessKeyId=AK"))
                                      << "https://h/b/k?Signature=***&Expires=1&AWSAccessKeyId=***";
        QTest::newRow("password") << QUrl(QStringLiteral("sftp://user:pw@host:22/dir")) << "sftp://user:***@host:22/dir";
        QTest::newRow("nothing to hide") << QUrl(QStringLiteral("https://h/b/k?prefix=a&marker=b"))
                                         << "https://h/b/k?prefix=a&marker=b";
    }

    void url()
    {
        QFETCH(QUrl, url);
        QFETCH(QString, expected);
        QCOMPARE(LogMask::url(url), expected);
    }

    void providerNamesExtendTheList()
    {
        QVERIFY(!LogMask::isSecretName("X-Test-Provider-Key"));
        QCOMPARE(LogMask::trace("X-Test-Provider-Key: v"), QStringLiteral("X-Test-Provider-Key: v"));
        LogMask::addSecretName("x-test-provider-key");
        QVERIFY(LogMask::isSecretName("X-TEST-PROVIDER-KEY"));
        QCOMPARE(LogMask::trace("X-Test-Provider-Key: v"), QStringLiteral("X-Test-Provider-Key: ***"));
        QCOMPARE(LogMask::url(QUrl(QStringLiteral("https://h/?x-test-provider-key=v"))),
                 QStringLiteral("https://h/?x-test-provider-key=***"));
        // Every name of the built-in list is found in any letter case.
        for (const QByteArray& name : LogMask::SecretNames) {
            QVERIFY(LogMask::isSecretName(name.toUpper()));
            QVERIFY(LogMask::isSecretName(name.toLower()));
        }
    }

    void body_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short body kept") << QByteArray("<Error><Code>NoSuchKey</Code></Error>") << 512
                                         << "<Error><Code>NoSuchKey</Code></Error>";
        QTest::newRow("json token") << QByteArray("{\"access_token\": \"ya29.x\", \"expires_in\": 3599}") << 512
                                    << "{\"access_token\": \"***\", \"expires_in\": 3599}";
        QTest::newRow("b2 token") << QByteArray("{\"authorizationToken\":\"4_00\",\"apiUrl\":\"https://a\"}") << 512
                                  << "{\"authorizationToken\":\"***\",\"apiUrl\":\"https://a\"}";
        QTest::newRow("form") << QByteArray("grant_type=refresh_token&refresh_token=1//abc&client_secret=s") << 512
                              << "grant_type=refresh_token&refresh_token=***&client_secret=***";
        QTest::newRow("keystone password")
            << QByteArray("{\"user\": {\"name\": \"u\", \"password\": \"pw\"}}") << 512
            << "{\"user\": {\"name\": \"u\", \"password\": \"***\"}}";
        QTest::newRow("api key") << QByteArray("{\"username\":\"u\",\"apiKey\":\"k\"}") << 512
                                 << "{\"username\":\"u\",\"apiKey\":\"***\"}";
        QTest::newRow("jwt-bearer assertion")
            << QByteArray("assertion=eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJ4In0.c2ln&grant_type=urn%3Aietf") << 512
            << "assertion=***&grant_type=urn%3Aietf";
        QTest::newRow("authorization code")
            << QByteArray("code=4/0AX4XfW&client_id=c&redirect_uri=urn:ietf:wg:oauth:2.0:oob") << 512
            << "code=***&client_id=c&redirect_uri=urn:ietf:wg:oauth:2.0:oob";
        QTest::newRow("json code") << QByteArray("{\"code\": \"4/0AX4XfW\"}") << 512 << "{\"code\": \"***\"}";
        QTest::newRow("cut") << QByteArray(2000, 'x') << 10 << "xxxxxxxxxx... (2000 bytes)";
        // Masked before it is cut, so the head of a secret cannot stay behind.
        QTest::newRow("secret at the cut") << QByteArray("{\"access_token\":\"abcdefghijklmnop\"}") << 20
                                           << "{\"access_token\":\"***... (35 bytes)";
    }

    void body()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, maxBytes);
        QFETCH(QString, expected);
        QCOMPARE(LogMask::body(input, maxBytes), expected);
    }
};

QTEST_GUILESS_MAIN(TestLogMask)
#include "tst_logmask.moc"
