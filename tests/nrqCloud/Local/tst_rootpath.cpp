#include "Local/rootpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Cloud::Api::RootPath;

namespace {
// Marks a path the helper must refuse.
const QString Refused = QStringLiteral("<refused>");
}

class TestRootPath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void constructorCleansAndRequiresAbsolute_data();
    void constructorCleansAndRequiresAbsolute();
    void folder_data();
    void folder();
    void file_data();
    void file();
    void keepLastAcceptsTheLinkItselfOnly_data();
    void keepLastAcceptsTheLinkItselfOnly();
    void rootThatIsALinkConfinesToItsTarget();
    void missingRootRefusesEverything();
    void fileSystemRootStillRefusesClimbing();
    void resolvedFollowsLinksInsideTheRoot();
    void linkSwappedOutAfterCheckIsRefusedNextTime();
    void isRoot_data();
    void isRoot();

private:
    QString expected(const QString& relative) const;

    QTemporaryDir m_tmp;
    QString m_root;
    QString m_outside;
};

void TestRootPath::initTestCase()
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
    QVERIFY(link(m_outside, QStringLiteral("out")));
    QVERIFY(link(QStringLiteral("../outside"), QStringLiteral("rel_out")));
    QVERIFY(link(m_outside + QStringLiteral("/secret.txt"), QStringLiteral("outfile")));
    QVERIFY(link(m_outside + QStringLiteral("/new.txt"), QStringLiteral("dangling_out")));
    QVERIFY(link(QStringLiteral("a/new.txt"), QStringLiteral("dangling_in")));
    QVERIFY(link(QStringLiteral("dangling_out"), QStringLiteral("chain_out")));
    QVERIFY(link(QStringLiteral("loop2"), QStringLiteral("loop1")));
    QVERIFY(link(QStringLiteral("loop1"), QStringLiteral("loop2")));
    QVERIFY(link(m_tmp.path(), QStringLiteral("a/up")));
}

QString TestRootPath::expected(const QString& relative) const
{
    if (relative == Refused)
        return QString();
    return relative.isEmpty() ? m_root : m_root + QLatin1Char('/') + relative;
}

void TestRootPath::constructorCleansAndRequiresAbsolute_data()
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

void TestRootPath::constructorCleansAndRequiresAbsolute()
{
    QFETCH(QString, root);
    QFETCH(QString, path);
    const RootPath rootPath(root);
    QCOMPARE(rootPath.path(), path);
    QCOMPARE(rootPath.isEmpty(), path.isEmpty());
}

void TestRootPath::folder_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<QString>("relative");

    QTest::newRow("root") << "/" << "";
    QTest::newRow("empty is the root") << "" << "";
    QTest::newRow("existing") << "/a/" << "a";
    QTest::newRow("without separators") << "a" << "a";
    QTest::newRow("not yet created") << "//x//y/" << "x/y";
    QTest::newRow("dot segments inside") << "/a/../a/./" << "a";
    QTest::newRow("climbs one level") << "/../" << Refused;
    QTest::newRow("climbs after a folder") << "/a/../../x/" << Refused;
    QTest::newRow("link inside") << "/in/" << "in";
    QTest::newRow("link out") << "/out/" << Refused;
    QTest::newRow("below a link out") << "/out/sub/new/" << Refused;
    QTest::newRow("relative link out") << "/rel_out/" << Refused;
    QTest::newRow("link to an ancestor of the root") << "/a/up/" << Refused;
    QTest::newRow("link loop") << "/loop1/" << Refused;
    QTest::newRow("NUL character") << QStringLiteral("/a") + QChar(0) + QStringLiteral("b/")
                                   << Refused;
}

void TestRootPath::folder()
{
    QFETCH(QString, objectPath);
    QFETCH(QString, relative);
    QCOMPARE(RootPath(m_root).folder(objectPath), expected(relative));
}

void TestRootPath::file_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<QString>("relative");

    QTest::newRow("existing") << "/a/f.txt" << "a/f.txt";
    QTest::newRow("bare name") << "f.txt" << "f.txt";
    QTest::newRow("folders not yet created") << "/x/y/z.txt" << "x/y/z.txt";
    QTest::newRow("dot segments inside") << "/a/../c.txt" << "c.txt";
    QTest::newRow("climbs above the root") << "/../../x.txt" << Refused;
    QTest::newRow("climbs after a folder") << "/a/../../x.txt" << Refused;
    QTest::newRow("folder path") << "/a/" << Refused;
    QTest::newRow("name is dot-dot") << "/a/.." << Refused;
    QTest::newRow("name is dot") << "/a/." << Refused;
    QTest::newRow("through a link inside") << "/in/f.txt" << "in/f.txt";
    QTest::newRow("link to a file outside") << "/outfile" << Refused;
    QTest::newRow("file below a link out") << "/out/secret.txt" << Refused;
    QTest::newRow("dangling link out") << "/dangling_out" << Refused;
    QTest::newRow("chain to a dangling link out") << "/chain_out" << Refused;
    QTest::newRow("dangling link inside") << "/dangling_in" << "dangling_in";
    QTest::newRow("link loop") << "/loop1" << Refused;
    QTest::newRow("percent text is literal") << "/a%2F..%2F..%2Fx" << "a%2F..%2F..%2Fx";
}

