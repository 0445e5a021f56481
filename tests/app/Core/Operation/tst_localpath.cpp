// Local path steps that the copy, upload and delete operations use to stay inside the
// folder they work in.

#include "Core/Operation/localpath.h"

#include <QtTest>

using namespace NRQ::Skovel::Core::Operation;

// Checks three path helpers purely on strings, so none of the folders named need to exist. Qt Test
// pairs each slot with the `_data` slot of the same name: that one fills a table, then the test
// slot runs once per row and fetches its columns by name.
class TestLocalPath : public QObject
{
    Q_OBJECT

private slots:
    // The root is its own parent, so a caller that climbs with `parentOf` until the path is empty
    // would never stop.
    void parent_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::newRow("nested") << "/home/u/file" << "/home/u";
        QTest::newRow("top level") << "/file" << "/";
        QTest::newRow("root") << "/" << "/";
    }

    void parent()
    {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QCOMPARE(parentOf(path), parent);
    }

    // Strictly below: the root itself fails, with or without a trailing slash. "/media/AB/x"
    // begins with the text "/media/A" yet must fail, so a bare prefix comparison is not enough.
    void inside_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("inside");
        QTest::newRow("child") << "/media/A/x" << "/media/A" << true;
        QTest::newRow("root with slash") << "/media/A/x" << "/media/A/" << true;
        QTest::newRow("deeper") << "/media/A/x/y" << "/media/A" << true;
        QTest::newRow("itself") << "/media/A" << "/media/A" << false;
        QTest::newRow("itself with slash") << "/media/A/" << "/media/A" << false;
        QTest::newRow("sibling sharing a prefix") << "/media/AB/x" << "/media/A" << false;
        QTest::newRow("parent") << "/media" << "/media/A" << false;
        QTest::newRow("under the file-system root") << "/x" << "/" << true;
    }

    void inside()
    {
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(bool, inside);
        QCOMPARE(isInside(path, root), inside);
    }

    // Unlike `isInside`, the root itself counts here. "/media/A/../B" must fail although its text
    // starts with "/media/A/", because the ".." leads to "/media/B".
    void atOrBelow_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("below");
        QTest::newRow("the root itself") << "/media/A" << "/media/A" << true;
        QTest::newRow("a folder below") << "/media/A/x" << "/media/A" << true;
        QTest::newRow("a longer name beside") << "/media/AB/x" << "/media/A" << false;
        QTest::newRow("a longer name as the root") << "/media/AB" << "/media/A" << false;
        QTest::newRow("the root with a slash") << "/media/A/x" << "/media/A/" << true;
        QTest::newRow("anything below /") << "/home/u" << "/" << true;
        QTest::newRow("the parent") << "/media" << "/media/A" << false;
        QTest::newRow("climbing out") << "/media/A/../B" << "/media/A" << false;
        QTest::newRow("empty") << "" << "/media/A" << false;
        QTest::newRow("case counts") << "/media/a/x" << "/media/A" << false;
    }

    void atOrBelow()
    {
        // Names and types must match the columns added in `atOrBelow_data`, or QFETCH aborts the
        // test at run time.
        QFETCH(QString, path);
        QFETCH(QString, root);
        QFETCH(bool, below);
        QCOMPARE(isAtOrBelow(path, root), below);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestLocalPath)
#include "tst_localpath.moc"
