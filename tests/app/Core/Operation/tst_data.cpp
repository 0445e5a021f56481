// The request record and the manager's fill step: the direction from the two sides'
// kinds, global ids and queue rows for the selection, the fields read from a local, an
// account and a search results pane, and requests that no routine takes, which finish
// their rows and do nothing else.

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Models/queueitem.h"

#include "fakepanes.h"
#include "skoveltest.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
using SkovelTest::FakeCloudModel;
using SkovelTest::FakeLocalModel;
using SkovelTest::FakePaneControl;
using SkovelTest::FakeSearchModel;

class FakePane : public QObject
{
    Q_OBJECT

public:
    // A list rather than the last path, so that a folder selected twice does not compare equal to
    // a list of one.
    QStringList selected;

signals:
    void meActive();
    void isNavigation(bool enabled, int direction);
    void onNavigation(int direction);

public slots:
    void updateView() {}
    void onSelectRow(QString path, int) { selected.append(path); }
    void createUrlsEanbled(bool) {}
};

// The manager and the queue are singletons shared by all tests here. Several tests count the
// queue's rows exactly, so each one that adds rows must see them gone before it ends.
class DataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_control.reset(new FakePaneControl(&m_left, &m_right));
        QVERIFY(OperationManager::instance());
    }

    // quit() only asks the manager's thread to leave its event loop; wait() blocks until it has,
    // because a QThread must not be destroyed while it is running.
    void cleanupTestCase()
    {
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
    }

    // Side kinds are 1 for a local volume, 2 for a storage account and 0 for neither. A 0 on
    // either side gives direction 4, which also covers a record where nothing was set.
    void direction_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("direction");
        QTest::newRow("local to account") << 1 << 2 << 0;
        QTest::newRow("account to local") << 2 << 1 << 1;
        QTest::newRow("local to local") << 1 << 1 << 2;
        QTest::newRow("account to account") << 2 << 2 << 3;
        QTest::newRow("to search results") << 1 << 0 << 4;
        QTest::newRow("nothing set") << 0 << 0 << 4;
    }

    void direction()
    {
        QFETCH(int, source);
        QFETCH(int, target);
        QFETCH(int, direction);
        QCOMPARE(Data::directionOf(source, target), direction);
    }

    // Checks that assignIds() adds one queue row for each selected item and that globalId() leads
    // from a path back to its row.
    void assignIds()
    {
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/f.bin");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("12345");
        out.close();

        QueueOperationManager* queue = QueueOperationManager::instance();
        // A record without items must leave the queue untouched. This also relies on the queue
        // being empty when the test starts.
        Data empty;
        empty.assignIds();
        QVERIFY(queue->items().isEmpty());

        Data local;
        local.setSourceType(Data::LocalVolume);
        local.setTargetType(Data::StorageAccount);
        // The same path twice still makes two rows with different ids. Looking the path up then
        // yields the id of the second row, as the later one replaces the earlier.
        local.setItems({{5, file}, {5, file}});
        local.assignIds();
        QCOMPARE(queue->items().size(), 2);
        QCOMPARE(local.globalId(file), queue->items().at(1)->globalId());
        QVERIFY(queue->items().at(0)->globalId() != queue->items().at(1)->globalId());
        // The flag is set on the row from local to account, and clear on the row from account to
        // local further down.
        QCOMPARE(queue->items().at(0)->isMove(), true);
        // A path that was not in the selection yields a null id instead of a new one.
        QVERIFY(local.globalId(QStringLiteral("/never")).isNull());

        // A cloud item's row starts at 0 bytes whatever the selection says.
        Data cloud;
        cloud.setSourceType(Data::StorageAccount);
        cloud.setTargetType(Data::LocalVolume);
        cloud.setItems({{777, QStringLiteral("bucket/f.bin")}});
        cloud.assignIds();
        auto* row = queue->findItem(cloud.globalId(QStringLiteral("bucket/f.bin")));
        QVERIFY(row);
        QVERIFY(!row->isMove());
        QCOMPARE(row->kind(), 2);
        // The rows sit in the shared queue and would outlive both records, so they are finished
        // here; requestsNoRoutineTakes() later expects to find exactly its own two.
        for (auto* item : queue->items())
            queue->finishItem(item->globalId());
        QVERIFY(queue->items().isEmpty());
    }

    // The source is whatever the active pane shows, and the target is the pane opposite. The last
    // two rows show the same cloud results model on either side: as a source it counts as an
    // account (2), as a target it counts as nothing (0), which makes the direction 4.
    void fillData_data()
    {
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("sourceKind");
        QTest::addColumn<QString>("targetKind");
        QTest::addColumn<int>("sourceType");
        QTest::addColumn<int>("targetType");
        QTest::addColumn<int>("direction");
        QTest::newRow("local to account, left active") << 0 << "local" << "cloud" << 1 << 2 << 0;
        QTest::newRow("account to local, right active") << 1 << "cloud" << "local" << 2 << 1 << 1;
        QTest::newRow("cloud search results to local") << 0 << "search" << "local" << 2 << 1 << 1;
        QTest::newRow("local to search results") << 1 << "local" << "search" << 1 << 0 << 4;
    }

    // Shows the two models, lets the manager fill an empty record from them, and compares each
    // field with the model it should have come from.
    void fillData()
    {
        QFETCH(int, active);
        QFETCH(QString, sourceKind);
        QFETCH(QString, targetKind);
        QFETCH(int, sourceType);
        QFETCH(int, targetType);
        QFETCH(int, direction);

        FakeLocalModel local(QStringLiteral("/home/u"), QUuid::createUuid());
        local.selection = {{3, QStringLiteral("/home/u/a")}};
        FakeCloudModel cloud(QStringLiteral("bucket/dir"), {{"CloudType", "AmazonS3"}}, QUuid::createUuid());
        cloud.selection = {{4, QStringLiteral("bucket/dir/b")}};
        cloud.knownNames = QStringList{QStringLiteral("bucket/dir/b")};
        FakeSearchModel search(2, QStringLiteral("bucket/"), QStringLiteral("b"));
        search.configuration = {{"CloudType", "AmazonS3"}};
        search.selection = {{5, QStringLiteral("bucket/x/b")}};
        // The casts give the branches one common pointer type, without which the conditional
        // expression would not compile.
        auto modelOf = [&](const QString& kind) -> QAbstractItemModel* {
            return kind == QLatin1String("local") ? static_cast<QAbstractItemModel*>(&local)
                   : kind == QLatin1String("cloud") ? static_cast<QAbstractItemModel*>(&cloud)
                                                    : static_cast<QAbstractItemModel*>(&search);
        };
        m_control->active = active;
        // The active index decides the side, so with active 1 the source is shown on the right and
        // the target on the left.
        m_control->show(active, modelOf(sourceKind));
        m_control->show(1 - active, modelOf(targetKind));

        Data data;
        OperationManager::instance()->fillData(&data);
        QCOMPARE(data.sourceType(), sourceType);
        QCOMPARE(data.targetType(), targetType);
        QCOMPARE(data.direction(), direction);
        if (sourceKind == QLatin1String("local")) {
            QCOMPARE(data.items(), local.selection);
            QCOMPARE(data.sourcePath(), QStringLiteral("/home/u"));
            QCOMPARE(data.sourceId(), local.volume);
        } else if (sourceKind == QLatin1String("cloud")) {
            QCOMPARE(data.items(), cloud.selection);
            QCOMPARE(data.sourcePath(), QStringLiteral("bucket/dir"));
            QCOMPARE(data.sourceSettings(), cloud.configuration);
            QCOMPARE(data.sourceKnownNames(), cloud.knownNames);
        } else {
            QCOMPARE(data.items(), search.selection);
            // Search results have no folder of their own, so the path stays empty and the items
            // bring their full paths along.
            QVERIFY(data.sourcePath().isEmpty());
            QCOMPARE(data.sourceId(), search.id);
            QCOMPARE(data.sourceSettings(), search.configuration);
        }
        if (targetKind == QLatin1String("cloud")) {
            QCOMPARE(data.targetPath(), QStringLiteral("bucket/dir"));
            QCOMPARE(data.targetKnownNames(), cloud.knownNames);
            QCOMPARE(data.targetId(), cloud.account);
        } else if (targetKind == QLatin1String("local")) {
            QCOMPARE(data.targetPath(), QStringLiteral("/home/u"));
            QCOMPARE(data.targetId(), local.volume);
        } else {
            QVERIFY(data.targetPath().isEmpty());
        }

        // Only the active pane selects a folder the manager made.
        m_left.selected.clear();
        // The panes live as long as the test object, so paths selected in an earlier row have to
        // go first.
        m_right.selected.clear();
        emit OperationManager::instance()->createdFolder(QStringLiteral("/made"), 1);
        // Delivery may take a turn of the event loop. The other pane is checked only after the
        // active one has received the path, when a wrongly addressed call has had its chance to
        // show.
        QTRY_COMPARE_WITH_TIMEOUT((active == 0 ? m_left : m_right).selected, QStringList{"/made"}, 60000);
        QVERIFY((active == 0 ? m_right : m_left).selected.isEmpty());
        // The models are local variables, so the panes must drop them before the function returns.
        m_control->show(0, nullptr);
        m_control->show(1, nullptr);
    }

    // Relies on both panes being empty, as fillData() leaves them. Direction 0 is also the value
    // for local to account, so the source type is checked as well; and since two unset sides would
    // compute to 4, the 0 shows that the direction was not worked out at all.
    void fillWithoutTablesChangesNothing()
    {
        Data data;
        OperationManager::instance()->fillData(&data);
        QCOMPARE(data.direction(), 0);
        QCOMPARE(data.sourceType(), 0);
    }

    void existsWithoutAsking()
    {
        // Known names and folder keys are answered without a listing; an unknown storage
        // kind is skipped without a question.
        Data data;
        // The record gets no account settings, so the answers below can rest only on the key and
        // this list.
        data.setTargetKnownNames({QStringLiteral("bucket/known.txt")});
        OperationManager* manager = OperationManager::instance();
        QVERIFY(manager->cloudObjectExists(QStringLiteral("bucket/known.txt"), &data));
        // The trailing slash marks a folder key, which is reported as not existing.
        QVERIFY(!manager->cloudObjectExists(QStringLiteral("bucket/folder/"), &data));
        QSignalSpy questions(manager, &OperationManager::warningWindow);
        // Kind 7 is neither a local volume nor an account, so the answer is to skip everything.
        // The missing local entry after it gives Replace, because there is nothing to overwrite.
        QCOMPARE(manager->askOverwrite(QStringLiteral("/tmp"), 7, &data), int(OperationManager::SkipAll));
        QCOMPARE(manager->askOverwrite(QStringLiteral("/no/such/entry"), Data::LocalVolume, &data),
                 int(OperationManager::Replace));
        QCOMPARE(questions.size(), 0);
    }

    // The first two rows fail on their direction, 3 for a copy and 4 for a move. The last has the
    // valid direction 2, local to local, so only its type 7 keeps it from running.
    void requestsNoRoutineTakes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("target");
        QTest::newRow("copy between two accounts") << 0 << 2 << 2;
        QTest::newRow("move to search results") << 1 << 1 << 0;
        QTest::newRow("unknown type") << 7 << 1 << 1;
    }

    void requestsNoRoutineTakes()
    {
        QFETCH(int, type);
        QFETCH(int, source);
        QFETCH(int, target);
        // Allocated on the heap because execOperation() takes the record over; the test never
        // deletes it.
        auto* data = new Data;
        data->setSourceType(source);
        data->setTargetType(target);
        // Set by hand, since these requests do not pass through fillData().
        data->setDirection(Data::directionOf(source, target));
        data->setItems({{1, QStringLiteral("bucket/a")}, {1, QStringLiteral("bucket/b")}});
        data->assignIds();
        // Turns null when the record is deleted, which lets the test observe the deletion without
        // touching freed memory.
        QPointer<Data> watched = data;
        QueueOperationManager* queue = QueueOperationManager::instance();
        QCOMPARE(queue->items().size(), 2);
        OperationManager* manager = OperationManager::instance();
        // Queued, so that the operation runs in the thread the manager belongs to and not inside
        // this call. The lambda captures the pointers by value, as it may run after this statement
        // has returned.
        QMetaObject::invokeMethod(
            manager, [manager, type, data] { manager->execOperation(type, data); }, Qt::QueuedConnection);
        // First the rows have to leave the queue, then the record has to be deleted; both happen
        // at a time the test does not control, hence the waits.
        QTRY_VERIFY_WITH_TIMEOUT(queue->items().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(watched.isNull(), 30000);
        // A request that was turned down must not leave rows counted as ready.
        QCOMPARE(queue->readyCount(), 0);
    }

private:
    // As the control is given the addresses of both panes, they are declared first and thus
    // destroyed after it.
    FakePane m_left;
    FakePane m_right;
    std::unique_ptr<FakePaneControl> m_control;
};

SKOVEL_TEST_MAIN(DataTest)
#include "tst_data.moc"
