#include "Local/rootfolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using NRQ::Cloud::Api::RootFolder;

Q_DECLARE_METATYPE(RootFolder::Result)
Q_DECLARE_METATYPE(RootFolder::Creation)
Q_DECLARE_METATYPE(RootFolder::LinkMode)

class TestRootFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void constructorCleansAndRequiresAbsolute_data();
    void constructorCleansAndRequiresAbsolute();
    void components_data();
    void components();
    void folder_data();
    void folder();
    void file_data();
    void file();
    void creatingFoldersStaysInside();
    void openFileOpensOnlyInside();
    void reopenRefusesEveryLink();
    void rootThatIsALinkConfinesToItsTarget();
    void missingRootRefusesEverything();
    void fileSystemRootStillRefusesClimbing();
    void linkSwappedOutAfterCheckIsRefusedNextTime();

private:
    QTemporaryDir m_tmp;
    QString m_root;
    QString m_outside;
};

void TestRootFolder::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_root = m_tmp.path() + QStringLiteral("/root");
    m_outside = m_tmp.path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/a")));
    QVERIFY(QDir().mkpath(m_outside + QStringLiteral("/sub")));
    QFile inside(m_root + QStringLiteral("/a/f.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    QFile secret(m_outside + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));

    const auto link = [this](const QString& target, const QString& name) {
        return QFile::link(target, m_root + QLatin1Char('/') + name);
    };
    QVERIFY(link(m_root + QStringLiteral("/a"), QStringLiteral("in")));
    QVERIFY(link(QStringLiteral("a/f.txt"), QStringLiteral("alias")));
    QVERIFY(link(m_outside, QStringLiteral("out")));
    QVERIFY(link(QStringLiteral("../outside"), QStringLiteral("rel_out")));
    QVERIFY(link(QStringLiteral("a/../../outside"), QStringLiteral("rel_climb")));
    QVERIFY(link(m_outside + QStringLiteral("/secret.txt"), QStringLiteral("outfile")));
    QVERIFY(link(m_outside + QStringLiteral("/new.txt"), QStringLiteral("dangling_out")));
    QVERIFY(link(QStringLiteral("a/new.txt"), QStringLiteral("dangling_in")));
    QVERIFY(link(QStringLiteral("dangling_out"), QStringLiteral("chain_out")));
    QVERIFY(link(QStringLiteral("loop2"), QStringLiteral("loop1")));
    QVERIFY(link(QStringLiteral("loop1"), QStringLiteral("loop2")));
    QVERIFY(link(m_tmp.path(), QStringLiteral("a/up")));
    QVERIFY(link(QStringLiteral(".."), QStringLiteral("a/parent")));
}

void TestRootFolder::constructorCleansAndRequiresAbsolute_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("path");

    QTest::newRow("plain") << "/data/store" << "/data/store/";
    QTest::newRow("trailing separator") << "/data/store/" << "/data/store/";
    QTest::newRow("doubled and dot segments") << "/data//store/./x/.." << "/data/store/";
    QTest::newRow("file-system root") << "/" << "/";
    QTest::newRow("relative") << "data/store" << "";
    QTest::newRow("empty") << "" << "";
}

void TestRootFolder::constructorCleansAndRequiresAbsolute()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    const RootFolder folder(root);
    QCOMPARE(folder.path(), path);
    QCOMPARE(folder.isEmpty(), path.isEmpty());
}

void TestRootFolder::components_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("parts");

    QTest::newRow("root") << "/" << true << QStringList();
    QTest::newRow("empty") << "" << true << QStringList();
    QTest::newRow("dot segment back to the root") << "/a/.." << true << QStringList();
    QTest::newRow("folders") << "//x//y/" << true << QStringList{"x", "y"};
    QTest::newRow("dot segments inside") << "/a/../b/./c" << true << QStringList{"b", "c"};
    QTest::newRow("climbs one level") << "/../" << false << QStringList();
    QTest::newRow("climbs after a folder") << "/a/../../x/" << false << QStringList();
    QTest::newRow("percent text is literal") << "/a%2F..%2F..%2Fx" << true << QStringList{"a%2F..%2F..%2Fx"};
    QTest::newRow("NUL character") << QStringLiteral("/a") + QChar(0) + QStringLiteral("b") << false << QStringList();
}

