// test-peers: sftp
// Folder creation and deletion over the process-wide folder cache: each level made once,
// no request for a folder known to exist, a failed creation that is tried again, removed
// folders forgotten, the wait for a folder another thread creates, and the tidying of
// emptied folders above a deleted item.

#include "sftptestsupport.h"

#include "Sftp/checkfoldercache.h"

#include <QFileInfo>

using namespace NRQ::Cloud;
using Api::CheckFolderCache;
using NrqTest::ScriptedSftpServer;
using NrqTest::SftpFixture;
using NrqTest::Thrown;

namespace {

// Builds the item description that delete_ takes. A file has no isFolder key at all, rather than
// one set to false.
QJsonObject entry(const QString& name, bool folder = false)
{
    QJsonObject object{{QStringLiteral("Name"), name}};
    if (folder)
        object.insert(QStringLiteral("isFolder"), true);
    return object;
}

// Keeps the order of the log and compares from the start of each event, so "mkdir" finds "mkdir
// /a/" and the result can be checked against an exact sequence of requests.
QStringList matching(const QStringList& events, const QString& prefix)
{
    QStringList found;
    for (const QString& e : events) {
        if (e.startsWith(prefix))
            found << e;
    }
    return found;
}

// The cache key of a folder of the scripted server.
QUrl folderKey(const ScriptedSftpServer& server, const QString& path)
{
    QUrl url;
    url.setScheme(QStringLiteral("sftp"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // Port and user count when two URLs are compared. A key that differed in either would be a
    // separate entry, and upload would not see the one planted by the test.
    url.setPort(server.config().value(QStringLiteral("Port")).toInt());
    url.setUserName(server.config().value(QStringLiteral("User")).toString());
    url.setPath(path);
    return url;
}

} // namespace

// A macro because QVERIFY2 returns from the function it stands in; inside a helper it would leave
// only the helper and the test would run on.
#define REQUIRE_SERVER(server) QVERIFY2((server).isReady(), qPrintable((server).errorString()))

// Tests that count requests use the scripted server and its event log; those that delete use the
// sshd peer and look at the folders on disk.
class TestSftpFolders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NrqTest::quickRetries(); }
    // Runs after each test, failed ones too, because the cache outlives them: a left entry would
    // suppress requests in the next test, and a left pause function could refer to local variables
    // that are gone.
    void cleanup()
    {
        CheckFolderCache::instance()->setPause(CheckFolderCache::Pause());
        QMutexLocker locker(&CheckFolderCache::instance()->mutex());
        CheckFolderCache::instance()->clear();
    }

    void levelsAreMadeOnce();
    void doubledSlashesMakeTheSameFolders();
    void failedCreationIsTriedAgain();
    void removedFolderIsMadeAgain();
    void waitsForAFolderAnotherThreadMakes();
    void waitEndsAfterTenPauses();
    void deletionTidiesEmptiedFolders();
    void folderWithEntriesIsNotRemoved();
    void countsOfListings();
};

void TestSftpFolders::levelsAreMadeOnce()
{
    ScriptedSftpServer server;
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    // The path ends in a slash and the data is empty, so only folders are made.
    connection->upload(QString(), QStringLiteral("/a/b/"), {}, QByteArray(), QUuid());
    QVERIFY(QFileInfo(server.root() + QStringLiteral("/a/b")).isDir());
    // The log keeps growing, so this copy is the baseline for the second upload.
    const QStringList first = server.events();
    QCOMPARE(matching(first, QStringLiteral("mkdir")), (QStringList{"mkdir /a/", "mkdir /a/b/"}));
    // Each level's parent is listed once.
    QCOMPARE(matching(first, QStringLiteral("list")).size(), 2);
    // Known now: the second time sends nothing and lists nothing.
    connection->upload(QString(), QStringLiteral("/a/b/"), {}, QByteArray(), QUuid());
    // Compares the whole log, so an extra request of any logged kind fails, not just mkdir or
    // list.
    QCOMPARE(server.events().size(), first.size());
}

void TestSftpFolders::doubledSlashesMakeTheSameFolders()
{
    ScriptedSftpServer server;
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    // Split at its slashes, this path has an empty level between a and b, which must lead to
    // neither a request nor a separate cache key.
    connection->upload(QString(), QStringLiteral("/a//b/"), {}, QByteArray(), QUuid());
    QVERIFY(QFileInfo(server.root() + QStringLiteral("/a/b")).isDir());
    QCOMPARE(matching(server.events(), QStringLiteral("mkdir")), (QStringList{"mkdir /a/", "mkdir /a/b/"}));
}

