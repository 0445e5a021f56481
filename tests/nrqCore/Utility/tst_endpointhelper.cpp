#include <QtTest>

#include "Utility/endpointhelper.h"

using NRQ::Utitlity::EndpointHelper;

class TestEndpointHelper : public QObject
{
    Q_OBJECT

private slots:
    void convert_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("defaultSsl");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("withScheme");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<bool>("error");

        QTest::newRow("user info dropped, scheme wins")
            << "https://user@host:9000/bucket/dir" << false << "//host:9000/bucket/dir"
            << "https://host:9000/bucket/dir" << true << false;
        QTest::newRow("bare host, default tls") << "host" << true << "//host" << "https://host" << true << false;
        QTest::newRow("bare host, default plain") << "host" << false << "//host" << "http://host" << false << false;
        QTest::newRow("leading zeros in port") << "http://host:0080/" << true << "//host:80/" << "http://host:80/"
                                               << false << false;
        QTest::newRow("port not a number") << "host:abc" << true << "host:abc" << "host:abc" << true << true;
        QTest::newRow("port zero") << "host:0" << false << "host:0" << "host:0" << false << true;
        QTest::newRow("negative port") << "host:-5" << true << "host:-5" << "host:-5" << true << true;
        QTest::newRow("empty port") << "host:" << true << "host:" << "host:" << true << true;
        QTest::newRow("port too large for any integer")
            << "host:99999999999999999999999" << true << "host:99999999999999999999999"
            << "host:99999999999999999999999" << true << true;
        QTest::newRow("highest port") << "host:65535" << true << "//host:65535" << "https://host:65535" << true
                                      << false;
        QTest::newRow("port above 65535") << "host:65536" << true << "host:65536" << "host:65536" << true << true;
        QTest::newRow("port far above 65535") << "http://host:70000/b" << true << "http://host:70000/b"
                                              << "http://host:70000/b" << false << true;
        QTest::newRow("blank in port") << "host: 80" << true << "host: 80" << "host: 80" << true << true;
        QTest::newRow("empty host after user info") << "user@/host:1/" << true << "user@/host:1/"
                                                    << "user@/host:1/" << true << true;
        QTest::newRow("empty host before port") << "https://user@:443" << false << "https://user@:443"
                                                << "https://user@:443" << true << true;
        QTest::newRow("scheme only") << "https://" << false << "https://" << "https://" << true << true;
        QTest::newRow("empty ipv6 literal") << "[]:80" << true << "[]:80" << "[]:80" << true << true;
        QTest::newRow("two at signs") << "a@b@c" << true << "a@b@c" << "a@b@c" << true << true;
        QTest::newRow("at sign in password") << "http://u:p@ss@h:80/x" << true << "http://u:p@ss@h:80/x"
                                             << "http://u:p@ss@h:80/x" << false << true;
        QTest::newRow("blank in host") << "ho st:80" << true << "ho st:80" << "ho st:80" << true << true;
        QTest::newRow("tab in host") << "ho\tst" << true << "ho\tst" << "ho\tst" << true << true;
        QTest::newRow("line feed in host") << "host\nX-Injected: 1" << true << "host\nX-Injected: 1"
                                           << "host\nX-Injected: 1" << true << true;
        QTest::newRow("carriage return in host") << "http://ho\rst/b" << true << "http://ho\rst/b"
                                                 << "http://ho\rst/b" << false << true;
        QTest::newRow("line feed in path") << "h/a\r\nb" << true << "h/a\r\nb" << "h/a\r\nb" << true << true;
        QTest::newRow("blank in ipv6 literal") << "[::1 ]:80" << true << "[::1 ]:80" << "[::1 ]:80" << true
                                               << true;
        QTest::newRow("outer line ends are trimmed") << "host:80\r\n" << true << "//host:80" << "https://host:80"
                                                     << true << false;
        QTest::newRow("scheme is case-sensitive") << "HTTPS://host" << false << "HTTPS://host" << "HTTPS://host"
                                                  << false << true;
        QTest::newRow("error keeps input untrimmed") << "  http://host:x " << true << "  http://host:x "
                                                     << "  http://host:x " << false << true;
        QTest::newRow("empty") << "" << true << "" << "http:" << false << false;
        QTest::newRow("blanks keep default tls") << "   " << true << "" << "https:" << true << false;
        QTest::newRow("trimmed") << "  http://h.example.com/b  " << true << "//h.example.com/b"
                                 << "http://h.example.com/b" << false << false;
        QTest::newRow("leading slashes and colons") << "://h/p" << false << "//h/p" << "http://h/p" << false << false;
        QTest::newRow("path without port") << "h/a/b" << true << "//h/a/b" << "https://h/a/b" << true << false;
        QTest::newRow("colon in path is not a port") << "h/a:b" << true << "//h/a:b" << "https://h/a:b" << true
                                                     << false;
        QTest::newRow("colon in path after port") << "h:81/a:b" << true << "//h:81/a:b" << "https://h:81/a:b" << true
                                                  << false;
        QTest::newRow("at sign in path is data") << "h/bucket/u@x" << true << "//h/bucket/u@x"
                                                 << "https://h/bucket/u@x" << true << false;
        QTest::newRow("user and password") << "http://u:p@h:8080" << true << "//h:8080" << "http://h:8080" << false
                                           << false;
        QTest::newRow("ipv6 with port") << "[::1]:9000" << false << "//[::1]:9000" << "http://[::1]:9000" << false
                                        << false;
        QTest::newRow("ipv6 with port and path") << "https://[fe80::1]:443/b" << false << "//[fe80::1]:443/b"
                                                 << "https://[fe80::1]:443/b" << true << false;
        QTest::newRow("ipv6 without port") << "[::1]/b" << true << "//[::1]/b" << "https://[::1]/b" << true << false;
        QTest::newRow("ipv6 with bad port") << "[::1]:x" << true << "[::1]:x" << "[::1]:x" << true << true;
        QTest::newRow("ipv6 with junk after bracket") << "[::1]x:80" << true << "[::1]x:80" << "[::1]x:80" << true
                                                      << true;
        QTest::newRow("trailing slash kept") << "h:9000/" << true << "//h:9000/" << "https://h:9000/" << true << false;
    }

    void convert()
    {
        QFETCH(QString, input);
        QFETCH(bool, defaultSsl);
        QFETCH(QString, endpoint);
        QFETCH(QString, withScheme);
        QFETCH(bool, ssl);
        QFETCH(bool, error);

        const EndpointHelper helper(input, defaultSsl);
        QCOMPARE(helper.endpoint(), endpoint);
        QCOMPARE(helper.endpointWithScheme(), withScheme);
        QCOMPARE(helper.useSsl(), ssl);
        QCOMPARE(helper.hasError(), error);
        QCOMPARE(helper.lastErrorMessage(), error ? QStringLiteral("Can't parse endpoint") : QString());
    }

    void convertAgainClearsError()
    {
        EndpointHelper helper("host:abc", true);
        QVERIFY(helper.hasError());
        helper.convert("http://host:81", true);
        QVERIFY(!helper.hasError());
        QVERIFY(helper.lastErrorMessage().isEmpty());
        QCOMPARE(helper.endpointWithScheme(), QStringLiteral("http://host:81"));
    }

    void staticHelpers()
    {
        QCOMPARE(EndpointHelper::toEndpoint("http://h:1/x"), QStringLiteral("//h:1/x"));
        QCOMPARE(EndpointHelper::toEndpointWithScheme("h", false), QStringLiteral("http://h"));
        QCOMPARE(EndpointHelper::toPair("http://h"), qMakePair(QStringLiteral("//h"), false));
        QCOMPARE(EndpointHelper::toPair("h"), qMakePair(QStringLiteral("//h"), true));
    }

    void setUseSslChangesScheme()
    {
        EndpointHelper helper("https://h", false);
        helper.setUseSsl(false);
        QCOMPARE(helper.endpointWithScheme(), QStringLiteral("http://h"));
    }
};

QTEST_GUILESS_MAIN(TestEndpointHelper)
#include "tst_endpointhelper.moc"
