// test-peers: sftp
// Host keys of SFTP servers as a table against the sshd peer: no stored entry (the
// connection is refused with the offered key, which the user is asked about and which
// is then stored), a matching entry, a changed key (60), a stored key of another type
// (the key exchange fails), a missing file (made before the first connection), and a
// fingerprint pinned by the account.

#include "sftptestsupport.h"

#include "Sftp/sftpknownhosts.h"

#include <QFileInfo>

#include <sys/stat.h>

using namespace NRQ::Cloud;
using Api::SftpHostKey;
using Api::SftpKnownHosts;
using NrqTest::SftpFixture;
using NrqTest::Thrown;

namespace {

// ssh-keygen's own reading of a public key file, for the fingerprint.
QString keygenFingerprint(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                          QStringLiteral("-f"), file});
    p.waitForFinished();
    const QList<QByteArray> fields = p.readAllStandardOutput().split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

Thrown listRoot(Api::StorageSftp& connection)
{
    return NrqTest::thrownBy([&] {
        QString marker;
        connection.listing(QString(), QString(), marker, QStringLiteral("/"), 10);
    });
}

} // namespace

class TestSftpHostKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NrqTest::quickRetries(); }
    void keyText();
    void hostKeys_data();
    void hostKeys();
    void unknownKeyIsAskedThenStored();
    void missingFileIsMadeBeforeConnecting();
    void pinnedFingerprint_data();
    void pinnedFingerprint();
    void trustReplacesOnlyThatServer();
    void checkConfigPassesTheTrustQuestionOn();
};

void TestSftpHostKeys::keyText()
{
    NRQ_REQUIRE_SFTP(peer);
    const SftpHostKey key = SftpHostKey::fromText(peer.hostKey(QStringLiteral("ed25519")));
    QVERIFY(!key.isNull());
    QCOMPARE(key.type(), QByteArray("ssh-ed25519"));
    QCOMPARE(key.fingerprint(), keygenFingerprint(peer.hostKeys + QStringLiteral("/ssh_host_ed25519_key.pub")));
    QCOMPARE(key.knownHostsLine(QStringLiteral("Example.org"), 22), "example.org " + peer.hostKey(QStringLiteral("ed25519")));
    QCOMPARE(key.knownHostsLine(QStringLiteral("127.0.0.1"), 2222),
             "[127.0.0.1]:2222 " + peer.hostKey(QStringLiteral("ed25519")));
    // The stated type must be the key's own.
    QByteArray wrongType = peer.hostKey(QStringLiteral("ed25519"));
    wrongType.replace("ssh-ed25519", "ssh-rsa");
    QVERIFY(SftpHostKey::fromText(wrongType).isNull());
    QVERIFY(SftpHostKey::fromText("ssh-ed25519 not*base64").isNull());
    QVERIFY(SftpHostKey(QByteArray("\x00\x00\x00\x05", 4)).isNull());
}

void TestSftpHostKeys::hostKeys_data()
{
    QTest::addColumn<QString>("stored"); // "none", a host key type of the server, or "other"
    QTest::addColumn<QString>("outcome"); // empty: the listing works
    QTest::addColumn<int>("code");
    QTest::newRow("no entry") << "none" << "SslProblem" << int(CURLE_PEER_FAILED_VERIFICATION);
    QTest::newRow("matching ed25519") << "ed25519" << "" << 0;
    QTest::newRow("matching ECDSA") << "ecdsa" << "" << 0;
    QTest::newRow("changed") << "other" << "SslProblem" << int(CURLE_PEER_FAILED_VERIFICATION);
    // libcurl then asks for host keys of the stored type only, which the server has not.
    QTest::newRow("other key type") << "ecdsa384" << "SslProblem" << int(CURLE_FAILED_INIT);
#if !defined(__SANITIZE_ADDRESS__)
    // The same for RSA, which OpenSSH 9 does not sign with SHA-1. (libssh2 1.10 copies
    // overlapping memory when it drops the RSA methods it lacks, which ASan stops.)
    QTest::newRow("RSA key type") << "rsa" << "SslProblem" << int(CURLE_FAILED_INIT);
#endif
}

