// The search result model: a local search run through it (rows in arrival order, four
// columns, roles), renaming local results (the message on failure), rows dropped when
// their files go or when the transfer side reports cloud objects and folders deleted
// (names with or without the leading "/", folders matched by path components), one
// search at a time, and a model destroyed while its search runs. Watched by
// QAbstractItemModelTester.

#include "Core/Search/searchcontrol.h"
#include "Core/Settings/settingsmanager.h"
#include "Models/searchmodel.h"

#include "fakeconnection.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using NRQ::Skovel::Core::Search::SearchControl;
using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::Models::SearchModel;

namespace {

// The pages a scripted listing holds, shared with the search's pool thread: a search that
// still asks or wakes as a case ends reaches nothing freed.
struct HeldPages
{
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
};

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("abc") == 3;
}

QJsonObject cloudRow(const QString& rootPath, const QString& name, bool folder = false)
{
    return QJsonObject{{"Name", name},
                       {"Type", folder ? "Folder" : "txt"},
                       {"Size", folder ? "--" : "3 bytes"},
                       {"DateModified", ""},
                       {"RootPath", rootPath},
                       {"Config", QJsonObject{{"ContainerName", "bucket"}, {"CloudType", "AzureBlob"}}}};
}

void insert(SearchModel& model, const QJsonObject& row)
{
    QVERIFY(QMetaObject::invokeMethod(&model, "insertItem", Qt::DirectConnection, Q_ARG(QJsonObject, row)));
}

// Stands in for the operation manager, whose deletions the cloud searches follow.
class DeletionNotifier : public QObject
{
    Q_OBJECT

signals:
    void fileDeleted(QString name);
    void folderDeleted(QString name);
};

QStringList paths(const SearchModel& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.data(model.index(row, 0), Qt::UserRole).toString() + model.data(model.index(row, 0)).toString();
    return list;
}

} // namespace

class TestSearchModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(FakeConnection::registerOnce());
        SettingsManager::instance().setUseCurrentDir(true);
        SettingsManager::instance().setShowHidden(false);
    }

    void init()
    {
        FakeConnection::reset();
        QVERIFY(m_root.isValid());
        // Every search asks the provider: no replay of an earlier listing.
        SettingsManager::instance().setUseCache(false);
    }

    void aLocalSearch()
    {
        QDir root(m_root.path());
        QVERIFY(root.mkpath("search/docs"));
        QVERIFY(touch(root.filePath("search/docs/a-doc.txt")));
        QVERIFY(touch(root.filePath("search/other.txt")));
        SearchModel model(QUuid::createUuid());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QUuid volume = QUuid::createUuid();
        model.clear();
        model.watchChanges(1);
        model.setSearchData("doc");
        model.setRootDir(root.filePath("search"));
        model.setConfig(QVariantMap());
        model.setStorageId(volume);
        model.startSearch();
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isSearching(), 30000);
        QCOMPARE(model.columnCount(), 4);
        QStringList names{model.data(model.index(0, 0)).toString(), model.data(model.index(1, 0)).toString()};
        names.sort();
        QCOMPARE(names, (QStringList{"a-doc.txt", "docs"}));
        const int file = model.data(model.index(0, 0)).toString() == "docs" ? 1 : 0;
        QCOMPARE(model.data(model.index(file, 1)).toString(), QStringLiteral("3 bytes"));
        QCOMPARE(model.data(model.index(file, 2)).toString(), QStringLiteral("txt"));
        QVERIFY(!model.data(model.index(file, 3)).toString().isEmpty());
        QCOMPARE(model.data(model.index(file, 0), Qt::UserRole).toString(), root.filePath("search/docs"));
        QCOMPARE(model.data(model.index(file, 0), SearchModel::StorageIdRole).toUuid(), volume);
        QVERIFY(!model.data(model.index(file, 0), Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(model.data(model.index(file, 1), Qt::UserRole).value<quint64>(), quint64(3));
        QVERIFY(!model.data(model.index(file, 2), Qt::UserRole).isValid());
        QVERIFY(model.flags(model.index(file, 0)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(file, 1)) & Qt::ItemIsEditable));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Date Modified"));
        QCOMPARE(model.headerData(5, Qt::Horizontal).toInt(), 5);

        // The file goes: its row goes.
        QVERIFY(QFile::remove(root.filePath("search/docs/a-doc.txt")));
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 30000);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("docs"));

        QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        model.clear();
        QCOMPARE(removed.count(), 1);
        model.clear();
        QCOMPARE(removed.count(), 1);
    }

    void renaming()
    {
        QDir root(m_root.path());
        QVERIFY(root.mkpath("rename"));
        QVERIFY(touch(root.filePath("rename/old.txt")));
        QVERIFY(touch(root.filePath("rename/taken.txt")));
        SearchModel model(QUuid::createUuid());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.watchChanges(1);
        insert(model, QJsonObject{{"Name", "old.txt"}, {"RootPath", root.filePath("rename")}, {"Type", "txt"}});
        const QModelIndex index = model.index(0, 0);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QVERIFY(!model.setData(index, "old.txt"));
        QVERIFY(!model.setData(index, "x", Qt::DisplayRole));
        QVERIFY(model.setData(index, "new.txt"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.data(index).toString(), QStringLiteral("new.txt"));
        QVERIFY(QFile::exists(root.filePath("rename/new.txt")));

        // A name that exists already: the message, and the row keeps its name.
        QString text;
        QString title;
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Close, &text, &title));
        QVERIFY(!model.setData(index, "taken.txt"));
        QCOMPARE(answer.answered(), 1);
        QCOMPARE(title, QStringLiteral("Vantix Skovel"));
        QCOMPARE(text, QStringLiteral("<span style = 'font-weight: normal'>File \"new.txt\" can't be renamed.</span>"));
        QCOMPARE(model.data(index).toString(), QStringLiteral("new.txt"));
        QVERIFY(QFile::exists(root.filePath("rename/new.txt")));

        // Cloud results are not renamed.
        SearchModel cloud(QUuid::createUuid());
        cloud.watchChanges(2);
        insert(cloud, cloudRow("/docs/", "a.txt"));
        QVERIFY(!(cloud.flags(cloud.index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(!cloud.setData(cloud.index(0, 0), "b.txt"));
    }

    void cloudDeletions_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"/docs/a.txt", "/docs/ab", "/docs/ab/x.txt", "/docs/a", "/docs/a/y.txt", "/docs/a/b/z.txt"};
        QTest::newRow("an S3 object") << "/docs/a.txt" << QStringList(all.mid(1));
        QTest::newRow("an Azure object") << "docs/ab/x.txt"
                                         << QStringList{"/docs/a.txt", "/docs/ab", "/docs/a", "/docs/a/y.txt",
                                                        "/docs/a/b/z.txt"};
        QTest::newRow("a folder, by components") << "bucket/docs/a/"
                                                 << QStringList{"/docs/a.txt", "/docs/ab", "/docs/ab/x.txt"};
        QTest::newRow("a file named like a folder's start") << "/docs/a" << all;
        QTest::newRow("another container's folder") << "other/docs/ab/" << all;
    }

    void cloudDeletions()
    {
        QFETCH(QString, deleted);
        QFETCH(QStringList, left);
        SearchModel model(QUuid::createUuid());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.watchChanges(2);
        model.setConfig(QVariantMap{{"ContainerName", "bucket"}});
        insert(model, cloudRow("/docs/", "a.txt"));
        insert(model, cloudRow("/docs/", "ab", true));
        insert(model, cloudRow("/docs/ab/", "x.txt"));
        insert(model, cloudRow("/docs/", "a", true));
        insert(model, cloudRow("/docs/a/", "y.txt"));
        insert(model, cloudRow("/docs/a/b/", "z.txt"));
        model.onFileChanged(deleted);
        QCOMPARE(paths(model), left);
        QCOMPARE(model.data(model.index(0, 0), SearchModel::ConfigRole).toJsonObject().value("ContainerName").toString(),
                 QStringLiteral("bucket"));
    }

    // A cloud search follows the notifier's deletions; a local one does not.
    void deletionNotices()
    {
        DeletionNotifier notifier;
        SearchModel::setDeletionNotifier(&notifier);
        const auto reset = qScopeGuard([] { SearchModel::setDeletionNotifier(nullptr); });
        SearchModel model(QUuid::createUuid());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.watchChanges(2);
        model.setConfig(QVariantMap{{"ContainerName", "bucket"}});
        insert(model, cloudRow("/docs/", "a.txt"));
        insert(model, cloudRow("/docs/", "ab", true));
        insert(model, cloudRow("/docs/ab/", "x.txt"));
        insert(model, cloudRow("/other/", "b.txt"));
        emit notifier.fileDeleted(QStringLiteral("/docs/a.txt"));
        QCOMPARE(paths(model), (QStringList{"/docs/ab", "/docs/ab/x.txt", "/other/b.txt"}));
        emit notifier.folderDeleted(QStringLiteral("bucket/docs/ab/"));
        QCOMPARE(paths(model), QStringList{"/other/b.txt"});
        // Watching changes twice does not make a notice count twice, and local watching ends it.
        model.watchChanges(2);
        model.watchChanges(1);
        emit notifier.fileDeleted(QStringLiteral("/other/b.txt"));
        QCOMPARE(paths(model), QStringList{"/other/b.txt"});
    }

    // A repeated search stops and waits for the running one: two searches never run at
    // once, and the model can go while a search still runs.
    void oneSearchAtATime()
    {
        const auto pages = std::make_shared<HeldPages>();
        const auto unblock = qScopeGuard([pages]() { pages->release.release(100); });
        FakeConnection::script().listing = [pages](const QString&, const QString&, QString& marker) {
            const int now = ++pages->running;
            pages->most = std::max(pages->most.load(), now);
            pages->entered.release();
            pages->release.acquire();
            --pages->running;
            marker.clear();
            return QJsonDocument(QJsonArray{QJsonObject{{"Name", "/f.txt"}, {"Size", 1}}});
        };
        QVariantMap config = FakeConnection::config();
        config.insert("ContainerName", "bucket");
        // Answers the last page once the model is being closed.
        const auto closing = std::make_shared<QSemaphore>();
        std::thread last([closing, pages]() {
            closing->acquire();
            pages->release.release();
        });
        std::atomic<bool> closed{false};
        const auto joinLast = qScopeGuard([&]() {
            if (!closed.exchange(true))
                closing->release();
            last.join();
        });
        {
            SearchModel model(QUuid::createUuid());
            // Released before the model goes, however this block ends.
            const auto closeFirst = qScopeGuard([&]() {
                if (!closed.exchange(true))
                    closing->release();
            });
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            model.watchChanges(2);
            model.setConfig(config);
            model.setRootDir("bucket/");
            model.setSearchData("");
            model.startSearch();
            QTRY_VERIFY_WITH_TIMEOUT(pages->entered.available() > 0, 30000);
            pages->entered.acquire();
            // The page in flight answers while the second start waits for the first.
            std::thread answer([pages]() { pages->release.release(); });
            const auto joinAnswer = qScopeGuard([&answer]() { answer.join(); });
            model.startSearch();
            QTRY_VERIFY_WITH_TIMEOUT(pages->entered.available() > 0, 30000);
            pages->entered.acquire();
            QCOMPARE(pages->most.load(), 1);
            // Destroyed while the second search waits for its page.
            QVERIFY(model.isSearching());
        }
        QCOMPARE(FakeConnection::script().listingCalls.load(), 2);
        QCOMPARE(pages->most.load(), 1);
    }

    void theSearchFieldStopsEveryModel()
    {
        const auto pages = std::make_shared<HeldPages>();
        const auto unblock = qScopeGuard([pages]() { pages->release.release(100); });
        FakeConnection::script().listing = [pages](const QString&, const QString&, QString& marker) {
            pages->entered.release();
            pages->release.acquire();
            marker = QStringLiteral("more");
            QJsonArray page;
            for (int i = 0; i < 10; ++i)
                page.append(QJsonObject{{"Name", QStringLiteral("/f%1.txt").arg(i)}, {"Size", 1}});
            return QJsonDocument(page);
        };
        QVariantMap config = FakeConnection::config();
        config.insert("ContainerName", "bucket");
        SearchModel model(QUuid::createUuid());
        model.watchChanges(2);
        model.setConfig(config);
        model.setRootDir("bucket/");
        model.startSearch();
        QTRY_VERIFY_WITH_TIMEOUT(pages->entered.available() > 0, 30000);
        pages->entered.acquire();
        // The page in flight answers while the stop waits for the search. The answer may
        // reach the search before its stop does, and then the next page is asked: every
        // page is answered until the stop has returned, so none is left waiting for ever.
        struct Answers
        {
            std::atomic<bool> stopped{false};
            std::atomic<int> answered{0};
        };
        const auto answers = std::make_shared<Answers>();
        std::thread answer([pages, answers]() {
            for (;;) {
                ++answers->answered;
                pages->release.release();
                pages->entered.acquire();
                if (answers->stopped.load())
                    return;
            }
        });
        emit SearchControl::instance()->searchStopped();
        answers->stopped = true;
        pages->entered.release();
        answer.join();
        QVERIFY(!model.isSearching());
        // The search, which would page for ever, ended with the page in flight when the stop
        // reached it: every page it asked for was answered and none is asked any more.
        const int asked = FakeConnection::script().listingCalls.load();
        QVERIFY(asked >= 1);
        QCOMPARE(answers->answered.load(), asked);
        QCOMPARE(pages->entered.available(), 0);
    }

private:
    QTemporaryDir m_root;
};

SKOVEL_TEST_MAIN(TestSearchModel)

#include "tst_searchmodel.moc"
