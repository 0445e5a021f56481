// Signed links of the Google connection: the HMAC and RSA forms, the expiry, the scheme and
// port, the path as the link carries it and as it is signed, and the accounts that can
// make none. Links are fetched with curl from the stand-in service, which checks them.

#include "googlefixture.h"

#include <QUrlQuery>

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStorage;
using NRQ::Cloud::Api::GoogleStorageSettings;

namespace {

const QString Bucket = QString::fromLatin1(GoogleFixture::Bucket);

int fetch(const QString& link, QByteArray* body = nullptr)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-g"), QStringLiteral("--path-as-is"),
                                        QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), link});
    if (!curl.waitForFinished(30000))
        return -1;
    QByteArray out = curl.readAllStandardOutput();
    const int end = out.lastIndexOf('\n');
    if (body)
        *body = out.left(end);
    return out.mid(end + 1).toInt();
}

QDateTime in(int seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(seconds);
}

} // namespace

class TestGoogleSignUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
    }

    void knownAnswerOfAKeyLink()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const QDateTime expiry(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC);
        const QString link = connection->signUrl(QStringLiteral("photos"), QStringLiteral("/report.pdf"), false, expiry);
        // The signature computed with Python's hmac module.
        QCOMPARE(link, QStringLiteral("http://127.0.0.1:%1/photos/report.pdf?GoogleAccessId=GOOG1EXAMPLEACCESSKEY"
                                      "&Expires=1798761600&Signature=DDLmwAUu6NEceaQR7xmuRAOB2os%3D")
                           .arg(fixture.service.server().port()));
        QVERIFY(GoogleLog::matching(QStringLiteral("GET\n\n\n1798761600\n/photos/report.pdf")).size() == 1);
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void linksTheServiceAccepts_data()
    {
        QTest::addColumn<int>("authType");
        QTest::addColumn<QString>("path");
        QTest::newRow("keys, blank") << 0 << "/a b.txt";
        QTest::newRow("keys, marks and escapes") << 0 << "/100%25 + ? # é.txt";
        QTest::newRow("service account") << 1 << "/dir/naïve file.txt";
    }

    void linksTheServiceAccepts()
    {
        QFETCH(int, authType);
        QFETCH(QString, path);
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(authType == 0 ? fixture.hmacConfig() : fixture.serviceAccountConfig());
        QVERIFY(connection);
        connection->upload(Bucket, path, {}, "linked content", QUuid());
        // A fraction of a second is dropped from the expiry, and the same value is signed.
        const QDateTime expiry = in(600).addMSecs(789);
        const QString link = connection->signUrl(Bucket, path, false, expiry);
        const QUrl url(link, QUrl::StrictMode);
        QVERIFY2(url.isValid(), qPrintable(link));
        QCOMPARE(url.path(QUrl::FullyDecoded), QLatin1Char('/') + Bucket + path);
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems().size(), 3);
        QCOMPARE(query.queryItems().at(0).first, QStringLiteral("GoogleAccessId"));
        QCOMPARE(query.queryItems().at(1).first, QStringLiteral("Expires"));
        QCOMPARE(query.queryItems().at(2).first, QStringLiteral("Signature"));
        QCOMPARE(query.queryItemValue(QStringLiteral("Expires")), QString::number(expiry.toSecsSinceEpoch()));
        const QString signature = query.queryItemValue(QStringLiteral("Signature"), QUrl::FullyEncoded);
        QVERIFY2(!signature.contains(QLatin1Char('+')) && !signature.contains(QLatin1Char('/'))
                     && !signature.contains(QLatin1Char('=')),
                 qPrintable(signature));
        if (authType == 1)
            QCOMPARE(query.queryItemValue(QStringLiteral("GoogleAccessId"), QUrl::FullyEncoded),
                     QStringLiteral("fixture%40test-project.iam.gserviceaccount.com"));
        QByteArray body;
        QCOMPARE(fetch(link, &body), 200);
        QCOMPARE(body, QByteArray("linked content"));
        QVERIFY2(fixture.service.refusals().isEmpty(), qPrintable(fixture.service.refusals().join('\n')));
    }

    void expiryMustLieAhead()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        connection->privatePart()->setClock([now] { return now; });
        QVERIFY(connection->signUrl(Bucket, QStringLiteral("/k"), false, now).isEmpty());
        QVERIFY(connection->signUrl(Bucket, QStringLiteral("/k"), false, now.addSecs(-1)).isEmpty());
        QVERIFY(!connection->signUrl(Bucket, QStringLiteral("/k"), false, now.addMSecs(1)).isEmpty());
        QVERIFY(connection->signUrl(QString(), QStringLiteral("/k"), false, now.addSecs(60)).isEmpty());
        QVERIFY(connection->signUrl(Bucket, QString(), false, now.addSecs(60)).isEmpty());
    }

    void schemeAndPort_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<bool>("useSsl");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("start");
        QTest::newRow("http link of an https endpoint") << "https://storage.example" << true << false
                                                        << "http://storage.example/b/k?";
        QTest::newRow("https link of an http endpoint") << "http://storage.example" << false << true
                                                        << "https://storage.example/b/k?";
        // The endpoint's port belongs to its own scheme.
        QTest::newRow("same scheme keeps the port") << "https://storage.example:8443" << true << true
                                                    << "https://storage.example:8443/b/k?";
        QTest::newRow("other scheme drops the port") << "http://storage.example:8080/base/" << false << true
                                                     << "https://storage.example/b/k?";
    }

    void schemeAndPort()
    {
        QFETCH(QString, endpoint);
        QFETCH(bool, useSsl);
        QFETCH(bool, ssl);
        QFETCH(QString, start);
        GoogleFixture fixture;
        QVariantMap config = fixture.hmacConfig();
        config.insert(QStringLiteral("Endpoint"), endpoint);
        config.insert(QStringLiteral("UseSsl"), useSsl);
        auto connection = GoogleFixture::connect(config);
        QVERIFY(connection);
        const QString link = connection->signUrl(QStringLiteral("b"), QStringLiteral("/k"), ssl, in(60));
        QVERIFY2(link.startsWith(start), qPrintable(link));
    }

    void installedApplicationsMakeNone()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.installedConfig());
        QVERIFY(connection);
        QVERIFY(connection->signUrl(Bucket, QStringLiteral("/k"), true, in(60)).isEmpty());
        QCOMPARE(GoogleLog::matching(QStringLiteral("begin of string to sign")).size(), 1);
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void unusableKeyFileMakesNone()
    {
        GoogleFixture fixture;
        GoogleStorageSettings::instance().setKeyFilePassword("otherpassw");
        auto connection = GoogleFixture::connect(fixture.serviceAccountConfig());
        QVERIFY(connection);
        // A link with an empty signature would only fail when someone opens it.
        QVERIFY(connection->signUrl(Bucket, QStringLiteral("/k"), true, in(60)).isEmpty());
        QCOMPARE(fixture.service.server().requestCount(), 0);
    }

    void expiredLinkIsRefused()
    {
        GoogleFixture fixture;
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        connection->upload(Bucket, QStringLiteral("/old"), {}, "x", QUuid());
        // Made an hour ago (by the connection's clock), valid for half an hour.
        const QDateTime then = in(-3600);
        connection->privatePart()->setClock([then] { return then; });
        const QString link = connection->signUrl(Bucket, QStringLiteral("/old"), false, then.addSecs(1800));
        QVERIFY(!link.isEmpty());
        QCOMPARE(fetch(link), 400);
    }
};

QTEST_GUILESS_MAIN(TestGoogleSignUrl)
#include "tst_googlesignurl.moc"