void TestSftpHostKeys::hostKeys()
{
    QFETCH(QString, stored);
    QFETCH(QString, outcome);
    QFETCH(int, code);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    if (stored == QLatin1String("none")) {
        QFile::resize(fixture.knownHostsFile(), 0);
    } else if (stored == QLatin1String("other") || stored == QLatin1String("ecdsa384")) {
        // A key the server does not have: of its own type, or of a type it does not offer.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("k"));
        const QStringList type = stored == QLatin1String("other") ? QStringList{"-t", "ed25519"}
                                                                  : QStringList{"-t", "ecdsa", "-b", "384"};
        QCOMPARE(QProcess::execute(QStringLiteral("ssh-keygen"),
                                   QStringList{"-q", "-N", QString(), "-f", file} + type),
                 0);
        QFile out(fixture.knownHostsFile());
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QStringLiteral("[%1]:%2 ").arg(peer.host).arg(peer.port).toUtf8()
                  + fileContents(file + QStringLiteral(".pub")).simplified().split(' ').mid(0, 2).join(' ') + '\n');
    } else {
        fixture.trust(stored);
    }
    const QByteArray before = fileContents(fixture.knownHostsFile());
    auto connection = fixture.connect();
    QVERIFY(connection);
    const Thrown thrown = listRoot(*connection);
    if (outcome.isEmpty()) {
        QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
    } else {
        QVERIFY2(thrown.is(qPrintable(outcome)), qPrintable(NrqTest::describe(thrown)));
        QCOMPARE(thrown.code, code);
        QVERIFY(!thrown.retry);
    }
    if (stored == QLatin1String("none"))
        QVERIFY2(thrown.message.contains(QStringLiteral("is not known")), qPrintable(thrown.message));
    if (stored == QLatin1String("other"))
        QVERIFY2(thrown.message.contains(QStringLiteral("has changed")), qPrintable(thrown.message));
    // A refused key is never stored behind the user's back.
    QCOMPARE(fileContents(fixture.knownHostsFile()), before);
}

void TestSftpHostKeys::unknownKeyIsAskedThenStored()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QFile::resize(fixture.knownHostsFile(), 0);
    auto connection = fixture.connect();
    QVERIFY(connection);
    const Thrown refused = listRoot(*connection);
    QVERIFY2(refused.is("SslProblem"), qPrintable(NrqTest::describe(refused)));

    // The question: the key the server offers, with the fingerprint the user compares.
    const SftpHostKey offered = connection->serverHostKey();
    QVERIFY(!offered.isNull());
    QVERIFY2(refused.message.contains(offered.fingerprint()), qPrintable(refused.message));
    const QString type = offered.type() == "ssh-ed25519" ? QStringLiteral("ed25519") : QStringLiteral("ecdsa");
    QCOMPARE(offered, SftpHostKey::fromText(peer.hostKey(type)));

    // Accepted: stored with the type the server negotiated, and the connection works.
    QVERIFY(connection->trustHostKey(offered));
    QCOMPARE(fileContents(fixture.knownHostsFile()),
             QStringLiteral("[%1]:%2 ").arg(peer.host).arg(peer.port).toUtf8() + peer.hostKey(type) + '\n');
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(fixture.knownHostsFile()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    const Thrown after = listRoot(*connection);
    QVERIFY2(after.type.isEmpty(), qPrintable(NrqTest::describe(after)));
    // Asked again while a logged-in connection is kept (a key login: same user, no
    // password, so libcurl could reuse it), the server still shows its key.
    auto keyLogin = fixture.connect(fixture.config(QStringLiteral("id_ed25519")));
    QVERIFY(listRoot(*keyLogin).type.isEmpty());
    QCOMPARE(keyLogin->serverHostKey(), offered);
}

