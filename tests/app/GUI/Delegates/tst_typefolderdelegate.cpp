// The type words of the panes: suffixes, "File", "Folder" and the container word of
// each provider; the column's display rule for texts holding "File".

#include "GUI/Delegates/typefolderdelegate.h"

#include "skoveltest.h"

#include <QStandardItemModel>
#include <QtTest>

using NRQ::Skovel::GUI::Delegates::TypeFolderDelegate;

// Covers the words of the type column in two stages: typeText derives a word from kind, name and
// provider type, and displayText decides how a stored word is shown. Both are driven by data
// tables. The cell style is checked by filling one option through this probe and another through a
// probe of Qt's own delegate, then comparing the two.
class Probe : public TypeFolderDelegate
{
public:
    using TypeFolderDelegate::initStyleOption;
};

// Supplies the baseline: what Qt's standard delegate does with the same index.
class BaseProbe : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::initStyleOption;
};

class TestTypeFolderDelegate : public QObject
{
    Q_OBJECT

private slots:
    void typeText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("folder") << 2 << "docs" << 11 << "Folder";
        // Only the part after the last dot counts, so this gives gz and not tar.gz.
        QTest::newRow("two suffixes") << 1 << "archive.tar.gz" << 11 << "gz";
        QTest::newRow("no suffix") << 1 << "README" << 11 << "File";
        QTest::newRow("ending in a dot") << 1 << "name." << 11 << "File";
        QTest::newRow("dot file") << 1 << ".profile" << 11 << "profile";
        QTest::newRow("case kept") << 1 << "a.PDF" << 2 << "PDF";
        // The dot belongs to the folder part of the path. The suffix is looked for after the last
        // slash, in README, which has none.
        QTest::newRow("dot in a folder only") << 1 << "v1.2/README" << 2 << "File";
        QTest::newRow("Amazon S3") << 0 << "b" << 2 << "Bucket";
        QTest::newRow("S3 Compatible") << 0 << "b" << 11 << "Bucket";
        QTest::newRow("Minio") << 0 << "b" << 21 << "Bucket";
        QTest::newRow("Pellox") << 0 << "b" << 29 << "Bucket";
        QTest::newRow("Azure") << 0 << "c" << 3 << "Container";
        QTest::newRow("B2") << 0 << "c|id" << 31 << "Container";
        // Among the kind 0 rows the provider type picks the word: -1 stands for the local side and
        // gives the same word as a folder.
        QTest::newRow("local") << 0 << "c" << -1 << "Folder";
        QTest::newRow("Google") << 0 << "c" << 7 << "";
        QTest::newRow("unknown kind") << 5 << "a.txt" << 2 << "";
    }

    void typeText()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(TypeFolderDelegate::typeText(kind, name, type), text);
    }

    void displayText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("File") << "File" << "File";
        // The word File is cut out of a longer text and the space before it stays, so the expected
        // value ends in a blank. A text that is exactly File is left whole, and the match is
        // case-sensitive, as the next row shows.
        QTest::newRow("suffix and File") << "pdf File" << "pdf ";
        QTest::newRow("other case") << "file" << "file";
        QTest::newRow("plain") << "Folder" << "Folder";
    }

    void displayText()
    {
        QFETCH(QString, value);
        QFETCH(QString, shown);
        QCOMPARE(TypeFolderDelegate().displayText(value, QLocale()), shown);
    }

    void cellStyleKeepsTheAlignment()
    {
        QStandardItemModel model(1, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("pdf")));
        Probe delegate;
        QStyleOptionViewItem base;
        BaseProbe().initStyleOption(&base, model.index(0, 0));
        QStyleOptionViewItem option;
        delegate.initStyleOption(&option, model.index(0, 0));
        // Compared with the baseline and not with a fixed value, so the test states only that the
        // delegate leaves the alignment alone.
        QCOMPARE(option.displayAlignment, base.displayAlignment);
        QCOMPARE(option.palette.color(QPalette::Inactive, QPalette::Text), QColor(123, 115, 115));
    }
};

SKOVEL_TEST_MAIN(TestTypeFolderDelegate)

#include "tst_typefolderdelegate.moc"
