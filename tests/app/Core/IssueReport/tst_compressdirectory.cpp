#include "Core/IssueReport/compressdirectory.h"

#include "zipreadback.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using QMiniZip::compressDirectory;

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace

class TestCompressDirectory : public QObject
{
    Q_OBJECT

private slots:
    void entriesOfTheFolder_data()
    {
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("recursive") << true
                                   << QStringList{".hidden", "a.txt", "log/b.txt", "log/deep/c.txt", "ümlaut.txt"};
        QTest::newRow("flat") << false << QStringList{".hidden", "a.txt", "ümlaut.txt"};
    }

    void entriesOfTheFolder()
    {
        QFETCH(bool, recursive);
        QFETCH(QStringList, names);
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QVERIFY(writeFile(src + "/a.txt", "alpha"));
        QVERIFY(writeFile(src + "/log/b.txt", QByteArray(100000, 'b')));
        QVERIFY(writeFile(src + "/log/deep/c.txt", ""));
        QVERIFY(writeFile(src + "/.hidden", "h"));
        QVERIFY(writeFile(src + QString::fromUtf8("/ümlaut.txt"), "u"));
        QVERIFY(QDir().mkpath(src + "/empty"));
        const QString archive = dir.filePath("out.zip");
        QVERIFY(compressDirectory(archive, src, recursive));

        const NrqTest::ZipReadBack zip = NrqTest::readZip(archive);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QStringList got = zip.names();
        got.sort();
        QCOMPARE(got, names);
        QCOMPARE(zip.entry("a.txt").data, QByteArray("alpha"));
        if (recursive)
            QCOMPARE(zip.entry("log/b.txt").data, QByteArray(100000, 'b'));
    }

    void linksAreNotFollowed()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QVERIFY(writeFile(dir.filePath("outside/secret.txt"), "secret"));
        QVERIFY(writeFile(src + "/a.txt", "a"));
        QVERIFY(QFile::link(dir.filePath("outside/secret.txt"), src + "/link.txt"));
        QVERIFY(QFile::link(dir.filePath("outside"), src + "/linkdir"));
        const QString archive = dir.filePath("out.zip");
        QVERIFY(compressDirectory(archive, src, true));
        const NrqTest::ZipReadBack zip = NrqTest::readZip(archive);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QCOMPARE(zip.names(), QStringList{"a.txt"});
    }

    void emptyOrMissingFolderGivesAnEmptyArchive_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("empty") << true;
        QTest::newRow("missing") << false;
    }

    void emptyOrMissingFolderGivesAnEmptyArchive()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        if (exists)
            QVERIFY(QDir().mkpath(src));
        const QString archive = dir.filePath("out.zip");
        QVERIFY(compressDirectory(archive, src, true));
        const NrqTest::ZipReadBack zip = NrqTest::readZip(archive);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QVERIFY(zip.entries.isEmpty());
    }

    void existingArchiveIsReplaced()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src");
        QVERIFY(writeFile(src + "/first.txt", "1"));
        const QString archive = dir.filePath("out.zip");
        QVERIFY(compressDirectory(archive, src, true));
        QVERIFY(QFile::remove(src + "/first.txt"));
        QVERIFY(writeFile(src + "/second.txt", "2"));
        QVERIFY(compressDirectory(archive, src, true));
        const NrqTest::ZipReadBack zip = NrqTest::readZip(archive);
        QVERIFY2(zip.ok, qPrintable(zip.error));
        QCOMPARE(zip.names(), QStringList{"second.txt"});
    }

    void archiveThatCannotBeWrittenFails()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("src/a.txt"), "a"));
        QVERIFY(!compressDirectory(dir.filePath("no/such/folder/out.zip"), dir.filePath("src"), true));
    }
};

QTEST_GUILESS_MAIN(TestCompressDirectory)
#include "tst_compressdirectory.moc"
