// test-peers: swift
// test-labels: slow
// The cloud search on Swift's s3api: folder rows made from keys (each once), the result
// cache file and its replay without a provider call, a search stopped in the middle of a
// page resumed so that every object is found exactly once, "UseCache" off leaving no
// file, the cache cleared as an upload clears it, and no secret in the cache file.

#include "Config/globalconfig.h"
#include "Core/Search/searchcontrol.h"
#include "Core/Search/searchmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/apppaths.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/icloud.h"

#include "manyobjects.h"
#include "peers.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::AppPaths;
using NRQ::Skovel::Core::Search::SearchControl;
using NRQ::Skovel::Core::Search::SearchManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

// Describes an account on the S3 test server named by the environment. The tests run real searches
// against one bucket filled in initTestCase(): a Collector gathers the rows, and cacheDocument()
// reads what the search left on disk. The results can be read as soon as searchStarted() returns.
// Every call here makes a new CloudId, and that id names the cache file, so searches meant to
// share a cache must reuse one config. The bucket, the settings and the cache folder are shared by
// all tests; init() resets the last two, while added objects stay in the bucket.
QVariantMap swiftConfig(const QString& bucket)
{
    return QVariantMap{{"Name", "Swift"},
                       {"CloudId", QUuid::createUuid().toString()},
                       {"CloudType", "S3Compatible"},
                       {"Endpoint", "http://" + qEnvironmentVariable("NRQ_PEER_S3_ENDPOINT")},
                       {"UseSsl", false},
                       {"Signature", "V4"},
                       {"Region", qEnvironmentVariable("NRQ_PEER_S3_REGION")},
                       {"AccessKey", qEnvironmentVariable("NRQ_PEER_S3_ACCESS_KEY")},
                       {"SecretKey", qEnvironmentVariable("NRQ_PEER_S3_SECRET_KEY")},
                       {"ContainerName", bucket}};
}

// The caller owns the connection. Each call opens a separate one with its own CloudId, so work
// done through it is not tied to the config of a search.
std::unique_ptr<NRQ::Cloud::Api::IConnection> connectTo(const QString& bucket)
{
    return std::unique_ptr<NRQ::Cloud::Api::IConnection>(NRQ::Cloud::Api::CloudFactory::create(swiftConfig(bucket)));
}

class Collector
{
public:
    // The rows are shared with the slot, which runs on the search's threads and stays
    // connected as long as the manager lives.
    explicit Collector(SearchManager& manager)
    {
        // The direct connection runs the slot in the thread that emits the row, without an event
        // loop, so no row is still queued when searchStarted() returns. The lambda holds its own
        // reference to the shared rows and may outlive the Collector.
        QObject::connect(&manager, &SearchManager::searchResult, &manager, [seen = m_seen](const QJsonObject& row) {
            QMutexLocker lock(&seen->mutex);
            seen->rows.append(row);
        }, Qt::DirectConnection);
    }

    QList<QJsonObject> rows() const
    {
        // The copy is made under the lock, so callers can walk it while further rows arrive.
        QMutexLocker lock(&m_seen->mutex);
        return m_seen->rows;
    }

    // "RootPath" and "Name" of every row, sorted.
    QStringList paths() const
    {
        QStringList list;
        for (const QJsonObject& row : rows())
            list << row.value("RootPath").toString() + row.value("Name").toString();
        // Sorting makes the comparisons independent of the order in which rows were delivered.
        list.sort();
        return list;
    }

private:
    struct Seen
    {
        QMutex mutex;
        QList<QJsonObject> rows;
    };
    const std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();
};