void TestSftpHostKeys::missingFileIsMadeBeforeConnecting()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config();
    const QString file = fixture.certs.filePath(QStringLiteral("Certs/sftp_known_hosts"));
    config.insert(QStringLiteral("KnownHostsFile"), file);
    auto connection = fixture.connect(config);
    QVERIFY(connection);
    QCOMPARE(connection->knownHostsFile(), file);
    // Without the file libcurl would check nothing and the listing would work.
    const Thrown thrown = listRoot(*connection);
    QVERIFY2(thrown.is("SslProblem"), qPrintable(NrqTest::describe(thrown)));
    QVERIFY(QFileInfo(file).isFile());
    QCOMPARE(QFileInfo(file).size(), 0);
}

void TestSftpHostKeys::pinnedFingerprint_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("withPrefix");
    QTest::newRow("right, OpenSSH form") << true << true;
    QTest::newRow("right, bare digest") << true << false;
    QTest::newRow("wrong") << false << true;
}

void TestSftpHostKeys::pinnedFingerprint()
{
    QFETCH(bool, right);
    QFETCH(bool, withPrefix);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QFile::resize(fixture.knownHostsFile(), 0);
    QVariantMap config = fixture.config();
    // libcurl negotiates its preferred type when nothing is stored: ask which one it gets.
    const SftpHostKey offered = fixture.connect(config)->serverHostKey();
    QVERIFY(!offered.isNull());
    QString pin = right ? offered.fingerprint() : SftpHostKey::fromText(peer.hostKey(QStringLiteral("rsa"))).fingerprint();
    if (!withPrefix)
        pin = pin.mid(7);
    config.insert(QStringLiteral("HostKeySha256"), pin);
    auto connection = fixture.connect(config);
    const Thrown thrown = listRoot(*connection);
    if (right) {
        QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
    } else {
        QVERIFY2(thrown.is("SslProblem"), qPrintable(NrqTest::describe(thrown)));
        QVERIFY2(thrown.message.contains(QStringLiteral("does not match")), qPrintable(thrown.message));
    }
    QCOMPARE(QFileInfo(fixture.knownHostsFile()).size(), 0);
}

void TestSftpHostKeys::trustReplacesOnlyThatServer()
{
    QTemporaryDir dir;
    SftpKnownHosts hosts;
    hosts.setFile(dir.filePath(QStringLiteral("kh")));
    NRQ_REQUIRE_SFTP(peer);
    const SftpHostKey ed = SftpHostKey::fromText(peer.hostKey(QStringLiteral("ed25519")));
    const SftpHostKey rsa = SftpHostKey::fromText(peer.hostKey(QStringLiteral("rsa")));
    QVERIFY(hosts.trust(QStringLiteral("127.0.0.1"), 2222, rsa));
    QVERIFY(hosts.trust(QStringLiteral("127.0.0.1"), 22, rsa));
    QVERIFY(hosts.trust(QStringLiteral("other.example"), 2222, rsa));
    QVERIFY(hosts.trust(QStringLiteral("127.0.0.1"), 2222, ed));
    QCOMPARE(hosts.stored(QStringLiteral("127.0.0.1"), 2222), QList<SftpHostKey>{ed});
    QCOMPARE(hosts.stored(QStringLiteral("127.0.0.1"), 22), QList<SftpHostKey>{rsa});
    QCOMPARE(hosts.stored(QStringLiteral("OTHER.example"), 2222), QList<SftpHostKey>{rsa});
    QVERIFY(!hosts.trust(QStringLiteral("127.0.0.1"), 2222, SftpHostKey()));
}

void TestSftpHostKeys::checkConfigPassesTheTrustQuestionOn()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QFile::resize(fixture.knownHostsFile(), 0);
    QVariantMap config = fixture.config();
    Api::StorageSftp connection;
    // An unknown key is not a plain failure: the caller asks about it.
    const Thrown thrown = NrqTest::thrownBy([&] { connection.checkConfig(QString(), config); });
    QVERIFY2(thrown.is("SslProblem"), qPrintable(NrqTest::describe(thrown)));
    fixture.trust(QStringLiteral("ed25519"));
    QVERIFY(NrqTest::thrownBy([&] { connection.checkConfig(QString(), config); }).type.isEmpty());
}

QTEST_GUILESS_MAIN(TestSftpHostKeys)
#include "tst_sftphostkeys.moc"
