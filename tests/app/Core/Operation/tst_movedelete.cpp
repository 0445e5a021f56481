// test-peers: swift
//
// The delete step of a move from an account to a local folder, through the operation
// manager as the move window starts it: once an object's file is in place the object goes
// from the account, the search results that showed it drop its row, the search cache of
// the account is cleared, and the account pane is listed again after the last delete of an
// item, so it never shows a moved object. On the local-folder connection and on Swift's
// s3api, for objects and for a folder; and a delete that fails is in the journal.

#include "Core/Search/searchcontrol.h"
#include "Core/Search/searchmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Models/searchmodel.h"
#include "S3/cloudamazons3like.h"

#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QAbstractItemModelTester>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <unistd.h>

using namespace UploadTest;
using NRQ::Skovel::Core::Search::SearchManager;
using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::Models::SearchModel;
using Selection = QList<QPair<quint64, QString>>;

namespace {

QStringList rowPaths(const SearchModel& model)
{
    QStringList paths;
    for (int row = 0; row < model.rowCount(); ++row)
        paths << model.data(model.index(row, 0), Qt::UserRole).toString() + model.data(model.index(row, 0)).toString();
    paths.sort();
    return paths;
}

// Object names of the account below the container, recursively, with a leading "/".
QStringList cloudNames(const QVariantMap& account)
{
    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account));
    QStringList names;
    if (!connection)
        return {QStringLiteral("no connection")};
    QString marker;
    do {
        const QString container = account.value(QStringLiteral("ContainerName")).toString();
        for (const QJsonValue& value : connection->listing(container, QStringLiteral("/"), marker, QString(), 1000).array()) {
            QString name = value.toObject().value(QStringLiteral("Name")).toString();
            if (!name.startsWith(QLatin1Char('/')))
                name.prepend(QLatin1Char('/'));
            if (!name.endsWith(QLatin1Char('/')))
                names << name;
        }
    } while (!marker.isEmpty());
    names.sort();
    return names;
}

} // namespace

class MoveDeleteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_peer = peer;
        QVERIFY(m_root.isValid());
        SettingsManager::instance().setUseCache(true);
        SettingsManager::instance().setUseCurrentDir(true);
        NRQ::Cloud::OperationManager::setThreadCount(2);
        SearchModel::setDeletionNotifier(OperationManager::instance());
    }

    void cleanupTestCase()
    {
        SearchModel::setDeletionNotifier(nullptr);
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    void init()
    {
        QVERIFY(EventManager::instance().clearHistory());
        NRQ::Skovel::Core::Search::SearchControl::instance()->clearCache();
    }

    void movedObjectsLeaveAccountSearchAndPane_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("folder");
        QTest::newRow("local folder, objects") << "folder" << false;
        QTest::newRow("local folder, a folder") << "folder" << true;
        QTest::newRow("swift s3api, objects") << "swift" << false;
        QTest::newRow("swift s3api, a folder") << "swift" << true;
    }

    void movedObjectsLeaveAccountSearchAndPane()
    {
        QFETCH(QString, peer);
        QFETCH(bool, folder);
        const QString target = m_root.path() + QStringLiteral("/target%1").arg(++m_case);
        QVERIFY(QDir().mkpath(target));
        const QVariantMap account = peer == QLatin1String("swift") ? swiftAccount() : folderAccount();
        const QString container = account.value(QStringLiteral("ContainerName")).toString();
        const QStringList moved{QStringLiteral("/docs/a.txt"), QStringLiteral("/docs/b.txt")};
        QVERIFY(storeOwnKeys(account, moved + QStringList{QStringLiteral("/keep.txt")}));
        QCOMPARE(cloudNames(account), QStringList({"/docs/a.txt", "/docs/b.txt", "/keep.txt"}));

        // A search of the account shows the objects and fills the account's cache.
        SearchModel search(QUuid::createUuid());
        QAbstractItemModelTester tester(&search, QAbstractItemModelTester::FailureReportingMode::QtTest);
        search.watchChanges(SearchManager::Cloud);
        search.setConfig(account);
        search.setRootDir(container + QLatin1Char('/'));
        search.setSearchData(QStringLiteral(".txt"));
        search.startSearch();
        QTRY_COMPARE_WITH_TIMEOUT(rowPaths(search), QStringList({"/docs/a.txt", "/docs/b.txt", "/keep.txt"}), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!search.isSearching(), 60000);
        const QString cache = SearchManager::cacheFile(account.value(QStringLiteral("CloudId")).toString());
        QVERIFY2(QFile::exists(cache), "the search wrote no cache");

        // What the account holds each time the panes are told to list it again, seen on the
        // operation thread as the signal goes out.
        OperationManager* manager = OperationManager::instance();
        // The slot runs on that thread and may still run as this function ends: it holds
        // copies of what it reads.
        QObject listener;
        const auto relistedWithoutMoved = std::make_shared<std::atomic<int>>(0);
        connect(manager, &OperationManager::updateModel, &listener, [account, moved, relistedWithoutMoved] {
            const QStringList names = cloudNames(account);
            if (!names.contains(moved.at(0)) && !names.contains(moved.at(1)))
                ++*relistedWithoutMoved;
        }, Qt::DirectConnection);
        QSignalSpy deleted(manager, &OperationManager::fileDeleted);
        QSignalSpy started(manager, &OperationManager::workStarted);

        // Each object holds its own name: its size is the name's.
        const quint64 size = quint64(moved.at(0).size());
        const Selection items = folder ? Selection{{0, container + QStringLiteral("/docs/")}}
                                       : Selection{{size, container + moved.at(0)}, {size, container + moved.at(1)}};
        // A folder is selected in its parent, the objects in their folder.
        submitDownload(NRQ::Skovel::Core::Operation::Move, account,
                       container + (folder ? QStringLiteral("/") : QStringLiteral("/docs/")), target, items);

        QTRY_COMPARE_WITH_TIMEOUT(cloudNames(account), QStringList{"/keep.txt"}, 60000);
        const QString local = folder ? target + QStringLiteral("/docs") : target;
        QCOMPARE(fileBytes(local + QStringLiteral("/a.txt")), QByteArray("/docs/a.txt"));
        QCOMPARE(fileBytes(local + QStringLiteral("/b.txt")), QByteArray("/docs/b.txt"));
        QVERIFY(waitForRecords(2));
        for (const QJsonValue& value : EventManager::instance().load()) {
            const QJsonObject record = value.toObject();
            QCOMPARE(record.value(EventRecord::Type).toString(), QString(EventRecord::TypeMove));
            QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        }

        // The search results drop the moved objects, the cache goes, the pane lists again.
        QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 2, 60000);
        // Listing names of some connections have no leading "/"; the search results take both.
        QStringList names;
        for (const QList<QVariant>& notice : qAsConst(deleted))
            names << QLatin1Char('/') + notice.at(0).toString().remove(QRegularExpression(QStringLiteral("^/")));
        names.sort();
        QCOMPARE(names, moved);
        QTRY_COMPARE_WITH_TIMEOUT(rowPaths(search), QStringList{"/keep.txt"}, 60000);
        QVERIFY(started.count() >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(cache), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(relistedWithoutMoved->load() >= 1, 60000);
        disconnect(manager, nullptr, &listener, nullptr);
    }

    // An object that cannot be deleted after its download: the move says so in the journal,
    // and the object stays in the account.
    void failedDeleteIsReported()
    {
        const QString target = m_root.path() + QStringLiteral("/target%1").arg(++m_case);
        QVERIFY(QDir().mkpath(target));
        const QVariantMap account = folderAccount();
        const QString folder = account.value(QStringLiteral("Path")).toString() + QStringLiteral("/docs");
        QVERIFY(storeOwnKeys(account, {QStringLiteral("/docs/a.txt")}));
        QVERIFY(writeFile(folder + QStringLiteral("/probe"), "p"));
        // Nothing in the folder can be unlinked: no write permission, and for root immutable.
        const auto release = qScopeGuard([folder] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), folder});
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        if (::geteuid() == 0)
            QCOMPARE(QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), folder}), 0);
        QVERIFY2(!QFile::remove(folder + QStringLiteral("/probe")), "the folder still lets entries go");

        const QString container = account.value(QStringLiteral("ContainerName")).toString();
        submitDownload(NRQ::Skovel::Core::Operation::Move, account, container + QStringLiteral("/docs/"), target,
                       Selection{{11, container + QStringLiteral("/docs/a.txt")}});
        QVERIFY(waitForRecords(2));
        QCOMPARE(fileBytes(target + QStringLiteral("/a.txt")), QByteArray("/docs/a.txt"));
        QStringList statuses;
        for (const QJsonValue& value : EventManager::instance().load()) {
            QCOMPARE(value.toObject().value(EventRecord::Type).toString(), QString(EventRecord::TypeMove));
            statuses << value.toObject().value(EventRecord::Status).toString();
        }
        statuses.sort();
        QCOMPARE(statuses, (QStringList{QString(EventRecord::StatusError), QString(EventRecord::StatusSuccess)}));
        QVERIFY(QFile::exists(folder + QStringLiteral("/a.txt")));
    }

private:
    QVariantMap folderAccount()
    {
        const QString store = m_root.path() + QStringLiteral("/store%1").arg(m_case);
        QDir().mkpath(store);
        return UploadTest::folderAccount(store, QUuid::createUuid().toString());
    }

    QVariantMap swiftAccount()
    {
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-move"));
        const QVariantMap account = s3Account(m_peer, bucket, QUuid::createUuid().toString());
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account));
        auto* s3 = dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like*>(connection.get());
        if (!s3 || !s3->createContainers(QJsonObject{{QStringLiteral("name"), bucket}}))
            return QVariantMap();
        return account;
    }

    NrqTestPeers::S3Peer m_peer;
    QTemporaryDir m_root;
    int m_case = 0;
};

SKOVEL_TEST_MAIN(MoveDeleteTest)

#include "tst_movedelete.moc"
