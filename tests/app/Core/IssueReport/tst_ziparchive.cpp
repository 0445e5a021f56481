/*
 * Packs small files and folders with Zip and FileEntry in temporary folders, then reads the
 * finished archive back through readZip, so the checks see what is stored on disk and not what the
 * writer reports. Where an archive is read back, the Zip lives in an inner block: no close is
 * called, so the object has to be destroyed before readZip opens the same path. Failure cases
 * check that addFile or open returns false and also what is left behind, such as no handle, no
 * entry or no archive file.
 */
#include "Core/IssueReport/ziparchive.h"
#include "Core/IssueReport/zipfileentry.h"

#include "zipreadback.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using QMiniZip::FileEntry;
using QMiniZip::Zip;

namespace {

// Returns true only when the whole content was taken: a failed write gives -1 and a short one a
// smaller count, and neither equals content.size().
bool writeFile(const QString& path, const QByteArray& content)
{
    // Lets callers pass nested paths such as r/a.txt. The result is not checked, because open
    // fails anyway when the folder is missing.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class TestZipArchive : public QObject
{
    Q_OBJECT

private slots:
    void openErrors_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("error");
        QTest::newRow("no name") << QString() << 1 << int(Zip::NoName);
        QTest::newRow("mode 3") << QStringLiteral("x.zip") << 3 << int(Zip::BadMode);
        QTest::newRow("mode 0") << QStringLiteral("x.zip") << 0 << int(Zip::BadMode);
    }

    void openErrors()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(int, error);
        QTemporaryDir dir;
        // An empty name is passed on as it is. dir.filePath("") would return the temporary
        // folder's own path, which is not empty, and the NoName case would never be reached.
        Zip zip(name.isEmpty() ? name : dir.filePath(name));
        QVERIFY(!zip.open(mode));
        QCOMPARE(zip.error(), error);
        QVERIFY(!zip.handle());
    }

