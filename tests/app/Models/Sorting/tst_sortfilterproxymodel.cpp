// The pane sort order by the source model's kind: cloud rows by name, size, type and date
// with folders first and ".." in place, local rows by their file information, search
// results never reordered; the examples of each rule as tables.

#include "Models/Sorting/sortfilterproxymodel.h"
#include "Models/mainfilesystemmodel.h"

#include "confinedfolder.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

using NRQ::Skovel::Models::MainFileSystemModel;
using NRQ::Skovel::Models::Sorting::SortFilterProxyModel;

namespace {

// A fixed time in UTC, so the expected orders do not depend on the machine's time zone. Both the
// cloud rows and the local file times are given as minutes after it.
const QDateTime Base(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

// A cloud row as "name|size|kind|type text|minutes after Base"; kinds 0 container, 1 file, 2 folder.
void addCloudRow(QStandardItemModel& model, const QString& spec)
{
    // "a.txt|20|1|TXT File|3" becomes the name "a.txt", size 20, kind 1 (a file), type text "TXT
    // File" and a date of 12:03. All five fields must be there, as they are read by position.
    const QStringList f = spec.split(QLatin1Char('|'));
    QList<QStandardItem*> row;
    row << new QStandardItem(f.at(0));
    auto* size = new QStandardItem(f.at(1) + QStringLiteral(" B"));
    // The number goes under UserRole beside the text "20 B". Sorting the texts would put "10 B"
    // before "9 B".
    size->setData(f.at(1).toLongLong(), Qt::UserRole);
    row << size;
    auto* type = new QStandardItem(f.at(3));
    // The kind has no column of its own: it travels under UserRole in the type cell, next to the
    // text shown there.
    type->setData(f.at(2).toInt(), Qt::UserRole);
    row << type;
    // The date cell shows an empty text, so an order by date can come from the UserRole value
    // alone.
    auto* date = new QStandardItem(QString());
    date->setData(Base.addSecs(60 * f.at(4).toInt()), Qt::UserRole);
    row << date;
    row << new QStandardItem(QStringLiteral("bucket/") + f.at(0));
    // The model takes ownership of the items here, which is why they are made with new and never
    // deleted in this function.
    model.appendRow(row);
}

// Cloud rows lie at the top level, local rows below the index of the shown folder; parent selects
// which level is read.
QStringList column0(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    return out;
}

// A failed QVERIFY leaves this helper, not the test that called it; the failure is still recorded.
// The file is closed when it goes out of scope, so its full size is on disk on return.
void writeFile(const QString& path, int size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

} // namespace

// Cloud and search cases run on a QStandardItemModel filled beforehand. Local cases run on a real
// temporary folder, whose rows arrive in the background, so these must wait for the rows before
// they sort.
class TestSortFilterProxyModel : public QObject
{
    Q_OBJECT

private slots:
    void cloudRows_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        const QStringList mixed{"b.txt|10|1|TXT File|1", "A|0|2|Folder|2", "a.txt|20|1|TXT File|3"};
        QTest::newRow("name ascending, folder first") << mixed << 0 << int(Qt::AscendingOrder)
                                                      << QStringList{"A", "a.txt", "b.txt"};
        // Descending is the exact mirror of ascending, folders included: "A" ends up last.
        QTest::newRow("name descending") << mixed << 0 << int(Qt::DescendingOrder)
                                         << QStringList{"b.txt", "a.txt", "A"};
        // Compared character by character, '1' comes before '9', so "file10" precedes "file9".
        QTest::newRow("no natural order of digits") << QStringList{"file9|1|1|File|0", "file10|1|1|File|0"} << 0
                                                    << int(Qt::AscendingOrder) << QStringList{"file10", "file9"};
        // Listed against the alphabet on purpose of the check: a fallback to the name would turn
        // "zeta" and "alpha" round.
        const QStringList containers{"zeta|0|0|Bucket|0", "alpha|0|0|Bucket|0"};
        QTest::newRow("containers by size keep order") << containers << 1 << int(Qt::AscendingOrder)
                                                       << QStringList{"zeta", "alpha"};
        QTest::newRow("containers by type keep order") << containers << 2 << int(Qt::AscendingOrder)
                                                       << QStringList{"zeta", "alpha"};
        QTest::newRow("containers by name") << containers << 0 << int(Qt::AscendingOrder)
                                            << QStringList{"alpha", "zeta"};
        // "dir" and "zero" both have size 0, and the folder goes first. "b" and "c" both have size
        // 1, and the name puts "b" first although "c" was added earlier.
        QTest::newRow("size, equal sizes by name")
            << QStringList{"c|1|1|F|0", "b|1|1|F|0", "zero|0|1|F|0", "dir|0|2|Folder|0"} << 1
            << int(Qt::AscendingOrder) << QStringList{"dir", "zero", "b", "c"};
        // "TXT File" and "txt file" count as the same type, so the names order "a.txt" before
        // "b.txt"; "PNG File" precedes both.
        QTest::newRow("type text, then name")
            << QStringList{"x.png|1|1|PNG File|0", "b.txt|1|1|TXT File|0", "a.txt|1|1|txt file|0", "d|0|2|Folder|0"}
            << 2 << int(Qt::AscendingOrder) << QStringList{"d", "x.png", "a.txt", "b.txt"};
        // The folder at minute 20 lands between the files at minutes 10 and 30, so folders get no
        // precedence by date. "early" and "same-b" tie at minute 10.
        QTest::newRow("date mixes folders and files")
            << QStringList{"late|1|1|F|30", "folder|0|2|Folder|20", "early|1|1|F|10", "same-b|1|1|F|10"} << 3
            << int(Qt::AscendingOrder) << QStringList{"early", "same-b", "folder", "late"};
        QTest::newRow("path keeps order") << mixed << 4 << int(Qt::AscendingOrder)
                                          << QStringList{"b.txt", "A", "a.txt"};
        // Folder "a" is larger than file "b" (9 against 5) yet comes first ascending, because the
        // kind is compared before the size. Descending swaps these two, while ".." stays on top.
        const QStringList withParent{"..|0|2|Folder|0", "b|5|1|F|0", "a|9|2|Folder|0"};
        QTest::newRow("parent entry stays, ascending") << withParent << 1 << int(Qt::AscendingOrder)
                                                       << QStringList{"..", "a", "b"};
        QTest::newRow("parent entry stays, descending") << withParent << 1 << int(Qt::DescendingOrder)
                                                        << QStringList{"..", "b", "a"};
    }

    void cloudRows()
    {
        QFETCH(QStringList, rows);
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        QStandardItemModel source;
        // ModelType picks the set of rules: 2 for cloud rows here, 1 in the local cases, 3 or no
        // property at all for the search results.
        source.setProperty("ModelType", 2);
        for (const QString& row : qAsConst(rows))
            addCloudRow(source, row);
        SortFilterProxyModel proxy;
        // The tester is attached before the source is set, so it also sees the change of source
        // and the sort.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&source);
        proxy.sort(column, Qt::SortOrder(order));
        QCOMPARE(column0(proxy), expected);
        // Sorting must neither drop nor repeat a row.
        QCOMPARE(proxy.rowCount(), source.rowCount());
    }

    void searchResultsKeepTheirOrder()
    {
        // Kind 0 stands for a source on which the property was never set.
        for (int kind : {3, 0}) {
            QStandardItemModel source;
            if (kind != 0)
                source.setProperty("ModelType", kind);
            // The rows are in order by no column: names b, A, c, sizes 3, 0, 1 and minutes 2, 1,
            // 3. A sort that took effect would therefore show.
            for (const char* row : {"b|3|1|F|2", "A|0|2|Folder|1", "c|1|1|F|3"})
                addCloudRow(source, QString::fromLatin1(row));
            SortFilterProxyModel proxy;
            QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
            proxy.setSourceModel(&source);
            // One proxy goes through all ten combinations of column and direction, so an order
            // left behind by an earlier sort would also be noticed.
            for (int column = 0; column < 5; ++column) {
                for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                    proxy.sort(column, order);
                    QCOMPARE(column0(proxy), (QStringList{"b", "A", "c"}));
                }
            }
        }
    }

