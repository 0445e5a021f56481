/*
 * Builds a small folder tree on disk and checks what a walk over it reports. The tree is made
 * once, before the tests run, and they all share it, so a test that changed it would upset the
 * paths the others expect. A walk starts from an open folder handle; next() moves to an entry, and
 * path(), name(), folder() and status() then describe that entry until the following next().
 */
#include "Local/folderwalk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>

using NRQ::Cloud::Api::FolderHandle;
using NRQ::Cloud::Api::FolderWalk;

class TestFolderWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void walksEveryEntryOnce_data();
    void walksEveryEntryOnce();
    void subFoldersFollowTheirEntry();
    void isEmpty();
    void invalidStartWalksNothing();

private:
    FolderHandle open(const QString& path) const
    {
        // O_DIRECTORY makes the call fail for anything that is not a folder, so a handle from here
        // never stands for a plain file.
        return FolderHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    void touch(const QString& relative) const
    {
        const QString path = m_tmp.filePath(relative);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Holds the tree that is walked; the expected paths are relative to it.
    QTemporaryDir m_tmp;
    // Lies outside the walked tree and is reachable from it only through the link "out".
    QTemporaryDir m_outside;
};

void TestFolderWalk::initTestCase()
{
    QVERIFY(m_tmp.isValid() && m_outside.isValid());
    touch(QStringLiteral("a.txt"));
    touch(QStringLiteral(".hidden"));
    touch(QStringLiteral("d/b.txt"));
    touch(QStringLiteral("d/e/c.txt"));
    QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("empty"))));
    QFile outside(m_outside.filePath(QStringLiteral("secret")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    // The target holds a file, so a walk that followed the link would report "out/secret" and
    // break the expected lists.
    QVERIFY(QFile::link(m_outside.path(), m_tmp.filePath(QStringLiteral("out"))));
}

void TestFolderWalk::walksEveryEntryOnce_data()
{
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("paths");
    // The lists are in sorted order because the test sorts what it saw: "." comes before the
    // letters, and "d/e/c.txt" before "empty".
    QTest::newRow("one level") << false << QStringList{".hidden", "a.txt", "d", "empty", "out"};
    // Links are entries of their own; nothing behind them is walked.
    QTest::newRow("recursive") << true
                               << QStringList{".hidden", "a.txt", "d", "d/b.txt", "d/e", "d/e/c.txt", "empty", "out"};
}

void TestFolderWalk::walksEveryEntryOnce()
{
    QFETCH(bool, recursive);
    QFETCH(QStringList, paths);
    FolderWalk walk(open(m_tmp.path()), recursive);
    QStringList seen;
    while (walk.next()) {
        seen.append(walk.path());
        struct stat st;
        // The entry can be reached relative to its folder.
        QCOMPARE(::fstatat(walk.folder(), walk.name().constData(), &st, AT_SYMLINK_NOFOLLOW), 0);
        // With AT_SYMLINK_NOFOLLOW the inode read for "out" is that of the link, so this also
        // fails if the walk reports the status of the link's target.
        QCOMPARE(st.st_ino, walk.status().st_ino);
        if (walk.path() == QLatin1String("out"))
            QVERIFY(S_ISLNK(walk.status().st_mode));
    }
    QVERIFY(!walk.hasNext());
    // The file system gives entries in no fixed order. Comparing whole lists after sorting still
    // catches an entry that is missing or comes twice.
    seen.sort();
    QCOMPARE(seen, paths);
}

void TestFolderWalk::subFoldersFollowTheirEntry()
{
    FolderWalk walk(open(m_tmp.path()), true);
    QStringList order;
    while (walk.next())
        order.append(walk.path());
    const int folder = order.indexOf(QStringLiteral("d/e"));
    QVERIFY(folder >= 0);
    // "d/e" holds a single file, so that file has to be the very next entry, wherever "d/e" itself
    // came up.
    QCOMPARE(order.at(folder + 1), QStringLiteral("d/e/c.txt"));
    // Only the relative order is fixed here, since "d/e" and its content may come between "d" and
    // "d/b.txt".
    QVERIFY(order.indexOf(QStringLiteral("d")) < order.indexOf(QStringLiteral("d/b.txt")));
}

void TestFolderWalk::isEmpty()
{
    const FolderHandle root = open(m_tmp.path());
    QVERIFY(FolderWalk::isEmpty(root.fd(), "empty"));
    QVERIFY(!FolderWalk::isEmpty(root.fd(), "d"));
    // A link is never looked through, a file is no folder.
    QVERIFY(!FolderWalk::isEmpty(root.fd(), "out"));
    QVERIFY(!FolderWalk::isEmpty(root.fd(), "a.txt"));
    QVERIFY(!FolderWalk::isEmpty(root.fd()));
    // Without a name the folder behind the descriptor itself is examined. The temporary handle
    // lives until the whole expression is done, so its descriptor is usable during the call.
    QVERIFY(FolderWalk::isEmpty(open(m_tmp.filePath(QStringLiteral("empty"))).fd()));
}

void TestFolderWalk::invalidStartWalksNothing()
{
    FolderWalk walk(FolderHandle(), true);
    QVERIFY(!walk.hasNext());
    QVERIFY(!walk.next());
}

// Runs the tests with no GUI application. The moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