void TestRootFolder::components()
{
    QFETCH(QString, objectPath);
    QFETCH(bool, valid);
    QFETCH(QStringList, parts);
    QStringList result;
    QCOMPARE(RootFolder::components(objectPath, result), valid);
    if (valid)
        QCOMPARE(result, parts);
}

void TestRootFolder::folder_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<RootFolder::Result>("result");
    QTest::addColumn<QString>("relative");

    QTest::newRow("root") << "/" << RootFolder::Found << "";
    QTest::newRow("empty is the root") << "" << RootFolder::Found << "";
    QTest::newRow("existing") << "/a/" << RootFolder::Found << "a";
    QTest::newRow("without separators") << "a" << RootFolder::Found << "a";
    QTest::newRow("not yet created") << "//x//y/" << RootFolder::Missing << "";
    QTest::newRow("dot segments inside") << "/a/../a/./" << RootFolder::Found << "a";
    QTest::newRow("climbs one level") << "/../" << RootFolder::Outside << "";
    QTest::newRow("climbs after a folder") << "/a/../../x/" << RootFolder::Outside << "";
    QTest::newRow("link inside") << "/in/" << RootFolder::Found << "a";
    QTest::newRow("link to the root") << "/a/parent/" << RootFolder::Found << "";
    QTest::newRow("link out") << "/out/" << RootFolder::Outside << "";
    QTest::newRow("below a link out") << "/out/sub/new/" << RootFolder::Outside << "";
    QTest::newRow("relative link out") << "/rel_out/" << RootFolder::Outside << "";
    QTest::newRow("relative link climbing through a folder") << "/rel_climb/" << RootFolder::Outside << "";
    QTest::newRow("link to an ancestor of the root") << "/a/up/" << RootFolder::Outside << "";
    QTest::newRow("link loop") << "/loop1/" << RootFolder::Outside << "";
    QTest::newRow("a file") << "/a/f.txt/" << RootFolder::Missing << "";
    QTest::newRow("NUL character") << QStringLiteral("/a") + QChar(0) + QStringLiteral("b/") << RootFolder::Outside
                                   << "";
}

void TestRootFolder::folder()
{
    QFETCH(QString, objectPath);
    QFETCH(RootFolder::Result, result);
    QFETCH(QString, relative);
    RootFolder::Location location;
    QCOMPARE(RootFolder(m_root).folder(objectPath, RootFolder::Existing, location), result);
    if (result == RootFolder::Found) {
        QCOMPARE(location.relativePath(), relative);
        QVERIFY(location.entry.isEmpty());
        // The descriptor is the folder named, not one of the same name elsewhere.
        struct stat byDescriptor;
        struct stat byName;
        QCOMPARE(::fstat(location.folder().fd(), &byDescriptor), 0);
        QCOMPARE(::stat(QFile::encodeName(m_root + QLatin1Char('/') + relative).constData(), &byName), 0);
        QCOMPARE(byDescriptor.st_ino, byName.st_ino);
    }
}

void TestRootFolder::file_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<RootFolder::LinkMode>("mode");
    QTest::addColumn<RootFolder::Result>("result");
    QTest::addColumn<QString>("relative");

    const RootFolder::LinkMode follow = RootFolder::FollowLast;
    const RootFolder::LinkMode keep = RootFolder::KeepLast;
    QTest::newRow("existing") << "/a/f.txt" << follow << RootFolder::Found << "a/f.txt";
    QTest::newRow("bare name") << "f.txt" << follow << RootFolder::Found << "f.txt";
    QTest::newRow("folders not yet created") << "/x/y/z.txt" << follow << RootFolder::Missing << "";
    QTest::newRow("dot segments inside") << "/a/../c.txt" << follow << RootFolder::Found << "c.txt";
    QTest::newRow("climbs above the root") << "/../../x.txt" << follow << RootFolder::Outside << "";
    QTest::newRow("climbs after a folder") << "/a/../../x.txt" << follow << RootFolder::Outside << "";
    QTest::newRow("folder path") << "/a/" << follow << RootFolder::Outside << "";
    QTest::newRow("name is dot-dot") << "/a/.." << follow << RootFolder::Outside << "";
    QTest::newRow("name is dot") << "/a/." << follow << RootFolder::Outside << "";
    QTest::newRow("through a link inside") << "/in/f.txt" << follow << RootFolder::Found << "a/f.txt";
    QTest::newRow("below a link inside, not yet created") << "/in/n1/n2" << follow << RootFolder::Missing << "";
    QTest::newRow("link to a file inside") << "/alias" << follow << RootFolder::Found << "a/f.txt";
    QTest::newRow("link to a file outside") << "/outfile" << follow << RootFolder::Outside << "";
    QTest::newRow("file below a link out") << "/out/secret.txt" << follow << RootFolder::Outside << "";
    QTest::newRow("dangling link out") << "/dangling_out" << follow << RootFolder::Outside << "";
    QTest::newRow("chain to a dangling link out") << "/chain_out" << follow << RootFolder::Outside << "";
    QTest::newRow("dangling link inside") << "/dangling_in" << follow << RootFolder::Found << "a/new.txt";
    QTest::newRow("link loop") << "/loop1" << follow << RootFolder::Outside << "";
    QTest::newRow("percent text is literal") << "/a%2F..%2F..%2Fx" << follow << RootFolder::Found
                                             << "a%2F..%2F..%2Fx";
    QTest::newRow("keep: link to a file outside") << "/outfile" << keep << RootFolder::Found << "outfile";
    QTest::newRow("keep: dangling link out") << "/dangling_out" << keep << RootFolder::Found << "dangling_out";
    QTest::newRow("keep: file below a link out") << "/out/secret.txt" << keep << RootFolder::Outside << "";
    QTest::newRow("keep: climbs above the root") << "/../x" << keep << RootFolder::Outside << "";
}

