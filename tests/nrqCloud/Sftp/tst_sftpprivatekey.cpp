// What the login reads of a private key before libcurl does: RSA or not, encrypted or not.

#include "Sftp/sftpprivatekey.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Cloud::Api::SftpPrivateKey;

class TestSftpPrivateKey : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void notAKey();
};

void TestSftpPrivateKey::keys_data()
{
    QTest::addColumn<QStringList>("keygen");
    QTest::addColumn<bool>("rsa");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("ed25519") << QStringList{"-t", "ed25519", "-N", ""} << false << false;
    QTest::newRow("ed25519, passphrase") << QStringList{"-t", "ed25519", "-N", "phrase"} << false << true;
    QTest::newRow("ECDSA") << QStringList{"-t", "ecdsa", "-N", ""} << false << false;
    QTest::newRow("RSA, OpenSSH form") << QStringList{"-t", "rsa", "-b", "2048", "-N", ""} << true << false;
    QTest::newRow("RSA, PEM form") << QStringList{"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", ""} << true << false;
    QTest::newRow("RSA, PEM form, passphrase") << QStringList{"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "phrase"}
                                               << true << true;
    QTest::newRow("ECDSA, PKCS#8, passphrase") << QStringList{"-t", "ecdsa", "-m", "PKCS8", "-N", "phrase"} << false
                                               << true;
}

void TestSftpPrivateKey::keys()
{
    QFETCH(QStringList, keygen);
    QFETCH(bool, rsa);
    QFETCH(bool, encrypted);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("key"));
    QCOMPARE(QProcess::execute(QStringLiteral("ssh-keygen"), QStringList{"-q", "-f", file} + keygen), 0);
    QFile key(file);
    QVERIFY(key.open(QIODevice::ReadOnly));
    const SftpPrivateKey info(key.readAll());
    QCOMPARE(info.isRsa(), rsa);
    QCOMPARE(info.isEncrypted(), encrypted);
}

void TestSftpPrivateKey::notAKey()
{
    const SftpPrivateKey garbage("-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");
    QVERIFY(!garbage.isRsa());
    QVERIFY(!garbage.isEncrypted());
    QVERIFY(!SftpPrivateKey(QByteArray()).isRsa());
}

QTEST_GUILESS_MAIN(TestSftpPrivateKey)
#include "tst_sftpprivatekey.moc"
