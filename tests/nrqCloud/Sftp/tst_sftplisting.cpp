// test-peers: sftp
// The paged SFTP listing against the sshd peer: pages continue their parked walk, a
// page whose walk is gone continues after its marker, the registry of parked walks is
// bounded, whole-tree listings name files and empty folders only, links never appear,
// prefixes filter by name, and a folder that is not there lists as empty.

#include "connectionsuite.h"
#include "sftptestsupport.h"

#include "Sftp/diriteratorcache.h"
#include "Sftp/ftpdiriterator.h"
#include "Sftp/storagesftpprivate.h"

#include <QFileInfo>

using namespace NRQ::Cloud;
using Api::DirIteratorCache;
using NrqTest::ConnectionSuite;
using NrqTest::SftpFixture;

namespace {

QStringList names(const QJsonArray& entries)
{
    QStringList list;
    for (const QJsonValue& value : entries)
        list << value.toObject().value(QStringLiteral("Name")).toString();
    return list;
}

QJsonArray page(Api::StorageSftp& connection, const QString& prefix, QString& marker, const QString& delimiter,
                ushort count)
{
    return connection.listing(QString(), prefix, marker, delimiter, count).array();
}

int depth(const QString& name)
{
    return name.count(QLatin1Char('/')) - (name.endsWith(QLatin1Char('/')) ? 1 : 0);
}

} // namespace

class TestSftpListing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NrqTest::quickRetries(); }
    void init()
    {
        DirIteratorCache::instance().clear();
        DirIteratorCache::instance().setCapacity(DirIteratorCache::DefaultCapacity);
    }

    void pagesOfALargeFolder();
    void zeroCountGivesAMarker();
    void wholeTreeNamesFilesAndEmptyFolders();
    void walkGoesLevelByLevel();
    void pageContinuesAfterItsMarkerWithoutItsWalk();
    void markerOfAnEntryThatWentListsAgain();
    void registryIsBounded();
    void prefixes_data();
    void prefixes();
    void missingFolderListsAsEmpty();
    void permissionsOfEntries();
};

void TestSftpListing::pagesOfALargeFolder()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    for (int i = 0; i < 2500; ++i)
        QVERIFY(fixture.writeAsRoot(QStringLiteral("big/f%1").arg(i, 4, 10, QLatin1Char('0')), "",
                                    QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    auto connection = fixture.connect();
    QString marker;
    QStringList all;
    QList<int> sizes;
    do {
        const QJsonArray entries = page(*connection, QStringLiteral("/big/"), marker, QStringLiteral("/"), 1000);
        sizes << entries.size();
        all << names(entries);
        if (!marker.isNull()) {
            // The marker is the server path of the next entry.
            QVERIFY2(marker.startsWith(fixture.localPath() + QStringLiteral("/big/f")), qPrintable(marker));
            QCOMPARE(DirIteratorCache::instance().size(), 1);
        }
    } while (!marker.isNull() && sizes.size() < 10);
    QCOMPARE(sizes, (QList<int>{1000, 1000, 500}));
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 2500);
    QCOMPARE(DirIteratorCache::instance().size(), 0);
}

void TestSftpListing::zeroCountGivesAMarker()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    connection->upload(QString(), QStringLiteral("/only.txt"), {}, "o", QUuid());
    QString marker;
    QCOMPARE(page(*connection, QString(), marker, QStringLiteral("/"), 0).size(), 0);
    QCOMPARE(marker, fixture.localPath() + QStringLiteral("/only.txt"));
    QCOMPARE(names(page(*connection, QString(), marker, QStringLiteral("/"), 10)), QStringList{"only.txt"});
    QVERIFY(marker.isNull());
}

void TestSftpListing::wholeTreeNamesFilesAndEmptyFolders()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    connection->upload(QString(), QStringLiteral("/a/b.txt"), {}, "b", QUuid());
    connection->upload(QString(), QStringLiteral("/a/empty/"), {}, QByteArray(), QUuid());
    connection->upload(QString(), QStringLiteral("/top.txt"), {}, "t", QUuid());
    QVERIFY(QFile::link(fixture.localPath() + QStringLiteral("/top.txt"), fixture.localPath() + QStringLiteral("/link")));
    QVERIFY(QFile::link(fixture.localPath() + QStringLiteral("/a"), fixture.localPath() + QStringLiteral("/a/loop")));

    const QJsonArray tree = ConnectionSuite::listAll(*connection, QString(), QString(), QString(), 2);
    QCOMPARE(ConnectionSuite::names(tree), (QSet<QString>{"top.txt", "a/b.txt", "a/empty/"}));
    const QJsonArray level = ConnectionSuite::listAll(*connection, QString(), QString(), QStringLiteral("/"), 1000);
    QCOMPARE(ConnectionSuite::names(level), (QSet<QString>{"top.txt", "a/"}));
    for (const QJsonValue& value : level) {
        const QJsonObject object = value.toObject();
        QCOMPARE(object.value(QStringLiteral("isFolder")).toBool(),
                 object.value(QStringLiteral("Name")).toString() == QLatin1String("a/"));
        if (object.value(QStringLiteral("Name")).toString() == QLatin1String("top.txt")) {
            QCOMPARE(object.value(QStringLiteral("Size")).toInt(), 1);
            QVERIFY(!object.value(QStringLiteral("TagLastModified")).toString().isEmpty());
        }
    }
}

