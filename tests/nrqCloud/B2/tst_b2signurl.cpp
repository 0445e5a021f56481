// B2 shared links: the download authorization asked for, the link built from it, and
// what a link opens (B2 scopes it to a file-name prefix).

#include "b2fixture.h"

#include "B2/cloudbackblazeprivate.h"

#include <QProcess>
#include <QTemporaryDir>

using namespace NRQ::Cloud::Api;
using NrqTest::B2Fixture;
using NrqTest::B2FakeServer;
using NrqTest::B2Log;
using NrqTest::thrownBy;

namespace {

// Status and body of a GET of the link with the curl command (the test CA trusted).
QPair<int, QByteArray> fetch(const QString& link)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("body");
    QProcess curl;
    // The body goes to a file so that standard output holds nothing but the status code. Without
    // -g curl would expand brackets and braces in the link, and without --path-as-is it would
    // resolve dot segments before sending.
    curl.start("curl", {"-s", "-g", "--path-as-is", "--cacert", B2Fixture::tls().ca().certificate, "-o", out, "-w",
                        "%{http_code}", link});
    // A curl that cannot start or runs past 30 seconds gives -1, which is no HTTP status, so the
    // caller's comparison fails.
    if (!curl.waitForFinished(30000))
        return qMakePair(-1, QByteArray());
    QFile file(out);
    file.open(QIODevice::ReadOnly);
    return qMakePair(curl.readAllStandardOutput().toInt(), file.readAll());
}

} // namespace

