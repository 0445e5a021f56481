// Object paths of the SFTP storage stay inside its root folder.

#include "Sftp/sftprootpath.h"

#include <QtTest>

using NRQ::Cloud::Api::SftpRootPath;

class TestSftpRootPath : public QObject
{
    Q_OBJECT

private slots:
    void root_data();
    void root();
    void objectPaths_data();
    void objectPaths();
};

void TestSftpRootPath::root_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "/home/u" << "/home/u/";
    QTest::newRow("trailing slash") << "/home/u/" << "/home/u/";
    QTest::newRow("empty") << "" << "/";
    QTest::newRow("relative") << "data" << "/data/";
    QTest::newRow("dots") << "/a/./b/../c//" << "/a/c/";
    QTest::newRow("above the top") << "/../x" << "/x/";
    QTest::newRow("home of the user") << "/~/backup" << "/~/backup/";
}

void TestSftpRootPath::root()
{
    QFETCH(QString, root);
    QFETCH(QString, expected);
    QCOMPARE(SftpRootPath(root).path(), expected);
}

void TestSftpRootPath::objectPaths_data()
{
    QTest::addColumn<QString>("objectPath");
    QTest::addColumn<QString>("relative"); // null: refused
    QTest::newRow("rooted file") << "/docs/a.txt" << "docs/a.txt";
    QTest::newRow("unrooted file") << "docs/a.txt" << "docs/a.txt";
    QTest::newRow("folder") << "/docs/new/" << "docs/new/";
    QTest::newRow("root") << "/" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("doubled slashes") << "//a//b.txt" << "a/b.txt";
    QTest::newRow("dot segments") << "/dots/./x/../y.txt" << "dots/y.txt";
    QTest::newRow("ends in dot") << "/a/." << "a/";
    QTest::newRow("ends in dot dot") << "/a/b/.." << "a/";
    QTest::newRow("back to the root") << "/a/.." << "";
    QTest::newRow("above the root") << "/../etc/passwd" << QString();
    QTest::newRow("above the root later") << "/a/../../etc/passwd" << QString();
    QTest::newRow("backslash climbs too") << "..\\..\\etc\\passwd" << QString();
    QTest::newRow("backslash separates") << "a\\b.txt" << "a/b.txt";
    QTest::newRow("dots in names stay") << "/..a/b../...txt" << "..a/b../...txt";
    QTest::newRow("NUL") << QString::fromLatin1("a\0b", 3) << QString();
    QTest::newRow("quotes and blanks stay") << "/a \"b\" \\c" << "a \"b\" /c";
}

void TestSftpRootPath::objectPaths()
{
    QFETCH(QString, objectPath);
    QFETCH(QString, relative);
    QCOMPARE(SftpRootPath::relative(objectPath), relative);
    const SftpRootPath root(QStringLiteral("/home/u"));
    QCOMPARE(root.serverPath(objectPath), relative.isNull() ? QString() : QStringLiteral("/home/u/") + relative);
}

QTEST_GUILESS_MAIN(TestSftpRootPath)
#include "tst_sftprootpath.moc"