// Returns the cache file as an object that maps a search root, such as "bucket/other/", to the
// array of its entries. A file that is missing or cannot be opened gives an empty object, so the
// comparisons on it fail instead of crashing.
QJsonObject cacheDocument(const QString& id)
{
    QFile file(SearchManager::cacheFile(id));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestSearchManagerCloud : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        Q_UNUSED(peer)
        NRQ::Skovel::Core::StartUp::configureLibraries();
        // A fresh name for each run keeps objects of earlier runs out of the exact row lists
        // expected below.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skvsearch"));
        auto connection = connectTo(m_bucket);
        // Creating containers belongs to ICloud, while uploads go through the connection itself,
        // so both views of the one object are needed. The unique_ptr remains the owner.
        auto* cloud = dynamic_cast<NRQ::Cloud::Api::ICloud*>(connection.get());
        QVERIFY(cloud);
        QVERIFY(cloud->createContainers(QJsonObject{{"name", m_bucket}, {"region", qEnvironmentVariable("NRQ_PEER_S3_REGION")}}));
        // No folder objects are stored. The folders "a" and "a/b" can therefore only come from the
        // keys of the files below them.
        for (const QString key : {"/docs/a/b/c.txt", "/docs/a/b/d.txt", "/docs/MyDocs.txt", "/other/x.txt"})
            connection->upload(m_bucket, key, QVariantMap(), QByteArray("data"), QUuid());
        // 2500 objects make three pages of at most 1000, enough to stop in the second with a third
        // still to come. The numbers are padded to four digits, 7 giving "/big/f0007.txt", so that
        // sorting by text is also sorting by number.
        const QStringList failures = NrqTest::storeManyObjects(
            [this] { return connectTo(m_bucket); }, m_bucket, 2500,
            [](int i) { return QStringLiteral("/big/f%1.txt").arg(i, 4, 10, QLatin1Char('0')); },
            [](int) { return QByteArray("b"); });
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("objects not stored: ") + failures.join(QStringLiteral("; "))));
        // The tests' own requests fail fast.
        NRQ::Core::GlobalConfig::instance().setRetryCount(1);
        // Both retry values are set after the bulk store, which therefore still ran with the
        // earlier ones.
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(1);
    }

    // Runs before every test, because some of them switch these settings off and leave them so.
    // Clearing the cache also gives the tests that expect an empty cache folder their starting
    // point.
    void init()
    {
        SettingsManager::instance().setUseCache(true);
        SettingsManager::instance().setUseCurrentDir(true);
        SearchControl::instance()->clearCache();
    }

    void foldersFromKeys()
    {
        const QVariantMap config = swiftConfig(m_bucket);
        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(SearchManager::Cloud, m_bucket + "/docs/", "", config);
        // c.txt and d.txt share both parent folders, yet "/docs/a" and "/docs/a/b" must each
        // appear once.
        QCOMPARE(rows.paths(), (QStringList{"/docs/MyDocs.txt", "/docs/a", "/docs/a/b", "/docs/a/b/c.txt",
                                            "/docs/a/b/d.txt"}));
        for (const QJsonObject& row : rows.rows()) {
            QCOMPARE(row.value("Config").toObject().value("ContainerName").toString(), m_bucket);
            if (row.value("Name") == "a") {
                QCOMPARE(row.value("RootPath").toString(), QStringLiteral("/docs/"));
                QCOMPARE(row.value("Type").toString(), QStringLiteral("Folder"));
                QCOMPARE(row.value("Size").toString(), QStringLiteral("--"));
                // A folder made from a key has no object of its own, and so no date.
                QVERIFY(row.value("DateModified").toString().isEmpty());
            }
            if (row.value("Name") == "c.txt") {
                QCOMPARE(row.value("Type").toString(), QStringLiteral("txt"));
                QCOMPARE(row.value("Size").toString(), QStringLiteral("4 bytes"));
                QCOMPARE(row.value("Bytes").toDouble(), 4.0);
                QVERIFY(!row.value("DateModified").toString().isEmpty());
            }
        }

        // Root and config are those of the first search, so this one filters the cached listing.
        // The text is matched against the name only: every key lies below "/docs/", but just
        // MyDocs.txt has "doc" in its name.
        SearchManager matching;
        Collector hits(matching);
        matching.searchStarted(SearchManager::Cloud, m_bucket + "/docs/", "DOC", config);
        QCOMPARE(hits.paths(), QStringList{"/docs/MyDocs.txt"});
    }

    void theWholeContainerWithoutTheCurrentFolder()
    {
        SettingsManager::instance().setUseCurrentDir(false);
        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(SearchManager::Cloud, m_bucket + "/", "x.txt", swiftConfig(m_bucket));
        QCOMPARE(rows.paths(), QStringList{"/other/x.txt"});
    }

    // The cache holds the listing; a repeat replays it without asking the provider (an
    // object added meanwhile is not seen) until the cache is cleared as an upload clears it.
    void theCacheIsReplayed()
    {
        // One config serves the whole test, since a second call would give another CloudId and
        // with it another cache file.
        const QVariantMap config = swiftConfig(m_bucket);
        const QString id = config.value("CloudId").toString();
        const QString root = m_bucket + "/other/";
        {
            // Each search has a manager of its own, destroyed at the end of the block, so a repeat
            // can only draw on the file.
            SearchManager manager;
            Collector rows(manager);
            manager.searchStarted(SearchManager::Cloud, root, "", config);
            QCOMPARE(rows.paths(), QStringList{"/other/x.txt"});
        }
        const QJsonObject document = cacheDocument(id);
        QCOMPARE(document.keys(), QStringList{root});
        const QJsonArray entries = document.value(root).toArray();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().toObject().value("Name").toString(), QStringLiteral("/other/x.txt"));
        QVERIFY(entries.first().toObject().contains("Marker"));
        // An empty marker says that no further page follows, so the cached listing is complete.
        QVERIFY(entries.first().toObject().value("Marker").toString().isEmpty());
        QFile file(SearchManager::cacheFile(id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The search was given the whole config, secret key included, and the key must not reach
        // the file.
        QVERIFY(!file.readAll().contains(config.value("SecretKey").toString().toUtf8()));
        file.close();

        // This upload goes straight through a connection and leaves the cache alone, so the next
        // search must still give the old listing.
        connectTo(m_bucket)->upload(m_bucket, "/other/y.txt", QVariantMap(), QByteArray("y"), QUuid());
        {
            SearchManager manager;
            Collector rows(manager);
            manager.searchStarted(SearchManager::Cloud, root, "", config);
            QCOMPARE(rows.paths(), QStringList{"/other/x.txt"});
        }
        SearchControl::instance()->clearCache();
        QVERIFY(!QFile::exists(SearchManager::cacheFile(id)));
        {
            SearchManager manager;
            Collector rows(manager);
            manager.searchStarted(SearchManager::Cloud, root, "", config);
            QCOMPARE(rows.paths(), (QStringList{"/other/x.txt", "/other/y.txt"}));
        }
        // Another root of the account replaces the cached one.
        {
            SearchManager manager;
            manager.searchStarted(SearchManager::Cloud, m_bucket + "/docs/", "", config);
        }
        // The file keeps one root per account: the entries for "/other/" are gone.
        QCOMPARE(cacheDocument(id).keys(), QStringList{m_bucket + "/docs/"});
    }

    // Stopped in the middle of the second page: only the first page is cached, with the
    // marker of the second; the next search replays it, lists from there and finds every
    // object once.
    void aStoppedSearchResumes()
    {
        const QVariantMap config = swiftConfig(m_bucket);
        const QString id = config.value("CloudId").toString();
        const QString root = m_bucket + "/big/";
        {
            SearchManager manager;
            const auto delivered = std::make_shared<QAtomicInt>();
            SearchManager* stopped = &manager; // the sender: the slot runs only while it lives
            connect(&manager, &SearchManager::searchResult, &manager, [stopped, delivered]() {
                // fetchAndAddRelaxed returns the old count, so adding 1 gives the number of this
                // row, and exactly one row equals 1500. The files lie directly in "/big/", so rows
                // and objects match one to one, and row 1500 falls in the second page, 1001 to
                // 2000.
                if (delivered->fetchAndAddRelaxed(1) + 1 == 1500)
                    stopped->searchStopped();
            }, Qt::DirectConnection);
            manager.searchStarted(SearchManager::Cloud, root, "", config);
            // The stop works at once: the remaining 500 objects of the page in hand are not
            // delivered.
            QCOMPARE(delivered->loadRelaxed(), 1500);
        }
        const QJsonArray cached = cacheDocument(id).value(root).toArray();
        // Only complete pages are cached. The 500 rows already delivered from the second page are
        // left out, otherwise resuming at its marker would produce them twice.
        QCOMPARE(cached.size(), 1000);
        const QString marker = cached.last().toObject().value("Marker").toString();
        QVERIFY(!marker.isEmpty());
        // Every entry of a page carries the marker of the page after it, so the last entry is
        // enough to know where to go on.
        for (const QJsonValue& entry : cached)
            QCOMPARE(entry.toObject().value("Marker").toString(), marker);

        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(SearchManager::Cloud, root, "", config);
        const QStringList paths = rows.paths();
        // 1000 rows come from the cache and 1500 from the two pages listed after it.
        QCOMPARE(paths.size(), 2500);
        // The set catches an object found twice while another is missing, which the count alone
        // would not show.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 2500);
        QCOMPARE(paths.first(), QStringLiteral("/big/f0000.txt"));
        QCOMPARE(paths.last(), QStringLiteral("/big/f2499.txt"));
        const QJsonArray complete = cacheDocument(id).value(root).toArray();
        QCOMPARE(complete.size(), 2500);
        // The resumed search has completed the file, and the empty last marker records that
        // nothing is left to list.
        QVERIFY(complete.last().toObject().value("Marker").toString().isEmpty());
    }

    void withoutTheCacheNoFileRemains()
    {
        SettingsManager::instance().setUseCache(false);
        const QVariantMap config = swiftConfig(m_bucket);
        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(SearchManager::Cloud, m_bucket + "/docs/", "c.txt", config);
        QCOMPARE(rows.paths(), QStringList{"/docs/a/b/c.txt"});
        QVERIFY(!QFile::exists(SearchManager::cacheFile(config.value("CloudId").toString())));
        const QString folder = AppPaths().cachePath();
        // Looks at the whole folder, hidden files included, so a file left under another name
        // would be noticed too.
        QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void anIdThatIsNoUuidWritesNoFile()
    {
        QVariantMap config = swiftConfig(m_bucket);
        // Joined to the cache folder, this id would lead one level up, to the path checked below.
        // It must be turned down as a file name while the search itself works on without a cache.
        config.insert("CloudId", "../escaped");
        SearchManager manager;
        Collector rows(manager);
        // The text "x." leaves out y.txt, which theCacheIsReplayed() has added to the same folder.
        manager.searchStarted(SearchManager::Cloud, m_bucket + "/other/", "x.", config);
        QCOMPARE(rows.paths(), QStringList{"/other/x.txt"});
        QVERIFY(!QFile::exists(AppPaths().configPath() + "/escaped"));
        QVERIFY(QDir(AppPaths().cachePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void aFailedListingEndsTheSearch()
    {
        QVariantMap config = swiftConfig(m_bucket);
        // The server rejects requests signed with a wrong key, so the first page already fails.
        config.insert("SecretKey", "not-the-secret");
        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(SearchManager::Cloud, m_bucket + "/docs/", "", config);
        QVERIFY(rows.rows().isEmpty());
        // A failed listing must leave no file: an empty one taken as complete would hide the
        // objects from later searches.
        QVERIFY(!QFile::exists(SearchManager::cacheFile(config.value("CloudId").toString())));
    }

private:
    // Set once in initTestCase() and used by every test, so what one test uploads is seen by those
    // declared after it.
    QString m_bucket;
};

SKOVEL_TEST_MAIN(TestSearchManagerCloud)

#include "tst_searchmanagercloud.moc"
