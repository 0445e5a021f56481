// Temporary URLs on the scripted server: which account key signs, when a key is created
// (only when the settings allow it, from the system's generator), the signed text and the
// link's form; expiry times past 2038.

#include "swiftscripted.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;
using NrqTest::HeaderList;

namespace {

// Builds the link a second time, apart from the code under test. The signature is an HMAC-SHA1 in
// hex over method, expiry time and decoded path, each on its own line, while the URL carries the
// encoded path. For "/a b.jpg" the blank is signed as a blank and sent as "%20".
QString expectedLink(const ScriptedHttpServer& server, const QByteArray& key, const QString& decodedPath,
                     const QByteArray& encodedPath, qint64 expiry, bool ssl = false)
{
    const QByteArray message = "GET\n" + QByteArray::number(expiry) + "\n" + decodedPath.toUtf8();
    const QByteArray signature = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1).toHex();
    // arg() fills the lowest-numbered marker first. A "%20" from the encoded path therefore
    // survives the last call, which still finds the lower %5.
    return QStringLiteral("%1://127.0.0.1:%2%3?temp_url_sig=%4&temp_url_expires=%5&inline=")
        .arg(ssl ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(server.port())
        .arg(QString::fromLatin1(encodedPath), QString::fromLatin1(signature))
        .arg(expiry);
}

} // namespace

class TestSwiftTempUrl : public QObject
{
    Q_OBJECT

private:
    ScriptedHttpServer m_server;
    // A fixed time replaces the system clock, which makes expiry times exact and lets the tests
    // stand right on the boundary.
    QDateTime m_now = QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);

    // Returns a null probe as it is, because QVERIFY cannot be used in a function that returns a
    // value; callers check it themselves. The clock reads m_now through this object at each call.
    std::unique_ptr<Probe> connection(bool createKey)
    {
        auto probe = open(v1Config(m_server, {{Config::OpenStack::CreateTempUrlKey, createKey}}));
        if (probe)
            probe->frame()->setClock([this] { return m_now; });
        return probe;
    }