void TestRootFolder::file()
{
    QFETCH(QString, objectPath);
    QFETCH(RootFolder::LinkMode, mode);
    QFETCH(RootFolder::Result, result);
    QFETCH(QString, relative);
    RootFolder::Location location;
    QCOMPARE(RootFolder(m_root).file(objectPath, mode, RootFolder::Existing, location), result);
    if (result == RootFolder::Found)
        QCOMPARE(location.relativePath(), relative);
}

void TestRootFolder::creatingFoldersStaysInside()
{
    const RootFolder root(m_root);
    RootFolder::Location location;
    QCOMPARE(root.file(QStringLiteral("/x/y/z.txt"), RootFolder::FollowLast, RootFolder::CreateFolders, location),
             RootFolder::Found);
    QCOMPARE(location.relativePath(), QStringLiteral("x/y/z.txt"));
    QVERIFY(QFileInfo(m_root + QStringLiteral("/x/y")).isDir());
    QCOMPARE(root.displayPath(location), m_root + QStringLiteral("/x/y/z.txt"));
    // Through a link inside, the folders are made in its target.
    QCOMPARE(root.folder(QStringLiteral("/in/n1/n2/"), RootFolder::CreateFolders, location), RootFolder::Found);
    QCOMPARE(location.relativePath(), QStringLiteral("a/n1/n2"));
    // The folder the link named counts as reached through it, those below it do not.
    QCOMPARE(location.throughLink, (std::vector<bool>{true, false, false}));
    QVERIFY(QFileInfo(m_root + QStringLiteral("/a/n1/n2")).isDir());
    // Nothing is made below a link out.
    QCOMPARE(root.folder(QStringLiteral("/out/made/"), RootFolder::CreateFolders, location), RootFolder::Outside);
    QCOMPARE(root.folder(QStringLiteral("/rel_out/made/"), RootFolder::CreateFolders, location), RootFolder::Outside);
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"secret.txt", "sub"}));
    // A file where a folder should be is no folder.
    QCOMPARE(root.folder(QStringLiteral("/a/f.txt/sub/"), RootFolder::CreateFolders, location), RootFolder::Missing);
}

void TestRootFolder::openFileOpensOnlyInside()
{
    const RootFolder root(m_root);
    RootFolder::Location location;
    int fd = -1;
    QCOMPARE(root.openFile(QStringLiteral("/alias"), O_RDONLY, location, fd), RootFolder::Found);
    QVERIFY(fd >= 0);
    struct stat opened;
    struct stat target;
    QCOMPARE(::fstat(fd, &opened), 0);
    ::close(fd);
    QCOMPARE(::stat(QFile::encodeName(m_root + QStringLiteral("/a/f.txt")).constData(), &target), 0);
    QCOMPARE(opened.st_ino, target.st_ino);

    QCOMPARE(root.openFile(QStringLiteral("/outfile"), O_RDONLY, location, fd), RootFolder::Outside);
    QCOMPARE(fd, -1);
    QCOMPARE(root.openFile(QStringLiteral("/missing"), O_RDONLY, location, fd), RootFolder::Missing);
    QCOMPARE(root.openFile(QStringLiteral("/a/parent"), O_RDONLY, location, fd), RootFolder::Missing);
    QCOMPARE(fd, -1);
}

