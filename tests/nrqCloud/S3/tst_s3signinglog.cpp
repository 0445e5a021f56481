// What the signers write to the debug log: the version-2 string to sign and the
// version-4 canonical request pass through the masking helper, so customer-provided
// encryption keys, session tokens and link credentials never reach the log.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/cloudconfignames.h"

#include "s3signingfixture.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace NrqTest;

namespace {

// Signs requests and builds links with both signature versions, then searches the debug text this
// produced for secrets. A message handler installed for the whole run collects every message in
// one list guarded by a mutex; captured() joins that list and empties it. init() drains it before
// each data row, so a test reads the messages of its own signing and nothing left by an earlier
// row.
QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        // The lock ends with the inner block, before the previous handler is called: this mutex is
        // not recursive, so a message logged from within that handler would otherwise deadlock
        // here.
        QMutexLocker lock(&g_mutex);
        g_lines << message;
    }
    // Debug messages are kept but not passed on; warnings and worse still reach the handler that
    // was there before.
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

QString captured()
{
    QMutexLocker lock(&g_mutex);
    const QString text = g_lines.join(QLatin1Char('\n'));
    g_lines.clear();
    return text;
}

// The two keys and the session token must vanish from the log, while the digest must still be
// found in it.
const QByteArray CustomerKey = "c2VjcmV0LWN1c3RvbWVyLWtleS0zMi1ieXRlcy1sb25nIQ==";
const QByteArray CopyKey = "Y29weS1zb3VyY2Uta2V5LXRoYXQtaXMtc2VjcmV0LXRvbyEh";
const QByteArray KeyDigest = "a2V5LWRpZ2VzdC1pcy1wdWJsaWM=";
const QByteArray SessionToken = "FwoGZXIvYXdzEJr-session-token";

} // namespace

class TestS3SigningLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // With the category's debug output off, a search for secrets would find nothing and pass
        // for the wrong reason. The tests therefore also ask for a marker or a non-empty log.
        QLoggingCategory::setFilterRules(QStringLiteral("d.nrq.log.debug=true"));
        g_previous = qInstallMessageHandler(capture);
    }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    void init() { captured(); }

    void requestSecretsAreMasked_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("marker");
        QTest::newRow("V2 string to sign") << Config::S3::SignatureV2 << "String To Sign:";
        QTest::newRow("V4 canonical request") << Config::S3::SignatureV4 << "CanonicalReq:";
    }

    void requestSecretsAreMasked()
    {
        QFETCH(QString, version);
        QFETCH(QString, marker);
        S3Signer signer(version);
        signer.fixClock(utc("2026-12-16T19:32:07"));
        // The names are given in mixed case but expected in lower case below, so masking has to
        // work whatever case the caller used.
        CloudAmazonS3LikePrivate::Headers headers{
            {"X-Amz-Server-Side-Encryption-Customer-Algorithm", "AES256"},
            {"X-Amz-Server-Side-Encryption-Customer-Key", CustomerKey},
            {"X-Amz-Server-Side-Encryption-Customer-Key-MD5", KeyDigest},
            {"x-amz-copy-source-server-side-encryption-customer-key", CopyKey},
            {"x-amz-security-token", SessionToken}};
        // The returned signature is ignored; the call is made for what it logs.
        signer.signature(CloudHttp::CloudHttpPrivate::GET, "bkt", "/k", QUrlQuery(), headers, true,
                         QSharedPointer<QIODevice>(), 0);
        const QString log = captured();
        QVERIFY2(log.contains(marker), qPrintable(log));
        for (const QByteArray& secret : {CustomerKey, CopyKey, SessionToken, SecretKey, AccessKey})
            QVERIFY2(!log.contains(QString::fromLatin1(secret)), qPrintable(log));
        // A masked header has a blank after the colon, the digest's line has none: these searches
        // depend on the exact text.
        QVERIFY2(log.contains(QStringLiteral("x-amz-server-side-encryption-customer-key: ***")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("x-amz-copy-source-server-side-encryption-customer-key: ***")),
                 qPrintable(log));
        // The key's digest identifies it without revealing it: kept for diagnosis.
        QVERIFY2(log.contains(QStringLiteral("x-amz-server-side-encryption-customer-key-md5:")
                              + QString::fromLatin1(KeyDigest)),
                 qPrintable(log));
    }

    void linkCredentialsAreMasked_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("V2") << Config::S3::SignatureV2;
        QTest::newRow("V4") << Config::S3::SignatureV4;
    }

    void linkCredentialsAreMasked()
    {
        QFETCH(QString, version);
        S3Signer signer(version);
        const QDateTime now = utc("2026-12-16T19:32:07");
        signer.fixClock(now);
        // The expiry is counted from the fixed clock: 600 seconds after 19:32:07 is 19:42:07.
        QVERIFY(!signer.signUrl("bkt", "/k", false, now.addSecs(600)).isEmpty());
        const QString log = captured();
        QVERIFY2(!log.isEmpty(), "nothing logged");
        for (const QByteArray& secret : {SecretKey, AccessKey})
            QVERIFY2(!log.contains(QString::fromLatin1(secret)), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(TestS3SigningLog)
#include "tst_s3signinglog.moc"