private slots:
    void init() { m_server.reset(); }

    // The first key wins when both are present, and the second is used only when the first is
    // missing.
    void accountKey_data()
    {
        QTest::addColumn<HeaderList>("headers");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("first key") << HeaderList{{"X-Account-Meta-Temp-Url-Key", "one"}, {"X-Account-Meta-Temp-Url-Key-2", "two"}}
                                   << QByteArray("one");
        QTest::newRow("second key only") << HeaderList{{"X-Account-Meta-Temp-Url-Key-2", "two"}} << QByteArray("two");
    }

    // Creating keys is switched off here, so the link can only be signed with a key the account
    // reported.
    void accountKey()
    {
        QFETCH(HeaderList, headers);
        QFETCH(QByteArray, key);
        auto probe = connection(false);
        QVERIFY(probe);
        ScriptedReply account(204);
        account.headers = headers;
        m_server.enqueue({login(m_server), account});
        const QDateTime expires = m_now.addSecs(600);
        const QString link = probe->signUrl(QStringLiteral("photos"), QStringLiteral("/a b.jpg"), false, expires);
        const qint64 expiry = expires.toSecsSinceEpoch();
        // The file name has a blank so that the signed path and the sent path differ; mixing them
        // up would change the link.
        QCOMPARE(link, expectedLink(m_server, key, QStringLiteral("/v1/AUTH_t/photos/a b.jpg"), Account + "/photos/a%20b.jpg", expiry));
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 2);
        // The keys are read with a HEAD request on the account itself, using the token from the
        // login.
        QCOMPARE(requests.at(1).method, QByteArray("HEAD"));
        QCOMPARE(requests.at(1).path(), QByteArray(Account + "/"));
        QCOMPARE(requests.at(1).header("X-Auth-Token"), QByteArray("tk-1"));
    }

    // Without a key the connection makes one only when allowed: 256 bits from the system.
    void missingKey()
    {
        auto refused = connection(false);
        QVERIFY(refused);
        // The account answers but names no key. With creation not allowed, signing ends in an
        // error after these two requests, and nothing is written to the account.
        m_server.enqueue({login(m_server), ScriptedReply(204)});
        const Outcome o = outcome([&] { refused->signUrl(QStringLiteral("c"), QStringLiteral("/o"), false, m_now.addSecs(60)); });
        QCOMPARE(o.kind, QStringLiteral("InvalidRequest"));
        QCOMPARE(m_server.requestCount(), 2);

        m_server.reset();
        auto allowed = connection(true);
        QVERIFY(allowed);
        // The third reply answers the POST that stores the new key. The key has to reach the
        // account, or the service could not check links signed with it.
        m_server.enqueue({login(m_server), ScriptedReply(204), ScriptedReply(204)});
        const QString link = allowed->signUrl(QStringLiteral("c"), QStringLiteral("/o"), true, m_now.addSecs(60));
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests.at(2).method, QByteArray("POST"));
        QCOMPARE(requests.at(2).path(), QByteArray(Account + "/"));
        const QByteArray key = requests.at(2).header("X-Account-Meta-Temp-Url-Key");
        // 64 hex digits are 32 bytes, which makes the 256 bits.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(key)).hasMatch(), key.constData());
        // The key signs as the hex text that was sent in the header, not as the bytes it encodes.
        // The true passed to signUrl() asks for https, even though the server itself is reached
        // over http.
        QCOMPARE(link, expectedLink(m_server, key, QStringLiteral("/v1/AUTH_t/c/o"), Account + "/c/o",
                                    m_now.addSecs(60).toSecsSinceEpoch(), true));

        // Another key next time: drawn, not derived.
        m_server.reset();
        auto again = connection(true);
        m_server.enqueue({login(m_server), ScriptedReply(204), ScriptedReply(204)});
        // Clock, container, path and expiry time are the same as before, so a key computed from
        // them would come out equal.
        again->signUrl(QStringLiteral("c"), QStringLiteral("/o"), false, m_now.addSecs(60));
        QVERIFY(m_server.lastRequest().header("X-Account-Meta-Temp-Url-Key") != key);
    }

    // A link beyond 2038 carries its real expiry time.
    void expiryPast2038()
    {
        auto probe = connection(false);
        QVERIFY(probe);
        m_server.enqueue({login(m_server), ScriptedReply(204).header("X-Account-Meta-Temp-Url-Key", "k")});
        // This is second 4102444800, above 2147483647, the largest value of a signed 32-bit
        // integer.
        const QDateTime expires(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
        const QString link = probe->signUrl(QStringLiteral("c"), QStringLiteral("/o"), false, expires);
        // The "&" marks the end of the number, so a longer one with the same beginning would not
        // pass.
        QVERIFY2(link.contains(QStringLiteral("temp_url_expires=4102444800&")), qPrintable(link));
        QCOMPARE(link, expectedLink(m_server, "k", QStringLiteral("/v1/AUTH_t/c/o"), Account + "/c/o", 4102444800));
    }

    // The seconds count from the fixed clock. An expiry time equal to the present moment already
    // counts as past, and the result is an empty link instead of an error.
    void noLink_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("seconds");
        QTest::newRow("no container") << QString() << "/o" << 60;
        QTest::newRow("no path") << "c" << QString() << 60;
        QTest::newRow("expires now") << "c" << "/o" << 0;
        QTest::newRow("expired") << "c" << "/o" << -1;
    }

    // Creating keys is allowed here, yet no request goes out, not even the login. The arguments
    // are checked first, so a useless call cannot leave a new key on the account.
    void noLink()
    {
        QFETCH(QString, container);
        QFETCH(QString, path);
        QFETCH(int, seconds);
        auto probe = connection(true);
        QVERIFY(probe);
        QCOMPARE(probe->signUrl(container, path, false, m_now.addSecs(seconds)), QString());
        QCOMPARE(m_server.requestCount(), 0);
    }

    // The other side of the boundary in noLink(): 0 seconds gives no link, 1 second does.
    void oneSecondAheadGivesALink()
    {
        auto probe = connection(false);
        QVERIFY(probe);
        m_server.enqueue({login(m_server), ScriptedReply(204).header("X-Account-Meta-Temp-Url-Key", "k")});
        QVERIFY(!probe->signUrl(QStringLiteral("c"), QStringLiteral("/o"), false, m_now.addSecs(1)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSwiftTempUrl)
#include "tst_swifttempurl.moc"