void TestRootFolder::reopenRefusesEveryLink()
{
    const RootFolder root(m_root);
    RootFolder::Location location;
    QCOMPARE(root.reopen(QStringList{"a"}, location), RootFolder::Found);
    QCOMPARE(location.relativePath(), QStringLiteral("a"));
    // Even a link inside the root: the names came from a walk that resolved them already.
    QCOMPARE(root.reopen(QStringList{"in"}, location), RootFolder::Failed);
    QCOMPARE(root.reopen(QStringList{".."}, location), RootFolder::Outside);
    QCOMPARE(root.reopen(QStringList{"a/b"}, location), RootFolder::Outside);
}

void TestRootFolder::rootThatIsALinkConfinesToItsTarget()
{
    const QString linkedRoot = m_tmp.path() + QStringLiteral("/rootlink");
    QVERIFY(QFile::link(m_root, linkedRoot));
    const RootFolder root(linkedRoot);
    RootFolder::Location location;
    QCOMPARE(root.file(QStringLiteral("/a/f.txt"), RootFolder::FollowLast, RootFolder::Existing, location),
             RootFolder::Found);
    QCOMPARE(root.displayPath(location), linkedRoot + QStringLiteral("/a/f.txt"));
    QCOMPARE(root.folder(QStringLiteral("/out/"), RootFolder::Existing, location), RootFolder::Outside);
    // A link naming the root by its resolved path stays inside.
    QCOMPARE(root.folder(QStringLiteral("/in/"), RootFolder::Existing, location), RootFolder::Found);
    QCOMPARE(location.relativePath(), QStringLiteral("a"));
}

void TestRootFolder::missingRootRefusesEverything()
{
    const RootFolder root(m_tmp.path() + QStringLiteral("/missing"));
    RootFolder::Location location;
    QCOMPARE(root.folder(QStringLiteral("/"), RootFolder::CreateFolders, location), RootFolder::Missing);
    QCOMPARE(root.file(QStringLiteral("/x.txt"), RootFolder::FollowLast, RootFolder::CreateFolders, location),
             RootFolder::Missing);
    QVERIFY(!QFileInfo::exists(m_tmp.path() + QStringLiteral("/missing")));
    QCOMPARE(RootFolder().folder(QStringLiteral("/"), RootFolder::Existing, location), RootFolder::Outside);
}

void TestRootFolder::fileSystemRootStillRefusesClimbing()
{
    const RootFolder root(QStringLiteral("/"));
    RootFolder::Location location;
    QCOMPARE(root.folder(QStringLiteral("/etc/"), RootFolder::Existing, location), RootFolder::Found);
    QCOMPARE(root.displayPath(location), QStringLiteral("/etc"));
    QCOMPARE(root.file(QStringLiteral("/../etc/x"), RootFolder::FollowLast, RootFolder::Existing, location),
             RootFolder::Outside);
    QCOMPARE(root.folder(QStringLiteral("/"), RootFolder::Existing, location), RootFolder::Found);
    QCOMPARE(root.displayPath(location), QStringLiteral("/"));
}

void TestRootFolder::linkSwappedOutAfterCheckIsRefusedNextTime()
{
    const QString swap = m_root + QStringLiteral("/swap");
    QVERIFY(QDir().mkdir(swap));
    const RootFolder root(m_root);
    RootFolder::Location location;
    QCOMPARE(root.folder(QStringLiteral("/swap/"), RootFolder::Existing, location), RootFolder::Found);
    QVERIFY(QDir().rmdir(swap));
    QVERIFY(QFile::link(m_outside, swap));
    QCOMPARE(root.folder(QStringLiteral("/swap/"), RootFolder::Existing, location), RootFolder::Outside);
    QCOMPARE(root.file(QStringLiteral("/swap/secret.txt"), RootFolder::FollowLast, RootFolder::Existing, location),
             RootFolder::Outside);
    QVERIFY(QFile::remove(swap));
}

QTEST_GUILESS_MAIN(TestRootFolder)
#include "tst_rootfolder.moc"
