// Local deletes as the user starts them: a request goes to the operation manager on its
// thread, which walks each selected item and queues one delete operation for it; the
// journal keeps one record per entry. Links are removed as links and nothing is removed
// through them; a folder that cannot go, a vanished file and a folder turned into a link
// after the walk are each reported in their own record while the rest goes on.

#include "Core/Operation/data.h"
#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/simpledeleteoperation.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"

#include "progresswait.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::FileSystemListing;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Core::Operation::SimpleDeleteOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;

namespace {

using Selection = QList<QPair<quint64, QString>>;

// Makes the missing parent folders first, since QFile::open() creates none, and replaces an older
// file. A short write counts as a failure too.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// "a/b.txt" a file, "a/e/" an empty folder, "a/l -> t" a link to t (relative to root
// when t does not start with "/").
void makeTree(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        // For "A/B/l -> O" the arrow is found at 5, so left(5) gives the link "A/B/l" and mid(9)
        // its target "O", which then gets root in front. "/nonexistent/nrq" starts with a slash
        // and stays as it is.
        const int arrow = entry.indexOf(QLatin1String(" -> "));
        if (arrow > 0) {
            QString target = entry.mid(arrow + 4);
            if (!target.startsWith(QLatin1Char('/')))
                target = root + QLatin1Char('/') + target;
            const QString link = root + QLatin1Char('/') + entry.left(arrow);
            QDir().mkpath(QFileInfo(link).path());
            QVERIFY(QFile::link(target, link));
        } else if (entry.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(root + QLatin1Char('/') + entry));
        } else {
            // The entry's own name is the content, so no file is empty: "A/x.txt" holds 7 bytes.
            QVERIFY(writeFile(root + QLatin1Char('/') + entry, entry.toUtf8()));
        }
    }
}

// Everything below root, links not followed; folders end with "/".
QStringList treeOf(const QString& root)
{
    QStringList entries;
    // System is needed to list links whose target does not exist, and Hidden to list names such as
    // ".hidden". Without FollowSymlinks a link to a folder is listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString relative = QDir(root).relativeFilePath(path);
        // isDir() looks at the target of a link, so the second test keeps a link to a folder
        // without the slash.
        if (info.isDir() && !info.isSymLink())
            relative += QLatin1Char('/');
        entries << relative;
    }
    // The file system gives no fixed order, so expected lists must be written in sorted order,
    // upper case before lower.
    entries.sort();
    return entries;
}

// Returns one id for each selected path, in the order given. The delete has not necessarily begun
// on return, so callers have to wait for its records.
QList<QUuid> submit(const QString& sourcePath, const QStringList& selected)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setDirection(Data::None);
    data->setSourcePath(sourcePath);
    // Each pair is the size first, then the path. QFileInfo follows links, so a link gives the
    // size of its target.
    Selection items;
    for (const QString& path : selected)
        items.append(qMakePair(quint64(QFileInfo(path).size()), path));
    data->setItems(items);
    data->assignIds();
    // Read before the request is posted: from then on the manager's thread may be using data, and
    // nothing here touches it again.
    QList<QUuid> ids;
    for (const QString& path : selected)
        ids.append(data->globalId(path));
    OperationManager* manager = OperationManager::instance();
    // The queued call runs in the event loop of the manager's thread. A plain call would run
    // execOperation() on the test's thread.
    QMetaObject::invokeMethod(
        manager, [manager, data] { manager->execOperation(NRQ::Skovel::Core::Operation::Delete, data); },
        Qt::QueuedConnection);
    return ids;
}

using UploadTest::waitForRecords;

// Maps each record's path, relative to root, to its status. QMap keeps its keys sorted, which lets
// keys() be compared with a sorted list. Of two records for one path the later one loaded stays.
QMap<QString, QString> statuses(const QString& root)
{
    QMap<QString, QString> result;
    for (const QJsonValue& value : EventManager::instance().load()) {
        const QJsonObject record = value.toObject();
        result.insert(QDir(root).relativeFilePath(record.value(EventRecord::Path).toString()),
                      record.value(EventRecord::Status).toString());
    }
    return result;
}

} // namespace