void TestSftpListing::walkGoesLevelByLevel()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    for (const char* path : {"/A/a1.txt", "/A/A2/x", "/b.txt", "/C/c1", "/C/C2/D/e"})
        connection->upload(QString(), QString::fromLatin1(path), {}, "z", QUuid());

    // Without a delimiter every entry of a level comes before those of the next one.
    QUrl root = connection->part()->generateUrl(QStringLiteral("sftp"), peer.host, connection->path());
    Api::FTPDirIterator iterator(connection->part(), root, QString(), QString(), QString());
    QStringList walked;
    while (iterator.hasNext())
        walked << iterator.next().path().mid(connection->path().size());
    QCOMPARE(walked.size(), 10);
    for (int i = 1; i < walked.size(); ++i)
        QVERIFY2(depth(walked.at(i - 1)) <= depth(walked.at(i)), qPrintable(walked.join(QLatin1Char(' '))));
    // With one, only the first level.
    Api::FTPDirIterator level(connection->part(), root, QString(), QStringLiteral("/"), QString());
    QStringList first;
    while (level.hasNext())
        first << level.next().name();
    first.sort();
    QCOMPARE(first, (QStringList{"A", "C", "b.txt"}));
}

void TestSftpListing::pageContinuesAfterItsMarkerWithoutItsWalk()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    for (int i = 0; i < 7; ++i)
        connection->upload(QString(), QStringLiteral("/d%1/f.txt").arg(i), {}, "f", QUuid());
    QString marker;
    QStringList all = names(page(*connection, QString(), marker, QString(), 3));
    QVERIFY(!marker.isNull());
    while (!marker.isNull()) {
        // The parked walk is lost (another process, a full registry): the page goes on after the marker.
        DirIteratorCache::instance().clear();
        all << names(page(*connection, QString(), marker, QString(), 3));
    }
    QCOMPARE(all.size(), 7);
    QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 7);
}

void TestSftpListing::markerOfAnEntryThatWentListsAgain()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    for (int i = 0; i < 4; ++i)
        connection->upload(QString(), QStringLiteral("/f%1.txt").arg(i), {}, "f", QUuid());
    QString marker;
    page(*connection, QString(), marker, QStringLiteral("/"), 2);
    QVERIFY(!marker.isNull());
    DirIteratorCache::instance().clear();
    QVERIFY(QFile::remove(marker));
    // Nothing may go missing: the listing starts again from its first entry.
    const QStringList again = names(page(*connection, QString(), marker, QStringLiteral("/"), 100));
    QCOMPARE(again.size(), 3);
    QVERIFY(marker.isNull());
}

void TestSftpListing::registryIsBounded()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    for (int i = 0; i < 3; ++i)
        connection->upload(QString(), QStringLiteral("/p%1/a/b.txt").arg(i), {}, "b", QUuid());
    DirIteratorCache::instance().setCapacity(2);
    QStringList markers;
    for (int i = 0; i < 3; ++i) {
        QString marker;
        page(*connection, QStringLiteral("/p%1/").arg(i), marker, QStringLiteral("/"), 0);
        QVERIFY(!marker.isNull());
        markers << marker;
    }
    QCOMPARE(DirIteratorCache::instance().size(), 2);
    // The dropped one goes on from its marker all the same.
    QString marker = markers.first();
    QCOMPARE(names(page(*connection, QStringLiteral("/p0/"), marker, QStringLiteral("/"), 10)), QStringList{"p0/a/"});
    QVERIFY(marker.isNull());
}

void TestSftpListing::prefixes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("folder") << "docs/" << QStringList{"docs/a.txt", "docs/rep/"};
    QTest::newRow("rooted folder") << "/docs/" << QStringList{"docs/a.txt", "docs/rep/"};
    QTest::newRow("partial name") << "docs" << QStringList{"docs/", "docs2.txt"};
    QTest::newRow("partial name below") << "docs/re" << QStringList{"docs/rep/"};
    QTest::newRow("empty") << "" << QStringList{"docs/", "docs2.txt", "other.txt"};
    QTest::newRow("root") << "/" << QStringList{"docs/", "docs2.txt", "other.txt"};
}

void TestSftpListing::prefixes()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, expected);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    for (const char* path : {"/docs/a.txt", "/docs/rep/r.txt", "/docs2.txt", "/other.txt"})
        connection->upload(QString(), QString::fromLatin1(path), {}, "z", QUuid());
    QStringList got = names(ConnectionSuite::listAll(*connection, QString(), prefix, QStringLiteral("/"), 100));
    got.sort();
    QCOMPARE(got, expected);
}

void TestSftpListing::missingFolderListsAsEmpty()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    QString marker = QStringLiteral("stale");
    DirIteratorCache::instance().clear();
    QCOMPARE(page(*connection, QStringLiteral("/nothing/"), marker, QString(), 10).size(), 0);
    QVERIFY(marker.isNull());
    marker.clear();
    QCOMPARE(page(*connection, QStringLiteral("/nothing/"), marker, QStringLiteral("/"), 10).size(), 0);
    QVERIFY(marker.isNull());
}

void TestSftpListing::permissionsOfEntries()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    connection->upload(QString(), QStringLiteral("/m.txt"), {{QStringLiteral("FilePermissions"), 0604}}, "m", QUuid());
    QCOMPARE(QFileInfo(fixture.localPath() + QStringLiteral("/m.txt")).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // Mode 0: no permission command, the server's own mode stays.
    connection->upload(QString(), QStringLiteral("/z.txt"), {{QStringLiteral("FilePermissions"), 0}}, "z", QUuid());
    QVERIFY(QFileInfo(fixture.localPath() + QStringLiteral("/z.txt")).isReadable());
}

QTEST_GUILESS_MAIN(TestSftpListing)
#include "tst_sftplisting.moc"
