// The local tree walker: given files first, then folders breadth-first; only empty
// folders as entries; links reported, followed or dropped by the policy; a folder reached
// twice listed once; excluded and system folders not entered; FIFOs never returned;
// suffix filters compared case-sensitively.

#include "Core/Operation/filesystemlisting.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

using NRQ::Skovel::Core::Operation::FileSystemListing;

namespace {

using Entries = QList<QPair<int, QString>>;

// A trailing slash marks an entry as a folder: "D/E/" makes the folder D/E, while "D/x" makes an
// empty file x in D. A failed check here leaves only this helper; the calling case is recorded as
// failed but runs on.
void makeTree(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        const QString path = root + QLatin1Char('/') + entry;
        if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(path);
            continue;
        }
        // Opening a file for writing does not create its folders, so the parent comes first.
        // mkpath also succeeds for a folder that exists, which lets "A/a1" and "A/B/b1" share A.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

// Every entry of the walk (Unknown ones left out), paths relative to root.
Entries walk(const QString& root, const QStringList& include, const QStringList& exclude = QStringList(),
             bool skipHidden = false, int policy = FileSystemListing::Report, const QStringList& filters = QStringList(),
             int mode = FileSystemListing::NoFilter)
{
    // Relative paths are placed under root and absolute ones are passed on as they are. The
    // excluded paths below have no such choice: they are joined to root in each case.
    QList<QPair<quint64, QString>> roots;
    for (const QString& path : include)
        roots.append(qMakePair(quint64(0), path.startsWith(QLatin1Char('/')) ? path : root + QLatin1Char('/') + path));
    QStringList excluded;
    for (const QString& path : exclude)
        excluded.append(root + QLatin1Char('/') + path);
    FileSystemListing walker(roots, excluded, false, skipHidden, policy, filters, mode);
    Entries entries;
    int guard = 0;
    // The guard ends a walk that never reaches its end after 99999 entries, so that such a case
    // fails on its comparison instead of hanging.
    while (!walker.atEnd() && ++guard < 100000) {
        const FileSystemListing::Entry entry = walker.next();
        // An Unknown entry does not end the walk; atEnd() alone tells that, so the loop goes on to
        // the next one.
        if (entry.type == FileSystemListing::Unknown)
            continue;
        QString path = entry.path;
        // The slash belongs to the prefix, so a sibling whose name merely starts like root keeps
        // its full path. With root "/t/r", "/t/r/A/a1" becomes "A/a1".
        if (path.startsWith(root + QLatin1Char('/')))
            path = path.mid(root.size() + 1);
        // The type is stored as a plain number so that the tables can spell it: 1 for a file, 2
        // for an empty folder, 3 for a reported link.
        entries.append(qMakePair(int(entry.type), path));
    }
    return entries;
}

// Drops the types and keeps the walk's order, for cases that check only which paths came and when.
QStringList paths(const Entries& entries)
{
    QStringList list;
    for (const auto& entry : entries)
        list.append(entry.second);
    return list;
}

} // namespace

class FileSystemListingTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too. Replacing the old QTemporaryDir deletes its tree, so no row
    // sees files of the one before.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
    }

    void breadthFirstOrder()
    {
        makeTree(m_root, {"A/a1", "A/B/b1", "C/c1", "f"});
        // The file f is given last and still comes first. A/B is found while A is read and waits
        // behind C, so b1 follows c1. No folder holds two files, so the file system's own order
        // plays no part.
        const QStringList order = paths(walk(m_root, {"A", "C", "f"}));
        // The given file first, then a1, the contents of C, then b1.
        QCOMPARE(order, (QStringList{"f", "A/a1", "C/c1", "A/B/b1"}));
    }

    void emptyFolders_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<bool>("skipHidden");
        QTest::addColumn<Entries>("expected");
        // D/x comes first although D/E/ was made first: the folder is judged only after D's own
        // files have been returned.
        QTest::newRow("empty folder is an entry") << QStringList{"D/E/", "D/x"} << false
                                                  << Entries{{1, "D/x"}, {2, "D/E"}};
        QTest::newRow("non-empty folder is none") << QStringList{"D/E/y"} << false << Entries{{1, "D/E/y"}};
        // With hidden entries skipped, D/E counts as empty although it holds .h, and is therefore
        // returned itself.
        QTest::newRow("only hidden entries, hidden skipped") << QStringList{"D/E/.h"} << true << Entries{{2, "D/E"}};
        QTest::newRow("hidden entries walked") << QStringList{"D/E/.h"} << false << Entries{{1, "D/E/.h"}};
    }

    void emptyFolders()
    {
        QFETCH(QStringList, tree);
        QFETCH(bool, skipHidden);
        QFETCH(Entries, expected);
        makeTree(m_root, tree);
        QCOMPARE(walk(m_root, {"D"}, {}, skipHidden), expected);
    }

    void links_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<Entries>("expected");
        // Each link is returned under its own path without looking at its target, so the dangling
        // one is listed as well.
        QTest::newRow("report") << int(FileSystemListing::Report)
                                << Entries{{1, "L/file"}, {3, "L/to-file"}, {3, "L/to-folder"}, {3, "L/dangling"}};
        // Followed links take the link's path: T/t shows up as L/to-folder/t. The dangling link
        // has nothing to follow and gives no entry.
        QTest::newRow("current place")
            << int(FileSystemListing::CurrentPlace) << Entries{{1, "L/file"}, {1, "L/to-file"}, {1, "L/to-folder/t"}};
        QTest::newRow("ignore") << int(FileSystemListing::Ignore) << Entries{{1, "L/file"}};
    }

    void links()
    {
        QFETCH(int, policy);
        QFETCH(Entries, expected);
        // T lies outside the walked folder L, so t can only turn up through the link.
        makeTree(m_root, {"L/file", "T/t"});
        QVERIFY(QFile::link(m_root + "/L/file", m_root + "/L/to-file"));
        QVERIFY(QFile::link(m_root + "/T", m_root + "/L/to-folder"));
        QVERIFY(QFile::link(m_root + "/missing", m_root + "/L/dangling"));
        Entries entries = walk(m_root, {"L"}, {}, false, policy);
        // The order of names within a folder is up to the file system, so both lists are sorted;
        // paths are unique here and suffice as the key.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        QCOMPARE(entries, expected);
    }

    void originalPlaceLoopGivesNoEntry()
    {
        makeTree(m_root, {"O/"});
        // The links a and b point at each other, so neither resolves. O still is not empty, so it
        // must not come back as an empty folder either.
        QVERIFY(QFile::link(m_root + "/O/b", m_root + "/O/a"));
        QVERIFY(QFile::link(m_root + "/O/a", m_root + "/O/b"));
        QCOMPARE(walk(m_root, {"O"}, {}, false, FileSystemListing::OriginalPlace), Entries());
    }

    void folderReachedTwiceIsListedOnce()
    {
        makeTree(m_root, {"R/r1"});
        QVERIFY(QFile::link(m_root + "/R", m_root + "/again"));
        // The same folder is reached under two names and three times in all. The first one wins,
        // so the entry is R/r1 and not again/r1.
        QCOMPARE(paths(walk(m_root, {"R", "R", "again"})), QStringList{"R/r1"});
    }

    void includedLinkToFolderIsWalkedThrough()
    {
        makeTree(m_root, {"T/t"});
        QVERIFY(QFile::link(m_root + "/T", m_root + "/via"));
        // The policy is the default Report, yet the link is entered: a link given by the caller is
        // walked, and its entries keep the link's name.
        QCOMPARE(paths(walk(m_root, {"via"})), QStringList{"via/t"});
    }

    void excluded_data()
    {
        QTest::addColumn<QString>("exclude");
        QTest::addColumn<QStringList>("expected");
        // An excluded folder disappears whole: it is not returned as an empty folder in place of
        // its contents.
        QTest::newRow("folder") << "X/skip" << QStringList{"X/keep"};
        QTest::newRow("folder with a trailing slash") << "X/skip/" << QStringList{"X/keep"};
        QTest::newRow("file") << "X/keep" << QStringList{"X/skip/s"};
    }

    void excluded()
    {
        QFETCH(QString, exclude);
        QFETCH(QStringList, expected);
        makeTree(m_root, {"X/keep", "X/skip/s"});
        QStringList order = paths(walk(m_root, {"X"}, {exclude}));
        QCOMPARE(order, expected);
    }

    void systemFoldersAreNotEnteredFromAbove()
    {
        // "/dev" given itself is listed, but not "/dev/fd" below it.
        FileSystemListing walker({qMakePair(quint64(0), QStringLiteral("/dev"))}, {}, false, false,
                                 FileSystemListing::Report, {}, FileSystemListing::NoFilter);
        int guard = 0;
        while (!walker.atEnd() && ++guard < 100000) {
            const FileSystemListing::Entry entry = walker.next();
            // The prefix ends in a slash, so an entry for /dev/fd itself is allowed and only one
            // below it fails.
            QVERIFY2(!entry.path.startsWith(QLatin1String("/dev/fd/")), qPrintable(entry.path));
            // /dev is full of device nodes; whatever is returned as a file must be a regular one.
            QVERIFY2(entry.type != FileSystemListing::File || QFileInfo(entry.path).isFile(), qPrintable(entry.path));
        }
    }

    void fifoIsNeverAFile()
    {
        makeTree(m_root, {"P/regular"});
        // Opening a FIFO for reading waits until a writer appears, so a copy that was handed one
        // could hang.
        QCOMPARE(::mkfifo(QFile::encodeName(m_root + "/P/pipe").constData(), 0600), 0);
        QCOMPARE(paths(walk(m_root, {"P"})), QStringList{"P/regular"});
    }

    void suffixFilter_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("include jpg") << int(FileSystemListing::IncludeSuffixes) << QStringList{"S/a.jpg"};
        QTest::newRow("exclude jpg") << int(FileSystemListing::ExcludeSuffixes) << QStringList{"S/b.JPG", "S/c.txt"};
        // A mode outside the known values lets no file through, rather than all of them.
        QTest::newRow("unknown mode") << 7 << QStringList();
    }

    void suffixFilter()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        makeTree(m_root, {"S/a.jpg", "S/b.JPG", "S/c.txt"});
        QStringList order = paths(walk(m_root, {"S"}, {}, false, FileSystemListing::Report, {"*.jpg"}, mode));
        // Sorted because the folder's order is not fixed; the expected lists must be written in
        // sorted order too.
        order.sort();
        QCOMPARE(order, expected);
    }

    void identityKeepsTheWholeDeviceNumber()
    {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_root).constData(), &st), 0);
        const QByteArray id = FileSystemListing::fileId(m_root);
        QCOMPARE(id.size(), 16);
        quint64 device = 0;
        // Copied bytewise, since the array's data need not be aligned for a 64-bit read. The
        // device number fills the first eight of the sixteen bytes, in the machine's own byte
        // order.
        std::memcpy(&device, id.constData(), sizeof device);
        QCOMPARE(device, quint64(st.st_dev));
        // A path that cannot be examined has an empty id, which no existing file's sixteen bytes
        // can equal.
        QVERIFY(FileSystemListing::fileId(m_root + "/missing").isEmpty());
    }

    void nextAfterTheEnd()
    {
        FileSystemListing walker({}, {}, false, false, FileSystemListing::Report, {}, FileSystemListing::NoFilter);
        QVERIFY(walker.atEnd());
        // Calling next() past the end is allowed and yields Unknown, the type that walk() leaves
        // out.
        QCOMPARE(int(walker.next().type), int(FileSystemListing::Unknown));
    }

private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_root;
};



SKOVEL_TEST_MAIN(FileSystemListingTest)
#include "tst_filesystemlisting.moc"