    void localRows_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // Folders first, then files without regard to case: "a.zip" before "B.txt", where a
        // comparison by character code would put the capital first.
        QTest::newRow("name ascending") << 0 << int(Qt::AscendingOrder)
                                        << QStringList{"..", "big", "small", "a.zip", "B.txt", "c.txt"};
        // The mirror of the ascending order, with folders last, except for ".." at the top.
        QTest::newRow("name descending") << 0 << int(Qt::DescendingOrder)
                                         << QStringList{"..", "c.txt", "B.txt", "a.zip", "small", "big"};
        // Directories by the size the file system gives them, not by their content.
        QTest::newRow("size ascending") << 1 << int(Qt::AscendingOrder)
                                        << QStringList{"..", "small", "big", "B.txt", "c.txt", "a.zip"};
        // Files run 30, 20, 10 bytes, then the folders, the larger one first.
        QTest::newRow("size descending") << 1 << int(Qt::DescendingOrder)
                                         << QStringList{"..", "a.zip", "c.txt", "B.txt", "big", "small"};
        // The two text files precede the zip file although "a.zip" is first by name; equal types
        // fall back to the name.
        QTest::newRow("type ascending") << 2 << int(Qt::AscendingOrder)
                                        << QStringList{"..", "big", "small", "B.txt", "c.txt", "a.zip"};
    }

    void localRows()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The shown folder lies one level below the temporary one, so its ".." leads to a folder
        // that belongs to the test as well.
        const QString shown = folder.filePath(QStringLiteral("shown"));
        QVERIFY(QDir().mkpath(shown + QStringLiteral("/small")));
        QVERIFY(QDir().mkpath(shown + QStringLiteral("/big")));
        // Many long names make the directory itself larger than an empty one.
        for (int i = 0; i < 300; ++i)
            writeFile(shown + QStringLiteral("/big/%1-a-rather-long-file-name-to-grow-the-folder").arg(i), 0);
        // The size rows rest on this. On a file system where a folder's size does not grow with
        // its entries, the case stops here and not with a puzzling order further down.
        QVERIFY(QFileInfo(shown + QStringLiteral("/big")).size() > QFileInfo(shown + QStringLiteral("/small")).size());
        writeFile(shown + QStringLiteral("/B.txt"), 10);
        writeFile(shown + QStringLiteral("/c.txt"), 20);
        writeFile(shown + QStringLiteral("/a.zip"), 30);

        MainFileSystemModel source(QUuid::createUuid());
        source.setProperty("ModelType", 1);
        // NoDot drops "." and leaves "..", which the expected lists contain.
        source.setFilter(QDir::AllEntries | QDir::NoDot);
        SkovelTest::confine(source, shown,
                            {"big", "small", "B.txt", "c.txt", "a.zip",
                             "*-a-rather-long-file-name-to-grow-the-folder"});
        SortFilterProxyModel proxy;
        proxy.setSourceModel(&source);
        source.setRootPath(shown);
        const QModelIndex parent = source.index(shown);
        // Five entries made above plus "..". The folder is read in the background, so the count is
        // polled, for up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(source.rowCount(parent), 6, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!source.canFetchMore(parent), 30000);
        // The folder model puts ".." first once it has ordered the folder; sorting never moves it.
        QTRY_COMPARE_WITH_TIMEOUT(source.index(0, 0, parent).data().toString(), QStringLiteral(".."), 30000);
        // Attached after the folder has been read, the tester here watches the sort and not the
        // loading.
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.sort(column, Qt::SortOrder(order));
        // The folder's index belongs to the source model and must be mapped before it can be used
        // on the proxy.
        QCOMPARE(column0(proxy, proxy.mapFromSource(parent)), expected);
    }

    void localDatesMixFoldersAndFiles()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString shown = folder.filePath(QStringLiteral("shown"));
        QVERIFY(QDir().mkpath(shown + QStringLiteral("/middle")));
        writeFile(shown + QStringLiteral("/old.txt"), 1);
        writeFile(shown + QStringLiteral("/new.txt"), 1);
        // Setting a file's time needs the file open. ReadWrite without Truncate leaves its content
        // alone. A QVERIFY that fails in here leaves the lambda and not the test.
        const auto touch = [&](const QString& name, int minutes) {
            QFile file(shown + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(Base.addSecs(60 * minutes), QFileDevice::FileModificationTime));
        };
        touch(QStringLiteral("old.txt"), 0);
        touch(QStringLiteral("new.txt"), 20);
        // A folder cannot be opened as a file: its time is set by the system call.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {Base.addSecs(600).toSecsSinceEpoch(), 0}};
        // The first time entry, UTIME_OMIT, leaves the access time as it is; the second sets the
        // modification time to Base plus 600 seconds, that is minute 10. The path is absolute, so
        // AT_FDCWD has no effect on it. A return of 0 means success.
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(shown + QStringLiteral("/middle")).constData(), times, 0) == 0);
        MainFileSystemModel source(QUuid::createUuid());
        source.setProperty("ModelType", 1);
        SkovelTest::confine(source, shown, {"middle", "old.txt", "new.txt"});
        SortFilterProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&source);
        source.setRootPath(shown);
        const QModelIndex parent = source.index(shown);
        // Three rows without "..": unlike localRows(), this case sets no filter on the source.
        QTRY_COMPARE_WITH_TIMEOUT(source.rowCount(parent), 3, 30000);
        proxy.sort(3, Qt::AscendingOrder);
        // Minutes 0, 10 and 20. Folders first would start with "middle", and so would an order by
        // name.
        QCOMPARE(column0(proxy, proxy.mapFromSource(parent)), (QStringList{"old.txt", "middle", "new.txt"}));
    }
};

SKOVEL_TEST_MAIN(TestSortFilterProxyModel)

#include "tst_sortfilterproxymodel.moc"
