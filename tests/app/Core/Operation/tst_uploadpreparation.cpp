// test-peers: swift moto
// test-labels: slow
//
// Uploads as the user starts them: a request from the local pane to an account pane
// goes to the operation manager on its thread, which walks the selection, computes the
// keys, asks about existing objects and queues one upload operation per entry; the
// real queue starts them, the real engine sends them to Swift's s3api, to moto as an
// Amazon account or to the local-folder connection, and the journal keeps one record
// per entry. Every object is read back independently (boto3, the folder on disk).

#include "Core/Operation/uploadfileoperation.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Utility/bandwidth.h"
#include "Local/durablerename.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "heldbandwidth.h"
#include "skoveltest.h"
#include "threadhold.h"
#include "uploadtestsupport.h"

#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace UploadTest;

namespace {

// Tree entries: "a/b.txt" a file holding its name, "a/e/" an empty folder, "big" 2 parts + 1 byte.
QMap<QString, QByteArray> makeTree(const QString& root, const QStringList& entries)
{
    // Maps each file entry, exactly as the caller wrote it, to the bytes put on disk. Folder
    // entries create a folder but get no key here, so looking one up gives an empty array, the
    // same as for an ".empty" file.
    QMap<QString, QByteArray> contents;
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/'))) {
            QDir().mkpath(root + QLatin1Char('/') + entry);
            continue;
        }
        // A file holds its own relative path, so "Documents/x/b.txt" and "x/b.txt" differ in
        // content although their names are equal. Tests rely on this to tell which of two sources
        // was stored.
        QByteArray bytes = entry.toUtf8();
        if (entry.endsWith(QLatin1String(".big")))
            bytes = randomBytes(2 * Chunk + 1);
        else if (entry.endsWith(QLatin1String(".empty")))
            bytes.clear();
        writeFile(root + QLatin1Char('/') + entry, bytes);
        contents.insert(entry, bytes);
    }
    return contents;
}

// The bytes a held upload gets: the first MiBs of its parts.
constexpr qint64 HeldBytes = 2 * 1024 * 1024;

} // namespace