// Each test builds its own fixture, so the requests it counts are its own. The link is checked
// twice over: by the authorization request the server recorded, and by fetching it with curl,
// outside the client under test.
class TestB2SignUrl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    // The prefix column is the raw file name without its leading slash, as B2 is asked for it;
    // linkPath is the same name percent-encoded behind /file/ and the bucket name.
    void link_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("linkPath");
        QTest::newRow("blank in the name") << "/docs/a b.txt" << true << "docs/a b.txt"
                                           << "/file/photos-bucket/docs/a%20b.txt";
        QTest::newRow("plain http link") << "/docs/a b.txt" << false << "docs/a b.txt"
                                         << "/file/photos-bucket/docs/a%20b.txt";
        // Joined with one "/" even when the path lacks it.
        QTest::newRow("path without leading slash") << "docs/c.txt" << true << "docs/c.txt"
                                                    << "/file/photos-bucket/docs/c.txt";
        // Escapes are made from the UTF-8 bytes, so the euro sign becomes three of them, and "+"
        // becomes %2B so that it cannot be taken for a blank.
        QTest::newRow("non-ASCII and plus") << QString::fromUtf8("/grüße+€.txt") << true << QString::fromUtf8("grüße+€.txt")
                                            << "/file/photos-bucket/gr%C3%BC%C3%9Fe%2B%E2%82%AC.txt";
        // Resolving the segments would turn the name into d/y.txt, which is a different file to
        // B2.
        QTest::newRow("dot segments kept") << "/d/./x/../y.txt" << true << "d/./x/../y.txt"
                                           << "/file/photos-bucket/d/./x/../y.txt";
    }

    void link()
    {
        QFETCH(QString, path);
        QFETCH(bool, ssl);
        QFETCH(QString, prefix);
        QFETCH(QString, linkPath);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString link = b2->signUrl(fixture.container(), path, ssl, QDateTime::currentDateTimeUtc().addSecs(90));
        QVERIFY(!link.isEmpty());

        const auto asked = fixture.server.requests("b2_get_download_authorization");
        QCOMPARE(asked.size(), 1);
        const QJsonObject body = asked.first().json();
        QCOMPARE(body.value("bucketId").toString(), fixture.bucketId);
        QCOMPARE(body.value("fileNamePrefix").toString(), prefix);
        const int seconds = body.value("validDurationInSeconds").toInt();
        // Some milliseconds pass between taking the time here and working out the duration, so
        // 89.99 seconds left may come out as 89.
        QVERIFY2(seconds == 89 || seconds == 90, qPrintable(QString::number(seconds)));
        QCOMPARE(QString::fromUtf8(asked.first().header("Authorization")), fixture.server.issuedAccountTokens().first());

        // Strict parsing leaves the URL invalid if the link holds badly encoded characters, and
        // the comparisons below then fail.
        const QUrl url(link, QUrl::StrictMode);
        QCOMPARE(url.scheme(), ssl ? QStringLiteral("https") : QStringLiteral("http"));
        QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(url.port(), int(fixture.server.port()));
        // The encoded form is compared because a decoded path would hide a missing or doubled
        // escape.
        QCOMPARE(url.path(QUrl::FullyEncoded), linkPath);
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems().size(), 1);
        QVERIFY(query.queryItemValue("Authorization", QUrl::FullyDecoded).startsWith("3_dl_"));
        QCOMPARE(B2Log::matching("B2 shared link authorizes every file name beginning with: " + prefix).size(), 1);
    }

    // What B2 grants: every name with the prefix, which the link's documentation states.
    void linkOpensThePrefix()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        b2->upload(container, "/a.txt", QVariantMap(), QByteArray("A"), QUuid());
        b2->upload(container, "/a.txt.old", QVariantMap(), QByteArray("OLD"), QUuid());
        b2->upload(container, "/b.txt", QVariantMap(), QByteArray("B"), QUuid());
        const QString link = b2->signUrl(container, "/a.txt", true, QDateTime::currentDateTimeUtc().addSecs(600));
        QCOMPARE(fetch(link), qMakePair(200, QByteArray("A")));
        QString sibling = link;
        // The "?" ties the replacement to the end of the path and leaves the token alone. The name
        // a.txt.old begins with a.txt, so the same token opens it.
        sibling.replace("/a.txt?", "/a.txt.old?");
        QCOMPARE(fetch(sibling), qMakePair(200, QByteArray("OLD")));
        QString other = link;
        other.replace("/a.txt?", "/b.txt?");
        QCOMPARE(fetch(other).first, 401);
    }

    // Rows with nothing left to authorize: no whole second of validity, no file name, or no
    // bucket.
    void nothingToSign_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("inMs");
        QTest::newRow("expired") << "photos-bucket|x" << "/a" << qint64(-1000);
        QTest::newRow("now") << "photos-bucket|x" << "/a" << qint64(0);
        // 400 ms holds no whole second, and B2 takes the duration in whole seconds.
        QTest::newRow("under a second") << "photos-bucket|x" << "/a" << qint64(400);
        QTest::newRow("no path") << "photos-bucket|x" << "" << qint64(60000);
        // Without its slash the name is empty, and an empty prefix would match every file in the
        // bucket.
        QTest::newRow("slash only") << "photos-bucket|x" << "/" << qint64(60000);
        QTest::newRow("no container") << "" << "/a" << qint64(60000);
    }

    void nothingToSign()
    {
        QFETCH(QString, container);
        QFETCH(QString, path);
        QFETCH(qint64, inMs);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        QCOMPARE(b2->signUrl(container, path, true, QDateTime::currentDateTimeUtc().addMSecs(inMs)), QString());
        // Called without a name, requests() covers the account authorization too, so the arguments
        // must be checked before any network use.
        QVERIFY(fixture.server.requests().isEmpty());
    }

    void replyWithoutToken()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // The reply is a success with valid JSON, so only the check for the missing token can
        // refuse it.
        fixture.server.inject("b2_get_download_authorization", NrqTest::ScriptedReply(200, R"({"bucketId":"x"})"));
        QCOMPARE(thrownBy([&] { b2->signUrl(fixture.container(), "/a", true, QDateTime::currentDateTimeUtc().addSecs(60)); }).cls,
                 QStringLiteral("Exception::InvalidData"));
        QCOMPARE(B2Log::matching("Error on parce data result: authorization token absent").size(), 1);
        // An unusable reply is not asked for again.
        QCOMPARE(fixture.server.count("b2_get_download_authorization"), 1);
    }

    void durationOutsideB2sRange()
    {
        // B2 allows at most 604800 seconds, which is seven days. Eight days must end in an error
        // and not in a link quietly cut to the limit.
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        QCOMPARE(thrownBy([&] { b2->signUrl(fixture.container(), "/a", true, QDateTime::currentDateTimeUtc().addDays(8)); }).cls,
                 QStringLiteral("Exception::BadRequest"));
    }
};

QTEST_GUILESS_MAIN(TestB2SignUrl)
#include "tst_b2signurl.moc"
