// The local folder model on a folder of the test's own: entries with their sizes, types
// and dates, following files that come, go and are renamed in place; the column titles;
// which entries are editable; entries a download writes locked; folder-size texts set from
// a worker thread; the reachability check of local and network volumes.

#include "Models/mainfilesystemmodel.h"

#include "confinedfolder.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QCommonStyle>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>
#include <QtTest>

using NRQ::Skovel::Models::MainFileSystemModel;

namespace {

// The file is closed when the function returns, so its full size is on disk by then. Truncate lets
// the same call replace an existing file. A failed QVERIFY leaves just this helper; the calling
// test runs on.
void writeFile(const QString& path, int size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(size, 'x'));
}

// Sorted, because the file-system model may reorder its rows while a test runs. The sort is
// case-sensitive, which puts "Docs" and "Empty" before "notes.txt".
QStringList names(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(parent); ++row)
        out << model.index(row, 0, parent).data().toString();
    out.sort();
    return out;
}

} // namespace

// QFileSystemModel reads folders in the background, which shapes these tests: open() waits for the
// first listing, the consistency tester is attached after that, and later changes on disk are
// polled for with long timeouts instead of being expected at once.
class TestMainFileSystemModel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new folder for each test, as tests rename, remove and grow files. Replacing the
        // pointer also deletes the previous folder from disk.
        m_folder.reset(new QTemporaryDir);
        QVERIFY(m_folder->isValid());
        QVERIFY(QDir().mkpath(m_folder->filePath(QStringLiteral("Docs/inner"))));
        QVERIFY(QDir().mkpath(m_folder->filePath(QStringLiteral("Empty"))));
        // Later checks rely on these sizes: 5 bytes for the notes, 2048 for the photo.
        writeFile(m_folder->filePath(QStringLiteral("notes.txt")), 5);
        writeFile(m_folder->filePath(QStringLiteral("photo.png")), 2048);
        // The source is static and shared by all models. A test that stops early at a failed check
        // would leave its callback behind, holding a reference to a list that no longer exists, so
        // it is reset here as well.
        MainFileSystemModel::setDownloadPathsSource(MainFileSystemModel::DownloadPaths());
    }

    void listsAndFollowsTheFolder()
    {
        MainFileSystemModel model(QUuid::createUuid());
        const QModelIndex root = open(model, m_folder->path());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(names(model, root), (QStringList{"Docs", "Empty", "notes.txt", "photo.png"}));

        // Looked up by path and not by row, since the order of rows is not fixed.
        const QModelIndex notes = model.index(m_folder->filePath(QStringLiteral("notes.txt")));
        const QModelIndex photo = model.index(m_folder->filePath(QStringLiteral("photo.png")));
        const QModelIndex docs = model.index(m_folder->filePath(QStringLiteral("Docs")));
        QCOMPARE(model.size(notes), qint64(5));
        QCOMPARE(model.size(photo), qint64(2048));
        // Columns are 1 size, 2 type and 3 date. Their wording depends on locale and platform, so
        // these checks ask for some text or for a part of it.
        QVERIFY(!model.sibling(notes.row(), 1, notes).data().toString().isEmpty());
        QVERIFY(model.isDir(docs));
        QVERIFY(!model.isDir(notes));
        QVERIFY(model.sibling(docs.row(), 2, docs).data().toString().contains(QStringLiteral("Folder")));
        QVERIFY(model.sibling(photo.row(), 2, photo).data().toString().contains(QStringLiteral("png")));
        QCOMPARE(model.lastModified(photo), QFileInfo(m_folder->filePath(QStringLiteral("photo.png"))).lastModified());
        QVERIFY(!model.sibling(photo.row(), 3, photo).data().toString().isEmpty());

        // New and removed files show up.
        writeFile(m_folder->filePath(QStringLiteral("new.bin")), 7);
        // The change reaches the model through its file watcher and the event loop, so the row is
        // waited for.
        QTRY_VERIFY_WITH_TIMEOUT(names(model, root).contains(QStringLiteral("new.bin")), 30000);
        QVERIFY(QFile::remove(m_folder->filePath(QStringLiteral("notes.txt"))));
        QTRY_VERIFY_WITH_TIMEOUT(!names(model, root).contains(QStringLiteral("notes.txt")), 30000);

        // Renaming in place renames the file.
        const QModelIndex fresh = model.index(m_folder->filePath(QStringLiteral("new.bin")));
        QVERIFY(model.flags(fresh) & Qt::ItemIsEditable);
        // The rename on disk is done when setData() returns, which is why the file is checked
        // directly, while the new row is polled for.
        QVERIFY(model.setData(fresh, QStringLiteral("renamed.bin")));
        QVERIFY(QFileInfo::exists(m_folder->filePath(QStringLiteral("renamed.bin"))));
        QTRY_VERIFY_WITH_TIMEOUT(names(model, root).contains(QStringLiteral("renamed.bin")), 30000);
    }

    // Besides the four titles the rows cover a section past the last column, a role without text,
    // and the vertical header, which counts from one: section 0 gives 1.
    void header_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("name") << 0 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant(QStringLiteral("Name"));
        QTest::newRow("size") << 1 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant(QStringLiteral("Size"));
        QTest::newRow("type") << 2 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant(QStringLiteral("Type"));
        QTest::newRow("date") << 3 << int(Qt::Horizontal) << int(Qt::DisplayRole)
                              << QVariant(QStringLiteral("Date Modified"));
        QTest::newRow("beyond") << 4 << int(Qt::Horizontal) << int(Qt::DisplayRole) << QVariant();
        QTest::newRow("vertical") << 0 << int(Qt::Vertical) << int(Qt::DisplayRole) << QVariant(1);
        QTest::newRow("decoration") << 0 << int(Qt::Horizontal) << int(Qt::DecorationRole) << QVariant();
    }

    // No folder is opened, as the titles do not depend on content. Validity is compared first; the
    // text is compared only where a value is expected, so the number 1 is matched as "1".
    void header()
    {
        QFETCH(int, section);
        QFETCH(int, orientation);
        QFETCH(int, role);
        QFETCH(QVariant, value);
        MainFileSystemModel model(QUuid::createUuid());
        // Test data columns are declared as int, so the orientation is cast back to its enum here.
        const QVariant got = model.headerData(section, Qt::Orientation(orientation), role);
        QCOMPARE(got.isValid(), value.isValid());
        if (value.isValid())
            QCOMPARE(got.toString(), value.toString());
    }

    void editableEntries()
    {
        MainFileSystemModel model(QUuid::createUuid());
        // NoDot leaves out "." but keeps "..", the entry under test. The filter has to be set
        // before open(), which counts the expected entries with it.
        model.setFilter(QDir::AllEntries | QDir::NoDot);
        const QModelIndex docs = open(model, m_folder->filePath(QStringLiteral("Docs")));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Both entries are searched for by name because their row order is not known. If one is
        // absent its index stays invalid and the checks after the loop fail.
        QModelIndex parentEntry;
        QModelIndex inner;
        for (int row = 0; row < model.rowCount(docs); ++row) {
            const QModelIndex entry = model.index(row, 0, docs);
            if (entry.data().toString() == QLatin1String(".."))
                parentEntry = entry;
            else if (entry.data().toString() == QLatin1String("inner"))
                inner = entry;
        }
        QVERIFY(parentEntry.isValid());
        QVERIFY(inner.isValid());
        // The file-system model alone is read-only; the entries are editable nonetheless.
        QVERIFY(model.isReadOnly());
        QVERIFY(model.flags(inner) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(parentEntry) & Qt::ItemIsEditable));
        // Only the name in column 0 can be edited; size, type and date of the same entry cannot.
        for (int column = 1; column < 4; ++column)
            QVERIFY(!(model.flags(model.sibling(inner.row(), column, inner)) & Qt::ItemIsEditable));
    }

    void downloadLocksEntries()
    {
        MainFileSystemModel model(QUuid::createUuid());
        open(model, m_folder->path());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString docsPath = m_folder->filePath(QStringLiteral("Docs"));
        const QModelIndex docs = model.index(docsPath);
        QStringList downloads{docsPath};
        // The lambda refers to the local list, so clearing that list later unlocks the folder
        // without setting a source again. It works because the model asks the source each time and
        // keeps no copy of the paths.
        MainFileSystemModel::setDownloadPathsSource([&downloads]() { return downloads; });
        // An exact comparison: a locked entry is enabled and nothing else, so it can be neither
        // selected, edited nor dragged.
        QCOMPARE(model.flags(docs), Qt::ItemFlags(Qt::ItemIsEnabled));
        // The lock covers the other columns of the row too, here the type.
        QCOMPARE(model.flags(model.sibling(docs.row(), 2, docs)), Qt::ItemFlags(Qt::ItemIsEnabled));
        // Icons cannot be compared as objects, so both are drawn at 16 pixels and compared as
        // images. The expected one is the plain folder icon of QCommonStyle in its off state.
        QCommonStyle style;
        QStyleOption option(1);
        option.state = QStyle::State_Off;
        const QImage expected = style.standardIcon(QStyle::SP_DirIcon, &option, nullptr).pixmap(16).toImage();
        QCOMPARE(model.data(docs, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(), expected);

        downloads.clear();
        QVERIFY(model.flags(docs) & Qt::ItemIsSelectable);
        QVERIFY(model.flags(docs) & Qt::ItemIsEditable);
        // Taken away before "downloads" goes out of scope, since the lambda refers to it.
        MainFileSystemModel::setDownloadPathsSource(MainFileSystemModel::DownloadPaths());
    }

    // The size cell of Docs goes through these values: its plain text, "12 KB" once set, still "12
    // KB" when the same folder is shown again, and the plain text again after a move to another
    // folder.
    void sizeTexts()
    {
        MainFileSystemModel model(QUuid::createUuid());
        open(model, m_folder->path());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCurrentPath(m_folder->path());
        const QString docsPath = m_folder->filePath(QStringLiteral("Docs"));
        const QModelIndex docs = model.index(docsPath);
        // Persistent: the file-system model orders its rows later on.
        const QPersistentModelIndex docsSize(model.sibling(docs.row(), 1, docs));
        const QString plain = docsSize.data().toString();
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The folder-size task writes from the thread pool.
        QtConcurrent::run([&model, docsPath]() { model.setSizeText(docsPath, QStringLiteral("12 KB")); })
            .waitForFinished();
        QCOMPARE(docsSize.data().toString(), QStringLiteral("12 KB"));
        // The file-system model announces changes of its own as well.
        const auto announced = [&changed, &docsSize, &model]() {
            for (const QList<QVariant>& change : qAsConst(changed)) {
                const QModelIndex index = change.first().toModelIndex();
                const QString path = docsSize.data(QFileSystemModel::FilePathRole).toString();
                if (index.column() == 1 && model.filePath(index) == path)
                    return true;
            }
            return false;
        };
        // The text is there at once, but its announcement may arrive through the event loop, so it
        // is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(announced(), 30000);
        // Keyed by path: the other rows keep their own sizes.
        const QModelIndex photo = model.index(m_folder->filePath(QStringLiteral("photo.png")), 1);
        QVERIFY(photo.data().toString() != QStringLiteral("12 KB"));

        // Setting the folder that is already shown keeps the texts.
        model.setCurrentPath(m_folder->path());
        QCOMPARE(docsSize.data().toString(), QStringLiteral("12 KB"));
        // Moving to a different folder drops them, so the cell falls back to what it showed at the
        // start.
        model.setCurrentPath(docsPath);
        QCOMPARE(docsSize.data().toString(), plain);
    }

    void aFileThatGrowsShowsItsSizeOnDisk()
    {
        const QString path = m_folder->filePath(QStringLiteral("growing.bin"));
        writeFile(path, 166);
        MainFileSystemModel model(QUuid::createUuid());
        open(model, m_folder->path());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCurrentPath(m_folder->path());
        // Persistent, because the row may move while the test waits for the file to grow.
        const QPersistentModelIndex size(model.index(path, 1));
        // Expected texts are formatted with the system locale, so the test does not depend on the
        // machine's number format.
        const QLocale locale = QLocale::system();
        QCOMPARE(size.data().toString(), locale.formattedDataSize(166));

        // A copy still running: the file grows while it stays open.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        // Appends 51200 - 166 = 51034 bytes, so the file reaches 51200 in total.
        QVERIFY(file.write(QByteArray(51200 - 166, 'y')) == 51200 - 166);
        // Without the flush the last bytes could stay in QFile's buffer and the size on disk would
        // lag behind while the file is open.
        QVERIFY(file.flush());
        QTRY_COMPARE_WITH_TIMEOUT(size.data().toString(), locale.formattedDataSize(51200), 30000);
        // Another 648192 bytes bring the total to 699392; closing the file writes out what is
        // still buffered.
        QVERIFY(file.write(QByteArray(699392 - 51200, 'z')) == 699392 - 51200);
        file.close();
        QTRY_COMPARE_WITH_TIMEOUT(size.data().toString(), locale.formattedDataSize(699392), 30000);
        // The other rows keep their own sizes.
        QCOMPARE(model.index(m_folder->filePath(QStringLiteral("notes.txt")), 1).data().toString(),
                 locale.formattedDataSize(5));

        // Shown again after another folder: the size is read from the disk anew.
        model.setCurrentPath(m_folder->filePath(QStringLiteral("Docs")));
        // The root path is left alone by these two calls, so the held index stays usable and only
        // the measured size is fetched again.
        model.setCurrentPath(m_folder->path());
        QTRY_COMPARE_WITH_TIMEOUT(size.data().toString(), locale.formattedDataSize(699392), 30000);
    }

    // A view repaints what the model announces: the sizes measured for the shown files, the
    // first measurement of all of them together and a later one of a single file.
    void measuredSizesAreAnnounced()
    {
        MainFileSystemModel model(QUuid::createUuid());
        // Attached before the folder is opened and emptied afterwards, so that changes announced
        // during loading cannot pass for the announcement of measured sizes.
        QSignalSpy announced(&model, &QAbstractItemModel::dataChanged);
        open(model, m_folder->path());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // True if some recorded change spans the size cell of the named file. A change may be one
        // cell or a block: rows 0 to 3 with columns 0 to 3 cover any file's size, and so does a
        // single cell at its row in column 1. An empty list of roles means that all roles changed.
        const auto covered = [&](const QString& name) {
            const QModelIndex size = model.index(m_folder->filePath(name), 1);
            for (const QList<QVariant>& change : qAsConst(announced)) {
                const QModelIndex from = change.at(0).toModelIndex();
                const QModelIndex to = change.at(1).toModelIndex();
                const QVector<int> roles = change.at(2).value<QVector<int>>();
                if (from.parent() == size.parent() && from.row() <= size.row() && size.row() <= to.row()
                    && from.column() <= 1 && 1 <= to.column() && (roles.isEmpty() || roles.contains(Qt::DisplayRole)))
                    return true;
            }
            return false;
        };
        const QString notes = QStringLiteral("notes.txt");
        const QString photo = QStringLiteral("photo.png");
        announced.clear();
        model.setCurrentPath(m_folder->path());
        // Accepts one block for both files as well as two separate changes. The message tells
        // which of the two was not announced.
        QTRY_VERIFY2_WITH_TIMEOUT(covered(notes) && covered(photo),
                                  qPrintable(QStringLiteral("announced: %1 %2, %3 %4 (%5 changes)")
                                                 .arg(notes)
                                                 .arg(covered(notes))
                                                 .arg(photo)
                                                 .arg(covered(photo))
                                                 .arg(announced.size())),
                                  30000);

        // Emptied again, so the earlier announcement of the photo cannot satisfy the next wait.
        announced.clear();
        // Grows the photo from 2048 to 4096 bytes by rewriting it in place.
        writeFile(m_folder->filePath(photo), 4096);
        QTRY_VERIFY_WITH_TIMEOUT(covered(photo), 30000);
        QCOMPARE(model.index(m_folder->filePath(photo), 1).data().toString(),
                 QLocale::system().formattedDataSize(4096));
    }

    // No folder is opened: these values are plain state of the model, the id given at construction
    // and the rest set afterwards.
    void stateAccessors()
    {
        const QUuid id = QUuid::createUuid();
        MainFileSystemModel model(id);
        QCOMPARE(model.mountPointId(), id);
        model.setMountPointName(QStringLiteral("Disk"));
        model.setHost(QStringLiteral("nas"));
        model.setNetwork(true);
        QCOMPARE(model.mountPointName(), QStringLiteral("Disk"));
        QCOMPARE(model.host(), QStringLiteral("nas"));
        QVERIFY(model.isNetwork());
        const MainFileSystemModel::Selection selection{{5, QStringLiteral("/a")}, {0, QStringLiteral("/b")}};
        model.setSelectedItems(selection);
        QCOMPARE(model.selectedItems(), selection);
        model.clearSelectedItems();
        QVERIFY(model.selectedItems().isEmpty());
    }

    void localVolumeStopsItsCheck()
    {
        MainFileSystemModel model(QUuid::createUuid());
        QSignalSpy reloads(&model, &MainFileSystemModel::reload);
        // The timer is a child object of the model and has no accessor, so it is found through the
        // object tree; the result is null if there is none, hence the check before its use.
        QTimer* timer = model.findChild<QTimer*>();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        // Milliseconds, so the check would first run after ten seconds.
        QCOMPARE(timer->interval(), 10000);
        // Invoked by name to run the check right away. Sender and model share a thread, so the
        // call has finished when it returns. The network flag was never set here, and a local
        // volume needs no further checks.
        QVERIFY(QMetaObject::invokeMethod(&model, "checkReady"));
        QVERIFY(!timer->isActive());
        QCOMPARE(reloads.count(), 0);
    }

    void networkFolderNeverReadReloads_data()
    {
        QTest::addColumn<QString>("folder");
        // open() reads the top folder alone, so "Docs/inner", two levels down, has not been
        // listed. "Empty" lies directly in the top folder and has no entries to list.
        QTest::newRow("never read") << "Docs/inner";
        QTest::newRow("empty") << "Empty";
    }

    void networkFolderNeverReadReloads()
    {
        QFETCH(QString, folder);
        const QUuid id = QUuid::createUuid();
        MainFileSystemModel model(id);
        open(model, m_folder->path());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setNetwork(true);
        // The host is this machine, so the test needs no outside server.
        model.setHost(QStringLiteral("localhost"));
        const QString path = m_folder->filePath(folder);
        // The reload signal is expected to name this folder, together with the id of the volume.
        model.setCurrentPath(path);
        QSignalSpy reloads(&model, &MainFileSystemModel::reload);
        QVERIFY(QMetaObject::invokeMethod(&model, "checkReady"));
        // wait() counts only signals that arrive after it starts. The reload therefore has to come
        // later through the event loop; one sent from within checkReady() would make this time
        // out.
        QVERIFY(reloads.wait(30000));
        QCOMPARE(reloads.first().at(0).toString(), path);
        QCOMPARE(reloads.first().at(1).toUuid(), id);
        // After a reload the periodic check has done its work and must have stopped.
        QVERIFY(!model.findChild<QTimer*>()->isActive());
        // Once only.
        QVERIFY(QMetaObject::invokeMethod(&model, "checkReady"));
        // Delivers whatever the second check may have queued, so that a repeated reload would be
        // counted.
        QCoreApplication::processEvents();
        QCOMPARE(reloads.count(), 1);
    }

private:
    // Shows the folder and waits until its entries are read.
    QModelIndex open(MainFileSystemModel& model, const QString& path)
    {
        // The names cover each file and folder that the tests create or rename to.
        SkovelTest::confine(model, m_folder->path(),
                            {"Docs", "inner", "Empty", "notes.txt", "photo.png", "new.bin", "renamed.bin", "growing.bin"});
        QSignalSpy loaded(&model, &QFileSystemModel::directoryLoaded);
        // Starts the reading in the background; the index of the folder is valid before its rows
        // are there.
        const QModelIndex root = model.setRootPath(path);
        const QModelIndex folder = model.index(path);
        if (model.canFetchMore(folder))
            model.fetchMore(folder);
        // Read completely: the gatherer hands the entries over in batches.
        const int expected = QDir(path).entryList(model.nameFilters(), model.filter()).size();
        // Waits with a running event loop, which the model needs to take in the batches. On a
        // timeout there is just a warning, and the checks of the calling test then fail on the
        // incomplete folder.
        if (!QTest::qWaitFor([&]() { return model.rowCount(folder) == expected && !model.canFetchMore(folder); },
                             60000))
            qWarning("folder not read: %s", qPrintable(path));
        Q_UNUSED(root);
        return folder;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

SKOVEL_TEST_MAIN(TestMainFileSystemModel)

#include "tst_mainfilesystemmodel.moc"