void TestRootPath::file()
{
    QFETCH(QString, objectPath);
    QFETCH(QString, relative);
    QCOMPARE(RootPath(m_root).file(objectPath, RootPath::FollowLast), expected(relative));
}

void TestRootPath::keepLastAcceptsTheLinkItselfOnly_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<QString>("relative");

    QTest::newRow("link to a file outside") << "/outfile" << "outfile";
    QTest::newRow("dangling link out") << "/dangling_out" << "dangling_out";
    QTest::newRow("file below a link out") << "/out/secret.txt" << Refused;
    QTest::newRow("climbs above the root") << "/../x" << Refused;
}

void TestRootPath::keepLastAcceptsTheLinkItselfOnly()
{
    QFETCH(QString, objectPath);
    QFETCH(QString, relative);
    QCOMPARE(RootPath(m_root).file(objectPath, RootPath::KeepLast), expected(relative));
}

void TestRootPath::rootThatIsALinkConfinesToItsTarget()
{
    const QString linkedRoot = m_tmp.path() + QStringLiteral("/rootlink");
    QVERIFY(QFile::link(m_root, linkedRoot));
    const RootPath root(linkedRoot);
    QCOMPARE(root.file(QStringLiteral("/a/f.txt")), linkedRoot + QStringLiteral("/a/f.txt"));
    QCOMPARE(root.folder(QStringLiteral("/out/")), QString());
    QVERIFY(!root.contains(m_outside + QStringLiteral("/secret.txt")));
    // Lexically outside the link, even though it resolves into the target.
    QVERIFY(!root.contains(m_root + QStringLiteral("/a/f.txt")));
}

void TestRootPath::missingRootRefusesEverything()
{
    const RootPath root(m_tmp.path() + QStringLiteral("/missing"));
    QCOMPARE(root.folder(QStringLiteral("/")), QString());
    QCOMPARE(root.file(QStringLiteral("/x.txt")), QString());
}

void TestRootPath::fileSystemRootStillRefusesClimbing()
{
    const RootPath root(QStringLiteral("/"));
    QCOMPARE(root.folder(QStringLiteral("/etc/")), QStringLiteral("/etc"));
    QCOMPARE(root.file(QStringLiteral("/../etc/x")), QString());
    QCOMPARE(root.folder(QStringLiteral("/")), QStringLiteral("/"));
}

void TestRootPath::resolvedFollowsLinksInsideTheRoot()
{
    const QString real = QDir(m_root).canonicalPath();
    const RootPath root(m_root);
    QCOMPARE(root.resolved(m_root + QStringLiteral("/in/f.txt")), real + QStringLiteral("/a/f.txt"));
    QCOMPARE(root.resolved(m_root + QStringLiteral("/dangling_in")), real + QStringLiteral("/a/new.txt"));
    QCOMPARE(root.resolved(m_root + QStringLiteral("/in/n1/n2")), real + QStringLiteral("/a/n1/n2"));
    QCOMPARE(root.resolved(m_root + QStringLiteral("/outfile")), QString());
    QCOMPARE(root.resolved(m_outside), QString());
}

void TestRootPath::linkSwappedOutAfterCheckIsRefusedNextTime()
{
    const QString swap = m_root + QStringLiteral("/swap");
    QVERIFY(QDir().mkdir(swap));
    const RootPath root(m_root);
    QCOMPARE(root.folder(QStringLiteral("/swap/")), swap);
    QVERIFY(QDir().rmdir(swap));
    QVERIFY(QFile::link(m_outside, swap));
    QCOMPARE(root.folder(QStringLiteral("/swap/")), QString());
    QCOMPARE(root.file(QStringLiteral("/swap/secret.txt")), QString());
    QVERIFY(QFile::remove(swap));
}

void TestRootPath::isRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isRoot");

    QTest::newRow("without separator") << "/data/store" << true;
    QTest::newRow("with separator") << "/data/store/" << true;
    QTest::newRow("with dot segment") << "/data/store/a/.." << true;
    QTest::newRow("child") << "/data/store/a" << false;
    QTest::newRow("parent") << "/data" << false;
    QTest::newRow("same prefix") << "/data/storex" << false;
}

void TestRootPath::isRoot()
{
    QFETCH(QString, path);
    QFETCH(bool, isRoot);
    QCOMPARE(RootPath(QStringLiteral("/data/store")).isRoot(path), isRoot);
}

QTEST_GUILESS_MAIN(TestRootPath)
#include "tst_rootpath.moc"
