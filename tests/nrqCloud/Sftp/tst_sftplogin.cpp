// test-peers: sftp
// The SSH login against the sshd peer as its unprivileged test user: password or key,
// RSA keys refused with a clear text, passphrase-protected keys, a password that wins
// over a key, and the key file that exists only while a transfer reads it.

#include "sftptestsupport.h"

#include <QDir>

using namespace NRQ::Cloud;
using NrqTest::SftpFixture;
using NrqTest::Thrown;

namespace {

Thrown listRoot(Api::StorageSftp& connection)
{
    return NrqTest::thrownBy([&] {
        QString marker;
        connection.listing(QString(), QString(), marker, QStringLiteral("/"), 10);
    });
}

QStringList keyFiles(const SftpFixture& fixture)
{
    return QDir(fixture.temporaryPath() + QStringLiteral("/sftp-keys")).entryList(QDir::Files);
}

} // namespace

class TestSftpLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NrqTest::quickRetries(); }

    void logins_data();
    void logins();
    void passwordWinsOverAKey();
    void changedKeyReachesTheKeyFile();
    void noCredentials_data();
    void noCredentials();
};

void TestSftpLogin::logins_data()
{
    QTest::addColumn<QString>("key");       // empty: the password
    QTest::addColumn<QString>("secret");    // password or passphrase; "right": the peer's
    QTest::addColumn<QString>("outcome");   // empty: the listing works
    QTest::addColumn<QString>("message");   // a part of the failure's text

    QTest::newRow("password") << "" << "right" << "" << "";
    QTest::newRow("wrong password") << "" << "wrong" << "InvalidAutorizationAccount" << "";
    QTest::newRow("ed25519 key") << "id_ed25519" << "" << "" << "";
    QTest::newRow("ECDSA key") << "id_ecdsa" << "" << "" << "";
    QTest::newRow("RSA key") << "id_rsa" << "" << "InvalidAutorizationAccount" << "RSA key";
    QTest::newRow("encrypted key with its passphrase") << "id_ed25519_encrypted" << "right" << "" << "";
    QTest::newRow("encrypted key without passphrase") << "id_ed25519_encrypted" << "" << "InvalidAutorizationAccount"
                                                      << "protected by a passphrase";
    QTest::newRow("encrypted key, wrong passphrase") << "id_ed25519_encrypted" << "wrong"
                                                     << "InvalidAutorizationAccount" << "";
}

void TestSftpLogin::logins()
{
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QFETCH(QString, outcome);
    QFETCH(QString, message);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config(key);
    const QString given = secret == QLatin1String("right") ? (key.isEmpty() ? peer.password : peer.keyPassphrase) : secret;
    if (key.isEmpty())
        config.insert(QStringLiteral("Password"), given);
    else if (!given.isEmpty())
        config.insert(QStringLiteral("Passphrase"), given);
    auto connection = fixture.connect(config);
    QVERIFY(connection);
    const Thrown thrown = listRoot(*connection);
    if (outcome.isEmpty()) {
        QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
    } else {
        QVERIFY2(thrown.is(qPrintable(outcome)), qPrintable(NrqTest::describe(thrown)));
        QVERIFY(!thrown.retry);
        QVERIFY2(thrown.message.contains(message), qPrintable(thrown.message));
    }
    QCOMPARE(keyFiles(fixture), QStringList());
}

void TestSftpLogin::passwordWinsOverAKey()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config();
    // A key the server does not know: it is neither written nor offered.
    config.insert(QStringLiteral("PrivateKey"), peer.key(QStringLiteral("id_rsa")));
    auto connection = fixture.connect(config);
    const Thrown thrown = listRoot(*connection);
    QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
    QVERIFY(!QDir(fixture.temporaryPath() + QStringLiteral("/sftp-keys")).exists());
}

void TestSftpLogin::changedKeyReachesTheKeyFile()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config(QStringLiteral("id_ed25519"));
    // Each request logs in anew, so each one reads the key file.
    config.insert(QStringLiteral("KeepAlive"), false);
    auto connection = fixture.connect(config);
    QVERIFY(listRoot(*connection).type.isEmpty());
    connection->setPrivateKey(peer.key(QStringLiteral("id_ecdsa")));
    QVERIFY(listRoot(*connection).type.isEmpty());
    // A key the server refuses now fails: the file holds the key of the moment.
    connection->setPrivateKey(peer.key(QStringLiteral("id_rsa")));
    const Thrown refused = listRoot(*connection);
    QVERIFY2(refused.is("InvalidAutorizationAccount"), qPrintable(NrqTest::describe(refused)));
    QCOMPARE(keyFiles(fixture), QStringList());
}

void TestSftpLogin::noCredentials_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("withPassword");
    QTest::newRow("empty user") << "" << true;
    QTest::newRow("neither password nor key") << "nrqsftp" << false;
}

void TestSftpLogin::noCredentials()
{
    QFETCH(QString, user);
    QFETCH(bool, withPassword);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config();
    config.insert(QStringLiteral("User"), user);
    if (!withPassword)
        config.remove(QStringLiteral("Password"));
    auto connection = fixture.connect(config);
    QVERIFY(connection);
    const Thrown thrown = listRoot(*connection);
    QVERIFY2(thrown.is("CreateObjectError"), qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(thrown.message, QStringLiteral("Authentication failure"));
}

QTEST_GUILESS_MAIN(TestSftpLogin)
#include "tst_sftplogin.moc"