// deletes() takes the whole way through the manager, while
// changedEntriesAreReportedAndTheRestGoes() hands a list straight to one operation, because a real
// walk would not list what has already changed.
class SimpleDeleteOperationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Done once ahead of the tests, with a throwaway id. If it fails, Qt Test runs none of
        // them.
        NRQ::Cloud::Utility::ProgressReporter reporter;
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               true));
    }

    // Runs before each data row as well, so every row starts with an empty journal and a folder of
    // its own. statuses() reads the whole journal and would otherwise show records of earlier
    // rows.
    void init()
    {
        QVERIFY(EventManager::instance().clearHistory());
        QVERIFY(m_root.isValid());
        m_case = m_root.path() + QStringLiteral("/case%1").arg(++m_count);
        QVERIFY(QDir().mkpath(m_case));
    }

    void cleanupTestCase()
    {
        // quit() has to come first: wait() blocks until the thread's event loop has ended.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    // All paths are relative to the case folder. "left" has the form of treeOf(), folders with a
    // slash; "recorded" has the form of statuses(), without one. Both must be sorted.
    void deletes_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("sourceFolder");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("recorded");

        QTest::newRow("a file") << QStringList{"A/x.txt", "A/y.txt"} << "A" << QStringList{"A/x.txt"}
                                << QStringList{"A/", "A/y.txt"} << QStringList{"A/x.txt"};
        // The folder emptied by the delete stays, as only the file was selected.
        QTest::newRow("the only file of the folder") << QStringList{"A/x.txt"} << "A" << QStringList{"A/x.txt"}
                                                     << QStringList{"A/"} << QStringList{"A/x.txt"};
        QTest::newRow("two files") << QStringList{"A/x.txt", "A/y.txt", "A/z.txt"} << "A"
                                   << QStringList{"A/x.txt", "A/z.txt"} << QStringList{"A/", "A/y.txt"}
                                   << QStringList{"A/x.txt", "A/z.txt"};
        // Folders that held something, B and D, go without a record of their own; the empty E has
        // one. So five things below B give four records, sorted as ".hidden", "D", "E", "c.txt".
        QTest::newRow("a folder tree") << QStringList{"A/B/c.txt", "A/B/D/e.txt", "A/B/E/", "A/B/.hidden", "A/k.txt"}
                                       << "A" << QStringList{"A/B"} << QStringList{"A/", "A/k.txt"}
                                       << QStringList{"A/B/.hidden", "A/B/D/e.txt", "A/B/E", "A/B/c.txt"};
        QTest::newRow("a link inside to a folder outside")
            << QStringList{"A/B/f.txt", "O/keep.txt", "A/B/l -> O"} << "A" << QStringList{"A/B"}
            << QStringList{"A/", "O/", "O/keep.txt"} << QStringList{"A/B/f.txt", "A/B/l"};
        // A check that follows the link would find nothing there, yet the link must be removed and
        // recorded.
        QTest::newRow("a dangling link inside") << QStringList{"A/B/g.txt", "A/B/d -> /nonexistent/nrq"} << "A"
                                                << QStringList{"A/B"} << QStringList{"A/"}
                                                << QStringList{"A/B/d", "A/B/g.txt"};
        // A folder with only links is not an empty one: l1 and l2 are recorded, B is not.
        QTest::newRow("a folder holding only links")
            << QStringList{"O/keep.txt", "A/B/l1 -> O/keep.txt", "A/B/l2 -> O"} << "A" << QStringList{"A/B"}
            << QStringList{"A/", "O/", "O/keep.txt"} << QStringList{"A/B/l1", "A/B/l2"};
        QTest::newRow("a selected link to a folder")
            << QStringList{"O/keep.txt", "A/L -> O"} << "A" << QStringList{"A/L"}
            << QStringList{"A/", "O/", "O/keep.txt"} << QStringList{"A/L"};
        // The empty source folder makes deletes() pass a null path to submit().
        QTest::newRow("a search result folder")
            << QStringList{"A/B/c.txt"} << "" << QStringList{"A/B"} << QStringList{"A/"} << QStringList{"A/B/c.txt"};
    }

    void deletes()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, sourceFolder);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, left);
        QFETCH(QStringList, recorded);

        makeTree(m_case, tree);
        QStringList paths;
        for (const QString& path : selected)
            paths << m_case + QLatin1Char('/') + path;
        // Joining an empty name would give the case folder with a slash at its end, not an empty
        // path.
        submit(sourceFolder.isEmpty() ? QString() : m_case + QLatin1Char('/') + sourceFolder, paths);
        // The delete runs on another thread, so tree and journal are compared only after the
        // expected number of records, four for "a folder tree".
        QVERIFY(waitForRecords(recorded.size()));

        QCOMPARE(treeOf(m_case), left);
        const QMap<QString, QString> records = statuses(m_case);
        QCOMPARE(records.keys(), recorded);
        for (const QString& status : records)
            QCOMPARE(status, QString(EventRecord::StatusSuccess));
    }

    // Entries that changed after the walk: each failure in its own record, the rest goes.
    void changedEntriesAreReportedAndTheRestGoes()
    {
        makeTree(m_case, {"A/full/x.txt", "A/gone.txt", "A/ok.txt", "O/keep.txt", "A/turned -> O"});
        // Written by hand in place of a walk's result. Three paths share the key File and all of
        // them are kept.
        SimpleDeleteOperation::Entries entries;
        entries.insert(FileSystemListing::File, m_case + QStringLiteral("/A/ok.txt"));
        // The path still leads to an existing file, O/keep.txt, but through the link, so the
        // delete must refuse it.
        entries.insert(FileSystemListing::File, m_case + QStringLiteral("/A/turned/keep.txt"));
        entries.insert(FileSystemListing::File, m_case + QStringLiteral("/A/gone.txt"));
        // x.txt inside is left out of the entries, so the folder is not empty when its turn comes.
        entries.insert(FileSystemListing::Folder, m_case + QStringLiteral("/A/full"));
        QVERIFY(QFile::remove(m_case + QStringLiteral("/A/gone.txt")));

        auto* operation = new SimpleDeleteOperation(entries, m_case + QStringLiteral("/A"), QUuid::createUuid());
        operation->setGlobalId(QUuid::createUuid());
        // Becomes null once the operation is destroyed, which the test waits for below without
        // deleting it itself.
        QPointer<SimpleDeleteOperation> guard(operation);
        // The slot's own: an operation that outlives a failed wait reaches nothing of this frame.
        const auto records = std::make_shared<QMap<QString, QJsonObject>>();
        // Lives on the test's thread, so the queued slot fills the map there and not on a thread
        // of the operation.
        QObject watch;
        connect(operation, &SimpleDeleteOperation::sendEvent, &watch,
                [records](const QJsonObject& record) {
                    records->insert(record.value(EventRecord::Path).toString(), record);
                },
                Qt::QueuedConnection);
        // Made before the start, so that an early finish is not missed.
        QSignalSpy finished(operation, &SimpleDeleteOperation::finished);
        QVERIFY(operation->startOperation());
        QVERIFY(finished.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
        // Queued records may arrive after finished(), and waiting here keeps the event loop
        // delivering them. The map is keyed by path, so 4 means one record for each entry.
        QTRY_COMPARE_WITH_TIMEOUT(records->size(), 4, 30000);

        const auto check = [&records, this](const QString& relative, const QString& status, const QString& message) {
            // A path without a record gives an empty object, whose empty status fails the
            // comparison.
            const QJsonObject record = records->value(m_case + relative);
            QCOMPARE(record.value(EventRecord::Status).toString(), status);
            QCOMPARE(record.value(EventRecord::Message).toString(), message);
        };
        check(QStringLiteral("/A/ok.txt"), EventRecord::StatusSuccess, QString());
        // Each names its path and why.
        const auto failure = [this](const QString& relative, const char* text, const QString& reason) {
            // One arg() call fills all three places in a single pass, so a "%1" within a path
            // would not be replaced again.
            return QStringLiteral("%1: %2 (%3)").arg(m_case + relative, QLatin1String(text), reason);
        };
        check(QStringLiteral("/A/gone.txt"), EventRecord::StatusError,
              failure(QStringLiteral("/A/gone.txt"), "File is not exist", QString::fromLocal8Bit(std::strerror(ENOENT))));
        check(QStringLiteral("/A/turned/keep.txt"), EventRecord::StatusError,
              failure(QStringLiteral("/A/turned/keep.txt"), "File has not been deleted",
                      QStringLiteral("a folder above it is a link")));
        // The reason comes from strerror() because its wording depends on the platform and locale.
        check(QStringLiteral("/A/full"), EventRecord::StatusError,
              failure(QStringLiteral("/A/full"), "Folder has not been deleted",
                      QString::fromLocal8Bit(std::strerror(ENOTEMPTY))));
        // "A/turned" has no slash because it is still a link, and O/keep.txt shows that nothing
        // was removed through it.
        QCOMPARE(treeOf(m_case), (QStringList{"A/", "A/full/", "A/full/x.txt", "A/turned", "O/", "O/keep.txt"}));
    }

private:
    QTemporaryDir m_root;
    QString m_case;
    // Counts on through all rows, so no folder name is used twice.
    int m_count = 0;
};

SKOVEL_TEST_MAIN(SimpleDeleteOperationTest)
#include "tst_simpledeleteoperation.moc"