    // Readers take the Unix mode from the high half of the external attributes and the
    // name as UTF-8 from flag bit 11.
    void entryAttributes()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("root");
        // One path covers two things: the subfolder must survive when the root is cut off, and the
        // non-ASCII letter needs the UTF-8 flag.
        const QString path = root + QString::fromUtf8("/sub/naïve.log");
        QVERIFY(writeFile(path, "content"));
        // Set explicitly so that the umask of whoever runs the test does not decide the mode
        // compared with 0644 below.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther));
        FileEntry entry(path);
        entry.setDateTime(QDateTime(QDate(2024, 3, 9), QTime(14, 25, 37), Qt::LocalTime));
        const QString archive = dir.filePath("a.zip");
        {
            Zip zip(archive);
            QVERIFY(zip.open(Zip::Create));
            QVERIFY(zip.addFile(entry, root));
        }
        const NrqTest::ZipReadBack back = NrqTest::readZip(archive);
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.names(), QStringList{QString::fromUtf8("sub/naïve.log")});
        const NrqTest::ZipEntry e = back.entries.first();
        QCOMPARE(e.data, QByteArray("content"));
        // 0x800 is 1 << 11, the UTF-8 name flag.
        QVERIFY(e.flags & 0x800);
        // Host system 3 means Unix; without it a reader has no reason to take the high half as a
        // Unix mode.
        QCOMPARE(e.system, 3);
        // S_IFREG is 0100000 in octal, so the expected value is 0100644, or 0x81A4. The file type
        // bits must be stored along with the permissions.
        QCOMPARE(e.external >> 16, quint32(S_IFREG | 0644));
        // Method 8 is deflate, expected here even for seven bytes of content.
        QCOMPARE(e.method, 8);
        // DOS time has two-second steps: 37 s reads as 36 s.
        QCOMPARE(e.time, (QList<int>{2024, 3, 9, 14, 25, 36}));
    }

    // The 5000 equal bytes would shrink to almost nothing under deflate, so method 0 can only come
    // from the level and not from data that does not compress.
    void storedWithLevelZero()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("r/a.txt"), QByteArray(5000, 'a')));
        const QString archive = dir.filePath("a.zip");
        {
            Zip zip(archive);
            zip.setLevel(0);
            QVERIFY(zip.open(Zip::Create));
            QVERIFY(zip.addFile(FileEntry(dir.filePath("r/a.txt")), dir.filePath("r")));
        }
        const NrqTest::ZipReadBack back = NrqTest::readZip(archive);
        QVERIFY2(back.ok, qPrintable(back.error));
        // value(0) gives a default entry when the archive is empty, where first() would assert;
        // the comparison of 5000 bytes then reports the failure.
        QCOMPARE(back.entries.value(0).method, 0);
        QCOMPARE(back.entries.value(0).data, QByteArray(5000, 'a'));
    }

    void namesOutsideTheRootAreRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("root");
        QTest::newRow("above root") << QStringLiteral("other/a.txt") << QStringLiteral("root");
        QTest::newRow("no root") << QStringLiteral("root/a.txt") << QString();
    }

    void namesOutsideTheRootAreRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, root);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(file), "x"));
        // The root exists in both rows, so a refusal cannot be put down to a missing folder.
        QVERIFY(QDir().mkpath(dir.filePath("root")));
        const QString archive = dir.filePath("a.zip");
        {
            Zip zip(archive);
            QVERIFY(zip.open(Zip::Create));
            // An empty root stays empty. Through dir.filePath it would become the temporary
            // folder, which does contain the file, and the row would test a valid root.
            QVERIFY(!zip.addFile(FileEntry(dir.filePath(file)), root.isEmpty() ? root : dir.filePath(root)));
        }
        const NrqTest::ZipReadBack back = NrqTest::readZip(archive);
        QVERIFY2(back.ok, qPrintable(back.error));
        // A refused file must leave a readable archive with no entry started for it.
        QVERIFY(back.entries.isEmpty());
    }

    void unreadableFileFailsAndKeepsWhatCameBefore()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("r/a.txt"), "a"));
        QVERIFY(writeFile(dir.filePath("r/gone.txt"), "g"));
        // The entry is made while the file still exists and the file is removed afterwards, so
        // addFile meets a file that vanished between being listed and being read.
        const FileEntry gone(dir.filePath("r/gone.txt"));
        QVERIFY(QFile::remove(dir.filePath("r/gone.txt")));
        const QString archive = dir.filePath("a.zip");
        {
            Zip zip(archive);
            QVERIFY(zip.open(Zip::Create));
            QVERIFY(zip.addFile(FileEntry(dir.filePath("r/a.txt")), dir.filePath("r")));
            QVERIFY(!zip.addFile(gone, dir.filePath("r")));
        }
        const NrqTest::ZipReadBack back = NrqTest::readZip(archive);
        QVERIFY2(back.ok, qPrintable(back.error));
        // Looks for a.txt instead of comparing the full list, which leaves open whether the failed
        // file has an entry of its own.
        QVERIFY(back.names().contains("a.txt"));
        QCOMPARE(back.entry("a.txt").data, QByteArray("a"));
    }

    void folderEntryWithoutData()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("r/folder")));
        const QString archive = dir.filePath("a.zip");
        {
            Zip zip(archive);
            QVERIFY(zip.open(Zip::Create));
            QVERIFY(zip.addFile(FileEntry(dir.filePath("r/folder")), dir.filePath("r")));
        }
        const NrqTest::ZipReadBack back = NrqTest::readZip(archive);
        QVERIFY2(back.ok, qPrintable(back.error));
        // With the root r cut off, r/folder becomes "folder/"; the trailing slash is how zip names
        // mark a folder.
        QCOMPARE(back.names(), QStringList{"folder/"});
        QVERIFY(S_ISDIR(back.entries.first().external >> 16));
    }

    // The file exists and lies under the root, so the missing open is the only reason to fail.
    // addFile must not create the archive on its own either.
    void addWithoutOpenFails()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("r/a.txt"), "a"));
        Zip zip(dir.filePath("a.zip"));
        QVERIFY(!zip.addFile(FileEntry(dir.filePath("r/a.txt")), dir.filePath("r")));
        QVERIFY(!QFile::exists(dir.filePath("a.zip")));
    }
};

QTEST_GUILESS_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