void TestSftpFolders::failedCreationIsTriedAgain()
{
    ScriptedSftpServer server({{"fail_mkdir", 1}});
    REQUIRE_SERVER(server);
    QList<int> pauses;
    // Records the wait instead of sleeping.
    CheckFolderCache::instance()->setPause([&pauses](int ms) { pauses << ms; });
    auto connection = server.connect();
    const Thrown failed = NrqTest::thrownBy([&] { connection->upload(QString(), "/f/", {}, QByteArray(), QUuid()); });
    QVERIFY2(failed.is("ClientRuntimeError"), qPrintable(NrqTest::describe(failed)));
    QVERIFY(!QFileInfo::exists(server.root() + QStringLiteral("/f")));
    // No entry says "exists" or "being made": the next call makes it, without waiting.
    connection->upload(QString(), QStringLiteral("/f/"), {}, QByteArray(), QUuid());
    QVERIFY(QFileInfo(server.root() + QStringLiteral("/f")).isDir());
    // The log holds the refused attempt as well as the one that worked.
    QCOMPARE(matching(server.events(), QStringLiteral("mkdir")), (QStringList{"mkdir /f/", "mkdir /f/"}));
    // An entry still marked as being made would have sent the second upload into the waiting loop.
    QVERIFY(pauses.isEmpty());
}

void TestSftpFolders::removedFolderIsMadeAgain()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    connection->upload(QString(), QStringLiteral("/r/s/"), {}, QByteArray(), QUuid());
    QVERIFY(QFileInfo(fixture.localPath() + QStringLiteral("/r/s")).isDir());
    QVERIFY(connection->delete_(QString(), entry(QStringLiteral("r/s"), true)));
    QVERIFY(!QFileInfo::exists(fixture.localPath() + QStringLiteral("/r/s")));
    // The cache forgot it: asked again, the folder is there again.
    connection->upload(QString(), QStringLiteral("/r/s/"), {}, QByteArray(), QUuid());
    // With a stale entry no mkdir would have been sent and the folder would still be missing.
    QVERIFY(QFileInfo(fixture.localPath() + QStringLiteral("/r/s")).isDir());
}

void TestSftpFolders::waitsForAFolderAnotherThreadMakes()
{
    ScriptedSftpServer server;
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    const QSharedPointer<CheckFolderCache> cache = CheckFolderCache::instance();
    const QUrl key = folderKey(server, QStringLiteral("/w/"));
    {
        // The block releases the mutex before upload runs on this same thread; the tryLock in the
        // pause needs it free.
        QMutexLocker locker(&cache->mutex());
        // Count -1 with the flag set marks a folder that is being made.
        cache->insert(key, -1, true);
    }
    QList<int> pauses;
    // The other thread finishes during the first pause (the lock is free then).
    cache->setPause([&](int ms) {
        pauses << ms;
        // tryLock, not lock: if upload paused while holding the mutex, lock could hang here,
        // whereas this fails the test.
        QVERIFY(cache->mutex().tryLock());
        // Now the folder exists, with zero entries.
        cache->insert(key, 0, false);
        cache->mutex().unlock();
    });
    connection->upload(QString(), QStringLiteral("/w/"), {}, QByteArray(), QUuid());
    // A single pause shows that the entry is looked up again after each wait.
    QCOMPARE(pauses, QList<int>{1000});
    QVERIFY(matching(server.events(), QStringLiteral("mkdir")).isEmpty());
}

void TestSftpFolders::waitEndsAfterTenPauses()
{
    ScriptedSftpServer server;
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    const QSharedPointer<CheckFolderCache> cache = CheckFolderCache::instance();
    {
        QMutexLocker locker(&cache->mutex());
        cache->insert(folderKey(server, QStringLiteral("/stuck/")), -1, true);
    }
    int pauses = 0;
    // Leaves the entry as it is, so only the limit on pauses can end the wait.
    cache->setPause([&pauses](int) { ++pauses; });
    connection->upload(QString(), QStringLiteral("/stuck/"), {}, QByteArray(), QUuid());
    QCOMPARE(pauses, 10);
}

