// test-peers: sftp
// While the sftp peer runs, what the system's sshd would take for the peer's user, seen on
// a second sshd with Debian's own configuration: the password the peer's start drew (only
// root reads it), and nothing the repository shows: no password of scripts/peers/peers.conf
// now or in its history, none of the tests' keys, which only the peer's own sshd trusts.

#include "defaultsshd.h"
#include "peers.h"
#include "publishedsecrets.h"
#include "sshlogin.h"

#include <QtTest>

#include <memory>

using NrqTest::SshLogin;

class TestSftpStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void systemSshdLogin_data();
    void systemSshdLogin();

private:
    std::unique_ptr<NrqTest::DefaultSshd> m_sshd;
};

void TestSftpStart::initTestCase()
{
    m_sshd = std::make_unique<NrqTest::DefaultSshd>();
    QString error;
    QVERIFY2(m_sshd->start(&error), qPrintable(error));
}

void TestSftpStart::cleanupTestCase()
{
    m_sshd.reset();
}

void TestSftpStart::systemSshdLogin_data()
{
    QTest::addColumn<QString>("key");      // a key file of the tests; empty: a password login
    QTest::addColumn<QString>("secret");   // the password or the key's passphrase; empty with no key: the running peer's
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the password of the running peer") << QString() << QString() << true;
    NrqTest::addPublishedLoginRows();
}

void TestSftpStart::systemSshdLogin()
{
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QFETCH(bool, accepted);
    NRQ_REQUIRE_SFTP(peer);
    const QString keyFile = key.isEmpty() ? QString() : peer.keys + QLatin1Char('/') + key;
    const QString given = key.isEmpty() && secret.isEmpty() ? peer.password : secret;
    const SshLogin login = NrqTest::trySshLogin(m_sshd->port(), peer.user, keyFile, given.toUtf8());
    QVERIFY2(login.outcome != SshLogin::Failed, qPrintable(login.detail + QStringLiteral("\nsshd: ")
                                                                + QString::fromUtf8(m_sshd->log())));
    QVERIFY2(login.outcome == (accepted ? SshLogin::Accepted : SshLogin::Refused), qPrintable(login.detail));
}

QTEST_GUILESS_MAIN(TestSftpStart)
#include "tst_sftpstart.moc"