// Drives real uploads and checks three outcomes of each: the journal record, the stored object and
// the source left on disk. The accounts and buckets are made once and shared, so the cases are
// kept apart by their number: each data row works in its own folders and under its own "caseN/"
// prefix. A test prepares the sources, submits, waits for the journal and only then reads back;
// before that wait ends the results may still change.
class UploadPreparationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The two macros also declare the names peer and moto used below. A check that fails in
        // this function ends it, and Qt Test then runs none of the test functions, so they can
        // count on both buckets being there.
        NRQ_REQUIRE_S3(peer);
        NRQ_REQUIRE_MOTO(moto);
        const QString python = NrqTestPeers::pythonWith(QStringLiteral("boto3"));
        QVERIFY2(!python.isEmpty(), "no Python 3 with boto3 for the independent client");
        m_reader = S3Reader(peer, python, NrqTestPeers::uniqueName(QStringLiteral("nrq-uploads")));
        m_s3 = s3Account(peer, m_reader.bucket(), QUuid::createUuid().toString());
        // This connection serves only to create the bucket and ends with this function; the
        // uploads get the account map instead. The cast below is to a reference, so an account
        // that yields another connection type throws std::bad_cast rather than giving null.
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(m_s3));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_reader.bucket()}}));
        // The second peer gets a reader and a bucket of its own, and its container is created with
        // the region named in the account, which the first peer's call does without.
        m_motoReader = S3Reader(motoReaderPeer(moto), python, NrqTestPeers::uniqueName(QStringLiteral("nrq-uploads")));
        m_moto = motoAccount(m_motoReader.bucket(), QUuid::createUuid().toString());
        std::unique_ptr<NRQ::Cloud::Api::IConnection> amazon(NRQ::Cloud::Api::CloudFactory::create(m_moto));
        QVERIFY(amazon);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*amazon).createContainers(
            QJsonObject{{QStringLiteral("name"), m_motoReader.bucket()},
                        {QStringLiteral("region"), m_moto.value(NRQ::Cloud::Config::S3::Region).toString()}}));
        QVERIFY(useChunks());
    }

    void init()
    {
        // The tests wait for a number of journal records, so records left by the previous row
        // would satisfy the wait too early. Qt Test calls init before every data row, not just
        // once per test function.
        QVERIFY(EventManager::instance().clearHistory());
        QVERIFY(m_root.isValid());
        // Must come before the paths below, which contain the number. It starts at 0, so the first
        // row works in case1/src and case1/store, and tests build the key prefix "case1/" from the
        // same value.
        ++m_case;
        m_source = m_root.path() + QStringLiteral("/case%1/src").arg(m_case);
        m_store = m_root.path() + QStringLiteral("/case%1/store").arg(m_case);
        QVERIFY(QDir().mkpath(m_source));
        QVERIFY(QDir().mkpath(m_store));
        // Made anew for each row because its root is the row's own store folder; the two S3
        // accounts stay the same and are kept apart by prefix alone.
        m_folder = folderAccount(m_store, QUuid::createUuid().toString());
    }

    void cleanupTestCase()
    {
        // The order matters: quit asks the thread's event loop to end and wait blocks until it
        // has. Waiting first would block for ever on a loop nobody has told to stop.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    // Paths in tree, sourceFolder and selected are relative to the row's source folder, keys to
    // its "caseN/" prefix. An empty sourceFolder stands for a selection from search results, which
    // has no common folder. There must be one key for each expected journal record, since the test
    // waits for as many records as keys.
    void uploads_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("sourceFolder");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("move");

        // Seven rows for each of three peers, 21 in all; the peer's name in the row title keeps
        // the titles distinct.
        for (const char* peer : {"s3api", "moto", "folder"}) {
            QTest::addRow("%s: a 0-byte file", peer) << peer << QStringList{"A/zero.empty"} << "A"
                                                     << QStringList{"A/zero.empty"} << QStringList{"zero.empty"}
                                                     << false;
            // The second file lies beside the selected one and is not selected, so one key and one
            // record are expected.
            QTest::addRow("%s: a small file", peer) << peer << QStringList{"A/x.txt", "A/other.txt"} << "A"
                                                    << QStringList{"A/x.txt"} << QStringList{"x.txt"} << false;
            QTest::addRow("%s: several chunks plus one byte", peer)
                << peer << QStringList{"A/parts.big"} << "A" << QStringList{"A/parts.big"}
                << QStringList{"parts.big"} << false;
            // Covers what a walk could lose: a nested file, a hidden file, and an empty folder,
            // which has to arrive as an entry of its own. Its key ends in a slash, and that is how
            // the test knows to look for a folder.
            QTest::addRow("%s: a folder tree", peer)
                << peer << QStringList{"A/trip/a.jpg", "A/trip/raw/", "A/trip/d/e.txt", "A/trip/.hidden"} << "A"
                << QStringList{"A/trip"}
                << QStringList{"trip/a.jpg", "trip/raw/", "trip/d/e.txt", "trip/.hidden"} << false;
            QTest::addRow("%s: a moved folder", peer)
                << peer << QStringList{"A/trip/a.jpg", "A/trip/d/e.txt"} << "A" << QStringList{"A/trip"}
                << QStringList{"trip/a.jpg", "trip/d/e.txt"} << true;
            QTest::addRow("%s: a search result file", peer) << peer << QStringList{"A/y.txt"} << ""
                                                            << QStringList{"A/y.txt"} << QStringList{"y.txt"}
                                                            << false;
            // The expected keys are those of a source path A, the parent of the first item:
            // A/B/c.txt becomes B/c.txt, while X/b.txt, seen from A as ../X/b.txt, loses the "../"
            // and keeps its X.
            QTest::addRow("%s: a search result folder and a file from elsewhere", peer)
                << peer << QStringList{"A/B/c.txt", "X/b.txt"} << "" << QStringList{"A/B", "X/b.txt"}
                << QStringList{"B/c.txt", "X/b.txt"} << false;
        }
    }

    void uploads()
    {
        QFETCH(QString, peer);
        QFETCH(QStringList, tree);
        QFETCH(QString, sourceFolder);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, keys);
        QFETCH(bool, move);

        const QMap<QString, QByteArray> contents = makeTree(m_source, tree);
        QStringList paths;
        for (const QString& item : selected)
            paths.append(m_source + QLatin1Char('/') + item);
        // Search results pass a null string. Joining unconditionally would give the source folder
        // with a trailing slash, a real path, and the row would no longer test the case without a
        // source folder.
        const QString folder = sourceFolder.isEmpty() ? QString() : m_source + QLatin1Char('/') + sourceFolder;
        const QString prefix = QStringLiteral("case%1/").arg(m_case);
        const bool s3 = peer != QLatin1String("folder");
        // The folder peer gets the Swift reader here too, but never uses it: each reader call
        // below is behind the s3 flag.
        const S3Reader& reader = peer == QLatin1String("moto") ? m_motoReader : m_reader;
        const QVariantMap account = peer == QLatin1String("moto") ? m_moto : s3 ? m_s3 : m_folder;
        const QString container = account.value(QStringLiteral("ContainerName")).toString();
        // A multipart upload is held under way while the samples below look at it.
        const bool underWay = s3 && QFileInfo(paths.first()).isFile() && QFileInfo(paths.first()).size() > Chunk;
        // Has to be in force before submit. Otherwise a fast upload could finish before the first
        // sample, and the check that it was seen under way would fail by chance.
        if (underWay)
            HeldBandwidth::holdAfter(HeldBytes);
        // A failed check returns from the function at once, so the release is tied to scope exit;
        // a hold left behind would stall the following rows. After a held row that passes, it runs
        // a second time.
        const auto release = qScopeGuard(&HeldBandwidth::release);
        const QList<QUuid> rows = submit(move ? 1 : 0, folder, container + QLatin1Char('/') + prefix, paths, account);

        // The largest progress each row's records reached.
        QMap<QUuid, double> reached;
        // Progress records are matched to rows by name, which begins with the row's id. Only the
        // maximum is kept, so a later and lower reading does not hide a peak that passed the
        // file's size.
        const auto sample = [&] {
            for (const QJsonValue& value : QueueOperationManager::instance()->progressRecords()) {
                const QJsonObject record = value.toObject();
                for (const QUuid& row : rows) {
                    if (record.value(QStringLiteral("name")).toString().startsWith(row.toString()))
                        reached[row] = std::max(reached.value(row), record.value(QStringLiteral("count")).toDouble());
                }
            }
        };
        if (underWay) {
            // Waits up to a minute for the first non-zero count. The message reports queue and
            // journal sizes, which tell an upload that never started from one that already ended.
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             sample();
                             return reached.value(rows.first()) > 0;
                         },
                         60000),
                     qPrintable(QStringLiteral("the held upload shows no bytes; queue rows %1, journal records %2")
                                    .arg(QueueOperationManager::instance()->items().size())
                                    .arg(EventManager::instance().load().size())));
            // Must precede the wait for the journal, as the held upload cannot complete until it
            // is let go.
            HeldBandwidth::release();
        }
        // One record is due per key, folders included: the folder tree row waits for four. The
        // sampler goes along so that progress is also read during this wait, not just while the
        // upload was held.
        QVERIFY2(waitForRecords(keys.size(), sample),
                 qPrintable(QStringLiteral("waited for an empty queue and %1 journal records; queue rows %2, "
                                           "records %3")
                                .arg(keys.size())
                                .arg(QueueOperationManager::instance()->items().size())
                                .arg(EventManager::instance().load().size())));

        for (const QJsonValue& value : EventManager::instance().load()) {
            const QJsonObject record = value.toObject();
            QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                     QJsonDocument(record).toJson().constData());
            QCOMPARE(record.value(EventRecord::Type).toString(),
                     move ? QString(EventRecord::TypeMove) : QString(EventRecord::TypeCopy));
            QCOMPARE(record.value(EventRecord::TargetName).toString(), account.value("Name").toString());
        }
        for (const QString& key : keys) {
            // The entry's source: the tree entry with the same name.
            QString origin;
            // The match is by file name alone, and the last one wins: key trip/d/e.txt finds
            // A/trip/d/e.txt. File names must therefore be unique within a row's tree, or the
            // wrong content would be expected.
            for (const QString& candidate : tree) {
                if (QFileInfo(candidate).fileName() == QFileInfo(key).fileName() && !candidate.endsWith('/'))
                    origin = candidate;
            }
            // An S3 store has no folders, so an empty one must exist as an object whose key ends
            // in a slash; the local store must hold a real directory. The checks after this block
            // are skipped because a folder entry has no origin and no content.
            if (key.endsWith(QLatin1Char('/'))) {
                if (s3)
                    QVERIFY2(!reader.ask("sha256", prefix + key).contains("missing"), qPrintable(key));
                else
                    QVERIFY2(QFileInfo(m_store + QLatin1Char('/') + prefix + key).isDir(), qPrintable(key));
                continue;
            }
            const QByteArray expected = contents.value(origin);
            if (s3) {
                // The hash proves the content and the tag proves the route taken. For 2 * Chunk +
                // 1 bytes the rounded-up division gives (2 * Chunk + 1 + Chunk - 1) / Chunk = 3,
                // so the tag has to end in "-3".
                const QJsonObject object = reader.ask("sha256", prefix + key);
                QCOMPARE(object.value("sha256").toString(), sha256(expected));
                // Stored in parts: a multipart object's tag ends in its number of parts.
                if (expected.size() > Chunk)
                    QVERIFY2(object.value("etag").toString().endsWith(
                                 QStringLiteral("-%1").arg((expected.size() + Chunk - 1) / Chunk)),
                             qPrintable(object.value("etag").toString()));
            } else {
                QCOMPARE(fileBytes(m_store + QLatin1Char('/') + prefix + key), expected);
            }
            // Checked for each file, so a move that leaves one source behind fails as surely as a
            // copy that deletes one.
            QCOMPARE(QFileInfo::exists(m_source + QLatin1Char('/') + origin), !move);
        }
        if (move)
            QVERIFY2(QFileInfo(folder).isDir(), "the root folder is kept");
        // A row's progress never passes its size; the held multipart upload was seen under way.
        if (QFileInfo(paths.first()).isFile()) {
            // Moved rows select a folder, so this block sees copied files only, whose size can
            // still be read after the upload. The bound is at least 1: a 0-byte file may report a
            // progress of 1 without failing.
            const qint64 size = QFileInfo(paths.first()).size();
            QVERIFY(reached.value(rows.first()) <= double(std::max<qint64>(size, 1)));
            if (s3 && size > Chunk)
                QVERIFY(reached.value(rows.first()) > 0);
        }
    }

    void moveIntoFolderSyncsBeforeTheSourceGoes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("move");
        QTest::addColumn<QStringList>("syncs");
        // The list is compared in order: first the file's sync, then its folder's, and the source
        // has to exist at both. If the source were deleted any earlier, an entry would read
        // "source gone"; a missing or repeated sync changes the length.
        const QStringList synced{"file: source kept", "folder: source kept"};
        QTest::newRow("one request, moved") << "one.txt" << true << synced;
        QTest::newRow("multipart, moved") << "parts.big" << true << synced;
        // A copy keeps its source: a new file is placed without a sync, as local copies are.
        QTest::newRow("one request, copied") << "one.txt" << false << QStringList();
    }

    void moveIntoFolderSyncsBeforeTheSourceGoes()
    {
        using NRQ::Cloud::Api::DurableRename::Sync;
        QFETCH(QString, name);
        QFETCH(bool, move);
        QFETCH(QStringList, syncs);
        const QByteArray content = makeTree(m_source, {name}).value(name);
        const QString path = m_source + QLatin1Char('/') + name;
        const QString prefix = QStringLiteral("case%1/").arg(m_case);

        // What each sync of the new file saw of the source; the storage's own records aside.
        QMutex mutex;
        // Filled from inside the hook, which does not run in this function's own flow, hence the
        // mutex. The comparison further down needs no lock, because by then the wait is over and
        // the hook is gone.
        QStringList seen;
        // The hook is global and sees other renames as well. The filter compares with the bare
        // encoded file name, not a full path, so a rename to any other name leaves no entry.
        NRQ::Cloud::Api::DurableRename::setHook([&](Sync what, const QByteArray& destination) {
            if (destination == QFile::encodeName(name)) {
                QMutexLocker lock(&mutex);
                seen.append(QStringLiteral("%1: %2").arg(what == Sync::File ? "file" : "folder",
                                                         QFileInfo::exists(path) ? "source kept" : "source gone"));
            }
            return 0;
        });
        submit(move ? 1 : 0, m_source, QStringLiteral("box/") + prefix, {path}, m_folder);
        // The result is stored instead of checked here because a failed check returns at once. The
        // hook holds references to local variables and would outlive them, so it has to be removed
        // first.
        const bool ended = waitForRecords(1);
        NRQ::Cloud::Api::DurableRename::setHook(nullptr);
        QVERIFY(ended);

        const QJsonObject record = recordOf(path);
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        QCOMPARE(seen, syncs);
        QCOMPARE(fileBytes(m_store + QLatin1Char('/') + prefix + name), content);
        QCOMPARE(QFileInfo::exists(path), !move);
    }

    void keysOfThePaths()
    {
        // Source path /…/Documents, target path photos/2019/, folder trip with a.jpg and raw/.
        const QString documents = m_source + QStringLiteral("/Documents");
        makeTree(m_source, {"Documents/trip/a.jpg", "Documents/trip/raw/", "x/b.txt"});
        // The first segment of the target names the container and does not show up on disk:
        // photos/2019/ ends up as 2019/ under the store folder. The second path lies outside the
        // source path on purpose.
        submit(0, documents, QStringLiteral("photos/2019/"),
               {documents + QStringLiteral("/trip"), m_source + QStringLiteral("/x/b.txt")}, m_folder);
        // Three entries come from two selected paths: a.jpg, the empty folder raw and b.txt.
        QVERIFY(waitForRecords(3));
        QVERIFY(QFileInfo(m_store + QStringLiteral("/2019/trip/a.jpg")).isFile());
        QVERIFY(QFileInfo(m_store + QStringLiteral("/2019/trip/raw")).isDir());
        // Outside the source path: its leading "../" parts are dropped.
        QVERIFY(QFileInfo(m_store + QStringLiteral("/2019/x/b.txt")).isFile());
    }

    void twoSourcesForOneKey()
    {
        // Both fold onto 2019/x/b.txt after the "../" removal: the second is refused.
        const QString documents = m_source + QStringLiteral("/Documents");
        makeTree(m_source, {"Documents/x/b.txt", "x/b.txt"});
        submit(0, documents, QStringLiteral("photos/2019/"),
               {documents + QStringLiteral("/x/b.txt"), m_source + QStringLiteral("/x/b.txt")}, m_folder);
        QVERIFY(waitForRecords(2));
        QCOMPARE(recordOf(documents + QStringLiteral("/x/b.txt")).value(EventRecord::Status).toString(),
                 QString(EventRecord::StatusSuccess));
        const QJsonObject refused = recordOf(m_source + QStringLiteral("/x/b.txt"));
        QCOMPARE(refused.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(refused.value(EventRecord::IsFile), QJsonValue(true));
        // Both sources have the same name but different bytes, so this shows that the refused one
        // did not overwrite the first.
        QCOMPARE(fileBytes(m_store + QStringLiteral("/2019/x/b.txt")), QByteArray("Documents/x/b.txt"));
    }

    void existingObjects_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("replaced");
        QTest::addColumn<int>("questions");

        // The answers are used up in order, one per question. The "All" rows supply a single
        // answer for two existing objects, so asking again for the second would show in the
        // question count.
        QTest::newRow("Replace, Skip") << QList<int>{QMessageBox::Yes, QMessageBox::No} << QStringList{"one.txt"}
                                       << 2;
        QTest::newRow("Replace All") << QList<int>{QMessageBox::YesToAll} << QStringList{"one.txt", "two.txt"} << 1;
        QTest::newRow("Skip All") << QList<int>{QMessageBox::NoToAll} << QStringList{} << 1;
    }

    void existingObjects()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, replaced);
        QFETCH(int, questions);

        const QString prefix = QStringLiteral("case%1/").arg(m_case);
        makeTree(m_source, {"one.txt", "two.txt", "new.txt"});
        // The old content differs from what makeTree writes, so the hash read later tells a
        // replaced object from a skipped one.
        m_reader.ask("put", prefix + "one.txt", "old");
        m_reader.ask("put", prefix + "two.txt", "old");
        Answerer answerer(answers);
        submit(0, m_source, m_reader.bucket() + QLatin1Char('/') + prefix,
               {m_source + "/one.txt", m_source + "/two.txt", m_source + "/new.txt"}, m_s3);
        // A skipped file leaves no record. The 1 is new.txt, which is never asked about: "Replace,
        // Skip" waits for 2 records, "Replace All" for 3 and "Skip All" for 1.
        QVERIFY(waitForRecords(1 + replaced.size()));
        QCOMPARE(answerer.questions.size(), questions);
        for (const QString& name : {QStringLiteral("one.txt"), QStringLiteral("two.txt")}) {
            const QByteArray expected = replaced.contains(name) ? name.toUtf8() : QByteArray("old");
            QCOMPARE(m_reader.ask("sha256", prefix + name).value("sha256").toString(), sha256(expected));
        }
        QCOMPARE(m_reader.ask("sha256", prefix + "new.txt").value("sha256").toString(), sha256("new.txt"));
    }

    void folderHoldingExistingObjects()
    {
        // Only the object that exists under the folder is asked about.
        const QString prefix = QStringLiteral("case%1/").arg(m_case);
        makeTree(m_source, {"trip/a.jpg", "trip/b.jpg"});
        m_reader.ask("put", prefix + "trip/a.jpg", "old");
        Answerer answerer({QMessageBox::No});
        submit(0, m_source, m_reader.bucket() + QLatin1Char('/') + prefix, {m_source + "/trip"}, m_s3);
        // One record from two files: b.jpg is uploaded, and the skipped a.jpg leaves none.
        QVERIFY(waitForRecords(1));
        QCOMPARE(answerer.questions, QStringList{"a.jpg"});
        QCOMPARE(m_reader.ask("sha256", prefix + "trip/a.jpg").value("sha256").toString(), sha256("old"));
        QCOMPARE(m_reader.ask("sha256", prefix + "trip/b.jpg").value("sha256").toString(), sha256("trip/b.jpg"));
    }

    void failures()
    {
        const QString prefix = QStringLiteral("case%1/").arg(m_case);
        makeTree(m_source, {"fine.txt"});
        // A copy, so the shared account keeps its valid key for the tests that follow.
        QVariantMap wrong = m_s3;
        wrong.insert(NRQ::Cloud::Config::S3::SecretKey, QStringLiteral("not-the-secret"));

        // A move with wrong credentials keeps its source. The existence check fails too,
        // so the user is asked rather than the object overwritten unseen.
        Answerer answerer({QMessageBox::Yes});
        submit(1, m_source, m_reader.bucket() + QLatin1Char('/') + prefix, {m_source + "/fine.txt"}, wrong);
        QVERIFY(waitForRecords(1));
        QCOMPARE(answerer.questions, QStringList{"fine.txt"});
        QJsonObject record = recordOf(m_source + "/fine.txt");
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
        QVERIFY(record.value(EventRecord::Code).toInt() != 0);
        QVERIFY(!record.contains(EventRecord::UploadInfo));
        // The whole record is searched, not just its message, since the journal is kept and the
        // account's key must not appear in any field.
        QVERIFY(!QJsonDocument(record).toJson().contains("not-the-secret"));
        QVERIFY(QFileInfo::exists(m_source + "/fine.txt"));
        QVERIFY(m_reader.ask("sha256", prefix + "fine.txt").contains("missing"));

        // A source that no longer opens when its upload starts: code 11, nothing stored.
        QVERIFY(EventManager::instance().clearHistory());
        const QString gone = m_source + QStringLiteral("/gone.txt");
        QVERIFY(writeFile(gone, "gone"));
        // The file has to exist while the upload is planned and be gone when it starts, an order
        // that the normal route through submit would leave to timing.
        startPlanned(m_s3, m_reader.bucket() + QLatin1Char('/') + prefix + "gone.txt", gone,
                     [&] { QVERIFY(QFile::remove(gone)); });
        QVERIFY(waitForRecords(1));
        record = recordOf(gone);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Code).toInt(), 11);
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
        QVERIFY(m_reader.ask("sha256", prefix + "gone.txt").contains("missing"));
    }

    void vanishedSources_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("reason");
        // The expected text comes from the system itself, because its wording depends on the
        // platform and the locale.
        const QString gone = QString::fromLocal8Bit(std::strerror(ENOENT));
        const QList<QPair<QString, const char*>> stages{{"listed", "before it was listed"},
                                                        {"asked", "while its overwrite was asked"},
                                                        {"made", "after its upload was planned"}};
        // Each peer gets 15 rows: three for the "listed" stage and six for each of the two later
        // ones, where the item may also be swapped for the other kind.
        for (const char* peer : {"folder", "s3api"}) {
            for (const auto& stage : stages) {
                const QString& when = stage.first;
                const char* at = stage.second;
                QTest::addRow("%s: removed %s", peer, at) << peer << false << "removed" << when << gone;
                QTest::addRow("%s: a named pipe %s", peer, at)
                    << peer << false << "pipe" << when << "it is a named pipe";
                QTest::addRow("%s: an empty folder removed %s", peer, at) << peer << true << "removed" << when << gone;
                // Listed after the change, the new entry is planned as what it is now.
                if (when == QLatin1String("listed"))
                    continue;
                QTest::addRow("%s: a folder in its place %s", peer, at)
                    << peer << false << "swapped" << when << "it is a folder";
                QTest::addRow("%s: an empty folder, a named pipe %s", peer, at)
                    << peer << true << "pipe" << when << "it is a named pipe";
                QTest::addRow("%s: an empty folder, a file in its place %s", peer, at)
                    << peer << true << "swapped" << when << "it is a file";
            }
        }
    }

    // The record names the item as the upload was planned: a file or a folder.
    void vanishedSources()
    {
        QFETCH(QString, peer);
        QFETCH(bool, folder);
        QFETCH(QString, change);
        QFETCH(QString, when);
        QFETCH(QString, reason);
        const bool s3 = peer == QLatin1String("s3api");
        const QVariantMap account = s3 ? m_s3 : m_folder;
        const QString target = account.value(QStringLiteral("ContainerName")).toString() + QLatin1Char('/')
                               + QStringLiteral("case%1/").arg(m_case);
        const QString name = folder ? QStringLiteral("gone/") : QStringLiteral("gone.txt");
        const QString key = QStringLiteral("case%1/").arg(m_case) + name;
        const QString path = m_source + QStringLiteral("/gone") + (folder ? QString() : QStringLiteral(".txt"));
        // Only empty folders are used, which lets rmdir remove them below, and an empty folder is
        // also the case where the folder itself is the entry to upload.
        QVERIFY(folder ? QDir().mkdir(path) : writeFile(path, "was here"));
        // Never opened here: a reader of a pipe without a writer waits for ever.
        const auto replace = [&] {
            // The change keeps the path and alters what is there: gone.txt may become a pipe or a
            // folder of that name. "removed" matches neither branch below and leaves the path
            // empty. A check that fails here leaves only the lambda, not the test.
            QVERIFY(folder ? QDir().rmdir(path) : QFile::remove(path));
            if (change == QLatin1String("pipe"))
                QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            else if (change == QLatin1String("swapped"))
                QVERIFY(folder ? writeFile(path, "now a file") : QDir().mkdir(path));
        };

        std::unique_ptr<Answerer> answerer;
        if (when == QLatin1String("listed")) {
            // Accepted by the copy window while it was there; the preparation starts after the change.
            NrqTest::ThreadHold held(OperationManager::instance());
            QVERIFY2(held.entered(), "the operation thread did not take the hold");
            // Both calls have to stay within this block. Once the hold ends, the preparation may
            // list the path at any moment, and it must then find the changed entry.
            submit(0, m_source, target, {path}, account);
            replace();
        } else if (when == QLatin1String("asked")) {
            // Planned while it was there; the operation is made once the question is answered.
            answerer = std::make_unique<Answerer>(QList<int>{QMessageBox::Yes}, replace);
            // No object is put under this key beforehand. The extra list names it as existing, so
            // that a question is asked, and the change runs as part of the answer.
            submit(0, m_source, target, {path}, account, {target + name});
        } else {
            startPlanned(account, target + name, path, replace);
        }
        QVERIFY(waitForRecords(1));
        if (answerer)
            QCOMPARE(answerer->questions.size(), 1);

        const QJsonObject record = recordOf(path);
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusError,
                 QJsonDocument(record).toJson().constData());
        const QString message = record.value(EventRecord::Message).toString();
        // The message must name the item first and then say why. For a replaced item the reason is
        // what stands there now, such as "it is a folder", not merely that the original is
        // missing.
        QVERIFY2(message.startsWith(path + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QVERIFY2(record.value(EventRecord::IsFile).isBool(), QJsonDocument(record).toJson().constData());
        // A folder replaced by a file is still recorded with IsFile false, because the record
        // describes what was planned and not what is there now.
        QCOMPARE(record.value(EventRecord::IsFile).toBool(), !folder);
        if (s3) {
            QVERIFY(m_reader.ask("sha256", key).contains("missing"));
        } else {
            QVERIFY(!QFileInfo::exists(m_store + QLatin1Char('/') + key));
            // Stricter than the line above: nothing at all may remain in the store, hidden entries
            // included, so neither a temporary file nor an empty "caseN" folder passes.
            QVERIFY(QDir(m_store).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        }
        // A failed upload must not touch what took the item's place: the pipe, file or folder is
        // still there, and only a removed item is absent.
        QCOMPARE(QFileInfo::exists(path), change != QLatin1String("removed"));
    }

private:
    // Plans the upload of path as the preparation does while it is a file, runs change,
    // then hands the operation to the queue: its start comes after the change.
    void startPlanned(const QVariantMap& account, const QString& cloudPath, const QString& path,
                      const std::function<void()>& change)
    {
        // Two ids with different roles: row identifies the line in the queue, id the operation.
        // registerOperation links them, and setGlobalId gives the operation its row.
        const QUuid row = QUuid::createUuid();
        const QUuid id = QUuid::createUuid();
        // Read before the change, so the queue and the operation both carry the planned size even
        // if the file is gone by the time it starts.
        const qint64 size = QFileInfo(path).size();
        QueueOperationManager::instance()->addItem(path, row, quint64(size), Data::LocalVolume, true);
        auto* operation = new NRQ::Skovel::Core::Operation::UploadFileOperation(account, id, cloudPath,
                                                                               QFileInfo(path), 0, m_source);
        operation->setGlobalId(row);
        operation->setSize(size);
        // Runs before the operation is registered or handed over, so no other thread can start it
        // yet. This is what fixes the order without any waiting.
        change();
        QueueOperationManager::instance()->registerOperation(row, id);
        // Qt lets an object be moved only from the thread it currently belongs to, so this happens
        // here, before the hand-over. The operation must not be touched from this thread
        // afterwards.
        operation->moveToThread(OperationManager::threadInstance());
        OperationManager* manager = OperationManager::instance();
        // The queued call runs in the manager's own thread, after this function may have returned;
        // both pointers are therefore captured by value. The operation is not deleted here.
        QMetaObject::invokeMethod(
            manager, [manager, operation] { manager->enqueueOperation(operation); }, Qt::QueuedConnection);
    }

    // One temporary folder for the whole run, removed with all case folders when the test object
    // is destroyed.
    QTemporaryDir m_root;
    S3Reader m_reader;
    S3Reader m_motoReader;
    QVariantMap m_s3;
    QVariantMap m_moto;
    QVariantMap m_folder;
    // Set again by init for every row, like the store path and the folder account; no value
    // carries over from one case to the next.
    QString m_source;
    QString m_store;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(UploadPreparationTest)
#include "tst_uploadpreparation.moc"
