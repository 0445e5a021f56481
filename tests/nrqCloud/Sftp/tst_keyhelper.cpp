// The key file: owner-only, in a private folder, holding exactly the key while a
// transfer needs it, rewritten for another key, and swept of files that ended
// processes left behind.

#include "Sftp/keyhelper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using NRQ::Cloud::Api::KeyHelper;

namespace {

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pid that no process has: one that just ended.
qint64 endedPid()
{
    QProcess p;
    p.start(QStringLiteral("true"), QStringList());
    p.waitForFinished();
    return p.processId() > 0 ? p.processId() : 999999;
}

} // namespace

class TestKeyHelper : public QObject
{
    Q_OBJECT

private slots:
    void noFileBeforeAKey();
    void keyFileIsPrivateAndExact();
    void anotherKeyRewritesTheFile();
    void removedAfterUseAndWithTheObject();
    void staleFilesAreSwept();
    void folderOfAnotherUserIsRefused();
};

void TestKeyHelper::noFileBeforeAKey()
{
    KeyHelper helper;
    QVERIFY(helper.pathToPrivateKey().isEmpty());
}

void TestKeyHelper::keyFileIsPrivateAndExact()
{
    QTemporaryDir base;
    ::chmod(QFile::encodeName(base.path()).constData(), 0777);
    KeyHelper helper;
    helper.setFolder(base.path());
    const QByteArray key("-----BEGIN OPENSSH PRIVATE KEY-----\r\nline\n\n-----END OPENSSH PRIVATE KEY-----\n");
    QVERIFY(helper.setPrivateKey(key));
    const QString path = helper.pathToPrivateKey();
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(base.path()).filePath(QStringLiteral("sftp-keys")));
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("sftpkey-%1-").arg(QCoreApplication::applicationPid())));
    QCOMPARE(contents(path), key);
    QCOMPARE(modeOf(path), 0600);
    QCOMPARE(modeOf(helper.folder()), 0700);
}

void TestKeyHelper::anotherKeyRewritesTheFile()
{
    QTemporaryDir base;
    KeyHelper helper;
    helper.setFolder(base.path());
    QVERIFY(helper.setPrivateKey("first"));
    const QString first = helper.pathToPrivateKey();
    QVERIFY(helper.setPrivateKey("first"));
    QCOMPARE(helper.pathToPrivateKey(), first);
    QVERIFY(helper.setPrivateKey("second key"));
    QCOMPARE(contents(helper.pathToPrivateKey()), QByteArray("second key"));
    QVERIFY(!QFileInfo::exists(first) || helper.pathToPrivateKey() == first);
    QCOMPARE(QDir(helper.folder()).entryList(QDir::Files).size(), 1);
}

void TestKeyHelper::removedAfterUseAndWithTheObject()
{
    QTemporaryDir base;
    QString path;
    {
        KeyHelper helper;
        helper.setFolder(base.path());
        QVERIFY(helper.setPrivateKey("key"));
        path = helper.pathToPrivateKey();
        helper.remove();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(helper.pathToPrivateKey().isEmpty());
        QVERIFY(helper.setPrivateKey("key"));
        path = helper.pathToPrivateKey();
        QVERIFY(QFileInfo::exists(path));
    }
    QVERIFY(!QFileInfo::exists(path));
}

void TestKeyHelper::staleFilesAreSwept()
{
    QTemporaryDir base;
    const QString folder = QDir(base.path()).filePath(QStringLiteral("sftp-keys"));
    QVERIFY(KeyHelper::makePrivateFolder(folder));
    const QString stale = QDir(folder).filePath(QStringLiteral("sftpkey-%1-AbCdEf").arg(endedPid()));
    const QString live = QDir(folder).filePath(QStringLiteral("sftpkey-%1-AbCdEf").arg(getppid()));
    const QString other = QDir(folder).filePath(QStringLiteral("notes.txt"));
    for (const QString& path : {stale, live, other}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The first key file of the process sweeps its folder.
    KeyHelper helper;
    helper.setFolder(base.path());
    QVERIFY(helper.setPrivateKey("key"));
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(live));
    QVERIFY(QFileInfo::exists(other));
}

void TestKeyHelper::folderOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QFAIL("this check hands a folder to another user and needs root");
    QTemporaryDir base;
    const QString folder = QDir(base.path()).filePath(QStringLiteral("sftp-keys"));
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    KeyHelper helper;
    helper.setFolder(base.path());
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("not a folder of this user")));
    QVERIFY(!helper.setPrivateKey("key"));
    QVERIFY(helper.pathToPrivateKey().isEmpty());
    QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
}

QTEST_GUILESS_MAIN(TestKeyHelper)
#include "tst_keyhelper.moc"
