// The search cache and the operation manager: a request that changes an account (an
// upload, a cloud delete) started through the manager clears the cached listings that a
// real search of the account wrote; a download, which changes nothing there, keeps them.
// The account is the local-folder connection, so the whole path runs without a peer.

#include "Core/Search/searchcontrol.h"
#include "Core/Search/searchmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Foundation/Connection/cloudfactory.h"

#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QTemporaryDir>

#include <memory>

using namespace UploadTest;
using NRQ::Skovel::Core::Search::SearchControl;
using NRQ::Skovel::Core::Search::SearchManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

// Each data row fills the cache with a real search, queues one request to the manager and compares
// the existence of the cache file with what the row expects. init() gives the row its own folders,
// account and empty journal before changesClearTheCache() runs. The test thread and the manager
// meet in two places: the queued call that starts the request and the journal, whose single record
// shows that the operation ended. The order of steps matters, because a cache file that was
// missing before the request would prove nothing about the clearing.
class OperationManagerSearchCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The case can only watch a cache file disappear if the search writes one, so caching is
        // switched on for all rows.
        SettingsManager::instance().setUseCache(true);
        SettingsManager::instance().setUseCurrentDir(true);
    }

    void cleanupTestCase()
    {
        // quit() only asks the event loop to return; wait() blocks until the thread has finished,
        // so it no longer runs while the process winds down.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void init()
    {
        // With the journal empty, waitForRecords(1) and load().first() can only meet this row's
        // own record.
        QVERIFY(EventManager::instance().clearHistory());
        SearchControl::instance()->clearCache();
        // QtTest calls init() before each data row, so the rows work in case1, case2 and case3.
        // The file the delete row removes is therefore still there for the download row.
        ++m_case;
        m_store = m_root.path() + QStringLiteral("/case%1/store").arg(m_case);
        m_local = m_root.path() + QStringLiteral("/case%1/local").arg(m_case);
        QVERIFY(QDir().mkpath(m_store));
        QVERIFY(QDir().mkpath(m_local));
        QVERIFY(writeFile(m_store + QStringLiteral("/stored.txt"), "stored"));
        QVERIFY(writeFile(m_local + QStringLiteral("/new.txt"), "new"));
        m_account = folderAccount(m_store, QUuid::createUuid().toString());
    }

    void changesClearTheCache_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("upload") << "upload" << true;
        QTest::newRow("cloud delete") << "delete" << true;
        QTest::newRow("download") << "download" << false;
    }

    void changesClearTheCache()
    {
        QFETCH(QString, request);
        QFETCH(bool, cleared);
        const QString container = m_account.value(QStringLiteral("ContainerName")).toString();
        const QString cache = SearchManager::cacheFile(m_account.value(QStringLiteral("CloudId")).toString());
        {
            SearchManager search;
            search.searchStarted(SearchManager::Cloud, container + QLatin1Char('/'), QString(), m_account);
        }
        QVERIFY2(QFile::exists(cache), "the search wrote no cache to clear");

        auto* data = new Data;
        // Upload and download both keep Copy; only their source and target types tell them apart.
        // Delete is the one row that changes the type.
        int type = NRQ::Skovel::Core::Operation::Copy;
        if (request == QLatin1String("upload")) {
            data->setSourceType(Data::LocalVolume);
            data->setTargetType(Data::StorageAccount);
            data->setSourcePath(m_local);
            data->setTargetPath(container + QLatin1Char('/'));
            data->setTargetSettings(m_account);
            data->setItems({{3, m_local + QStringLiteral("/new.txt")}});
        } else {
            data->setSourceType(Data::StorageAccount);
            data->setSourceSettings(m_account);
            data->setSourcePath(container + QLatin1Char('/'));
            data->setItems({{6, container + QStringLiteral("/stored.txt")}});
            if (request == QLatin1String("delete")) {
                type = NRQ::Skovel::Core::Operation::Delete;
            } else {
                data->setTargetType(Data::LocalVolume);
                data->setTargetPath(m_local);
            }
        }
        // The direction is derived from both types, so it has to follow the branches above. The
        // delete row sets no target type and uses the one Data starts with.
        data->setDirection(Data::directionOf(data->sourceType(), data->targetType()));
        data->assignIds();
        OperationManager* manager = OperationManager::instance();
        QMetaObject::invokeMethod(
            manager, [manager, type, data] { manager->execOperation(type, data); }, Qt::QueuedConnection);
        QVERIFY(waitForRecords(1));
        const QJsonObject record = EventManager::instance().load().first().toObject();
        // A failed download would leave the cache in place too, so success is checked before the
        // cache is.
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        // The clearing is asked for before the operations start; its queued call has
        // run on this thread by the time their record is in.
        QCoreApplication::processEvents();
        QCOMPARE(QFile::exists(cache), !cleared);
        // The copied content shows that the download really ran, and that the cache was not kept
        // merely because nothing happened.
        if (request == QLatin1String("download"))
            QCOMPARE(fileBytes(m_local + QStringLiteral("/stored.txt")), QByteArray("stored"));
    }

private:
    QTemporaryDir m_root;
    int m_case = 0;
    QString m_store;
    QString m_local;
    QVariantMap m_account;
};

SKOVEL_TEST_MAIN(OperationManagerSearchCacheTest)

#include "tst_operationmanagersearchcache.moc"