void TestSftpFolders::deletionTidiesEmptiedFolders()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    // Makes a and a/b on the way to the file.
    connection->upload(QString(), QStringLiteral("/a/b/c.txt"), {}, "c", QUuid());
    connection->upload(QString(), QStringLiteral("/x.txt"), {}, "x", QUuid());
    QVERIFY(connection->delete_(QString(), entry(QStringLiteral("a/b/c.txt"))));
    QVERIFY(!QFileInfo::exists(fixture.localPath() + QStringLiteral("/a/b")));
    // The first level below the root stays unless it is the item itself.
    QVERIFY(QFileInfo(fixture.localPath() + QStringLiteral("/a")).isDir());
    // This name has a leading slash and the one above has none; delete_ takes both.
    QVERIFY(connection->delete_(QString(), entry(QStringLiteral("/x.txt"))));
    QVERIFY(!QFileInfo::exists(fixture.localPath() + QStringLiteral("/x.txt")));
    QVERIFY(connection->delete_(QString(), entry(QStringLiteral("a"), true)));
    QVERIFY(!QFileInfo::exists(fixture.localPath() + QStringLiteral("/a")));
    // The root stays although both items made in it are gone.
    QVERIFY(QFileInfo(fixture.localPath()).isDir());
}

void TestSftpFolders::folderWithEntriesIsNotRemoved()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    connection->upload(QString(), QStringLiteral("/a/b/keep.txt"), {}, "k", QUuid());
    // True although the folder is kept, so the result does not tell whether it was removed; the
    // check on disk does.
    QVERIFY(connection->delete_(QString(), entry(QStringLiteral("a/b"), true)));
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/a/b/keep.txt")));
    // Even when the cache still counts entries that another client removed.
    QFile::remove(fixture.localPath() + QStringLiteral("/a/b/keep.txt"));
    QVERIFY(connection->delete_(QString(), entry(QStringLiteral("a/b"), true)));
}

void TestSftpFolders::countsOfListings()
{
    // A separate instance, so the process-wide cache is not touched.
    CheckFolderCache cache;
    const QUrl folder(QStringLiteral("sftp://u@h:22/f/"));
    // Declared after the cache, so it unlocks before the cache and its mutex are destroyed.
    QMutexLocker locker(&cache.mutex());
    // The result says whether the listing has entries besides the two dot names. An empty listing
    // gives false and records nothing.
    QVERIFY(!cache.recordListing(folder, ".\n..\n", false));
    QVERIFY(!cache.recordListing(folder, QByteArray(), false));
    QVERIFY(!cache.contains(folder));
    QVERIFY(cache.recordListing(folder, ".\n..\na\nb\n", false));
    QCOMPARE(cache.value(folder).first, 2);
    const QByteArray longListing = "drwxr-xr-x 2 u g 4096 Jan 1 2020 .\n"
                                   "drwxr-xr-x 2 u g 4096 Jan 1 2020 ..\n"
                                   "-rw-r--r-- 1 u g 1 Jan 1 2020 only.txt\n";
    QVERIFY(cache.recordListing(folder, longListing, true));
    // The new count replaces the earlier 2.
    QCOMPARE(cache.value(folder).first, 1);
    // Cut before the file's line, which leaves the two dot entries.
    QVERIFY(!cache.recordListing(folder, QByteArray(longListing).left(longListing.indexOf("-rw")), true));
    // A listing ends at a NUL byte.
    QVERIFY(cache.recordListing(folder, QByteArray("a\nb\0c\nd\n", 8), false));
    // The explicit length 8 keeps the bytes after the NUL in the array. Counted are a and b;
    // reading on would give 3.
    QCOMPARE(cache.value(folder).first, 2);
    cache.insert(QUrl(QStringLiteral("sftp://u@h:22/f/g/")), 0, false);
    cache.insert(QUrl(QStringLiteral("sftp://u@h:23/f/g/")), 0, false);
    cache.eraseTree(folder);
    // Of three entries, /f/ and /f/g/ on port 22 go; the same path on port 23 belongs to another
    // server and stays.
    QCOMPARE(cache.size(), 1);
}

QTEST_GUILESS_MAIN(TestSftpFolders)
#include "tst_sftpfolders.moc"
