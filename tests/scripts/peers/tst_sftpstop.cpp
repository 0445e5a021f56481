// test-peers-stopped: sftp
// After the sftp peer's stop (this test runs after peer_sftp_stop): a second sshd with
// Debian's own configuration, what the system's sshd would take, refuses the peer's user
// the password of the run the stop closed, every password of scripts/peers/peers.conf and
// the tests' keys. A stop that left the peer to another live run says so in its state
// folder; that run's stop closes the account.

#include "defaultsshd.h"
#include "publishedsecrets.h"
#include "sshlogin.h"

#include <QFile>
#include <QtTest>

#include <memory>

using NrqTest::SshLogin;

namespace {

QString stateFile(const QString& name)
{
    return qEnvironmentVariable("NRQ_PEER_STATE_DIR") + QStringLiteral("/sftp/") + name;
}

} // namespace

class TestSftpStop : public QObject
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

void TestSftpStop::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("NRQ_PEER_STATE_DIR") && !qEnvironmentVariableIsEmpty("NRQ_PEER_SFTP_USER"),
             "run this test through ctest, which runs it after the fixture peer_sftp_stop");
    m_sshd = std::make_unique<NrqTest::DefaultSshd>();
    QString error;
    QVERIFY2(m_sshd->start(&error), qPrintable(error));
}

void TestSftpStop::cleanupTestCase()
{
    m_sshd.reset();
}

void TestSftpStop::systemSshdLogin_data()
{
    QTest::addColumn<QString>("key");      // a key file of the tests; empty: a password login
    QTest::addColumn<QString>("secret");   // the password or the key's passphrase; empty with no key: the closed one
    QTest::addColumn<bool>("closed");      // the row of the password the stop closed

    QTest::newRow("the password the stop closed") << QString() << QString() << true;
    NrqTest::addPublishedLoginRows();
}

void TestSftpStop::systemSshdLogin()
{
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QFETCH(bool, closed);
    if (closed) {
        QFile leftTo(stateFile(QStringLiteral("left-running")));
        if (leftTo.open(QIODevice::ReadOnly))
            QSKIP(qPrintable(QStringLiteral("the stop left the peer to the live run of %1, whose stop closes the account")
                                 .arg(QString::fromUtf8(leftTo.readAll().trimmed()))));
        QFile record(stateFile(QStringLiteral("closed-password")));
        QVERIFY2(record.open(QIODevice::ReadOnly),
                 qPrintable(QStringLiteral("the stop left no record of the account it closed: %1: %2")
                                .arg(record.fileName(), record.errorString())));
        secret = QString::fromUtf8(record.readAll().trimmed());
        if (secret.isEmpty())
            QSKIP("the user had no password at the stop: no start ran since the account was last closed");
    }
    const QString keyFile = key.isEmpty() ? QString() : qEnvironmentVariable("NRQ_PEER_SFTP_KEYS") + QLatin1Char('/') + key;
    const SshLogin login = NrqTest::trySshLogin(m_sshd->port(), qEnvironmentVariable("NRQ_PEER_SFTP_USER"), keyFile,
                                                secret.toUtf8());
    QVERIFY2(login.outcome != SshLogin::Failed, qPrintable(login.detail + QStringLiteral("\nsshd: ")
                                                                + QString::fromUtf8(m_sshd->log())));
    QVERIFY2(login.outcome == SshLogin::Refused, qPrintable(login.detail));
}

QTEST_GUILESS_MAIN(TestSftpStop)
#include "tst_sftpstop.moc"
