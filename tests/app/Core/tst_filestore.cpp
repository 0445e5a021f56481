// Whole-file writes of the application's files (settings, accounts, the CA bundle): the
// new content replaces the file only once all of it is written, with the mode asked for;
// a write the disk cuts short (a file-size limit in a child process) leaves the former
// file and no temporary file; unreadable content is copied aside under a new name.

#include "Core/filestore.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using NRQ::Skovel::Core::FileStore;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Replaces the file named by the first argument under a 100-byte file-size limit.
int childMain(const QString& role)
{
    if (role != QLatin1String("replace-limited") || QCoreApplication::arguments().size() < 2)
        return 2;
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 100;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    QString error;
    const bool replaced = FileStore::replace(QCoreApplication::arguments().at(1), QByteArray(4096, 'n'), 0600, &error);
    return !replaced && !error.isEmpty() ? 0 : 4;
}

class TestFileStore : public QObject
{
    Q_OBJECT

private slots:
    void replace_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("private") << 0600;
        QTest::newRow("readable by all") << 0644;
    }

    void replace()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file.json"));
        QString error;
        QVERIFY(FileStore::replace(path, "first", mode, &error));
        QCOMPARE(fileBytes(path), QByteArray("first"));
        QCOMPARE(modeOf(path), mode);
        QVERIFY(FileStore::replace(path, "second", mode, &error));
        QCOMPARE(fileBytes(path), QByteArray("second"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("file.json")});
    }

    void missingFolderFails()
    {
        QString error;
        QVERIFY(!FileStore::replace(QStringLiteral("/nonexistent/folder/file"), "x", 0600, &error));
        QVERIFY(!error.isEmpty());
    }

    void shortWriteKeepsTheFormerFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bundle.pem"));
        QString error;
        QVERIFY(FileStore::replace(path, "former content", 0644, &error));
        QByteArray output;
        const int code = SkovelTest::runChild(QStringLiteral("replace-limited"), {path}, 60000, &output);
        QVERIFY2(code == 0, output.constData());
        QCOMPARE(fileBytes(path), QByteArray("former content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bundle.pem")});
    }

    void keepAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("accounts.json"));
        QString error;
        const QString first = FileStore::keepAside(path, "damaged", &error);
        const QString second = FileStore::keepAside(path, "damaged again", &error);
        QVERIFY(first.startsWith(path + QStringLiteral(".unreadable-")));
        QVERIFY(second != first);
        QCOMPARE(fileBytes(first), QByteArray("damaged"));
        QCOMPARE(fileBytes(second), QByteArray("damaged again"));
        QCOMPARE(modeOf(first), 0600);
        QVERIFY(!QFile::exists(path));
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(TestFileStore, childMain)

#include "tst_filestore.moc"
