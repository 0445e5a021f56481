// The transfer-queue list and its rows, under QAbstractItemModelTester: rows follow the
// queue's active and interrupted rows, a row's bytes done and total come from the
// progress records that carry its global id, names are taken from local and cloud paths.

#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventmanager.h"
#include "Models/queuemodel.h"

#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Models::QueueItem;
using NRQ::Skovel::Models::QueueModel;

namespace {

// Builds one progress record in the shape the progress source returns. The status is fixed to
// "upload", so the cases here differ only by the name, which carries the row's id, and by the two
// numbers.
QJsonObject record(const QString& name, double size, double count)
{
    return QJsonObject{{"name", name}, {"size", size}, {"count", count}, {"status", "upload"}};
}

} // namespace

class QueueModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each case, because the queue is one instance shared by them. The source is
    // replaced by one that reports nothing and the leftover rows are finished, so that
    // rowsFollowTheQueue() and the others can count rows from an empty queue.
    void cleanup()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        queue->setProgressSource([] { return QJsonArray(); });
        for (auto* item : queue->items())
            queue->finishItem(item->globalId());
    }

    void rowsFollowTheQueue()
    {
        QueueModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy has to exist before load(): the signal for an empty queue is expected during
        // that call, with no event loop turn in between.
        QSignalSpy empty(&model, &QueueModel::empty);
        model.load();
        QCOMPARE(empty.size(), 1);
        QCOMPARE(model.rowCount(), 0);

        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        // The trailing "/" marks a cloud folder. Its name is the last path component without the
        // slash, so "bucket/photos/" gives "photos", and the decoration property is true for this
        // row.
        queue->addItem(QStringLiteral("bucket/photos/"), first, 0, 2, false);
        queue->addItem(QStringLiteral("bucket/photos/a.jpg"), second, 0, 2, false);
        // The wait runs the event loop, since the model may take up the new rows in a later
        // refresh instead of inside addItem().
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 60000);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QStringLiteral("photos"));
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("a.jpg"));
        QCOMPARE(model.data(model.index(0, 0), Qt::DecorationPropertyRole).toBool(), true);
        QCOMPARE(model.data(model.index(0, 0), Qt::UserRole).toUuid(), first);
        // The model answers with the section number itself. The default of QAbstractItemModel
        // would count from one and give 4 here.
        QCOMPARE(model.headerData(3, Qt::Horizontal).toInt(), 3);
        // Row 5 lies past the two rows, so the answer has to be an invalid variant.
        QVERIFY(!model.data(model.index(5, 0)).isValid());

        queue->finishItem(first);
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 60000);
        QCOMPARE(model.data(model.index(0, 0), Qt::UserRole).toUuid(), second);
        // Drops the signal counted during load(), so that the last check can be met only by the
        // queue running empty again.
        empty.clear();
        queue->finishItem(second);
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 0, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(empty.size() >= 1, 60000);
    }

    // A view may still read a row while its removal is being announced. This case reads the names
    // inside rowsAboutToBeRemoved and checks that they are still the right ones, both for a middle
    // row and for the last ones left.
    void removalsAreAnnouncedWhileTheRowsAnswer()
    {
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QList<QUuid> ids{QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
        // The position in the list names the file, giving 0.bin, 1.bin and 2.bin. The rows are
        // queued before the model exists, so load() has to pick them up.
        for (const QUuid& id : ids)
            queue->addItem(QStringLiteral("bucket/%1.bin").arg(ids.indexOf(id)), id, 0, 2, false);
        QueueModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load();
        QCOMPARE(model.rowCount(), 3);

        QStringList announced;
        // Model and test live in one thread, so the lambda runs inside the signal, before the
        // removal is completed. Names read after it would already belong to the rows that moved
        // up.
        connect(&model, &QueueModel::rowsAboutToBeRemoved, this, [&](const QModelIndex&, int first, int last) {
            for (int row = first; row <= last; ++row)
                announced.append(model.data(model.index(row, 0)).toString());
        });
        // The queue lets the row go before the model's next refresh has run.
        queue->finishItem(ids.at(1));
        // Delivers the deferred deletions and no other posted event. A row that disappears here
        // therefore does so without waiting for a queued refresh.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(announced, QStringList{QStringLiteral("1.bin")});
        QCOMPARE(model.rowCount(), 2);
        // With 1.bin gone, 2.bin moves up from row 2 to row 1.
        QCOMPARE(model.data(model.index(1, 0), Qt::UserRole).toUuid(), ids.at(2));

        // The refresh that follows finds the list already in step.
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 2);
        queue->finishItem(ids.at(0));
        queue->finishItem(ids.at(2));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(announced, (QStringList{QStringLiteral("1.bin"), QStringLiteral("0.bin"), QStringLiteral("2.bin")}));
        QCOMPARE(model.rowCount(), 0);
    }

    void localRowNames()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/Documents")));
        // The directory was created above, so the row can be recognised as a folder although its
        // path has no trailing slash.
        QueueItem folder(dir.path() + QStringLiteral("/Documents"), QUuid::createUuid(), 0, 1);
        QCOMPARE(folder.name(), QStringLiteral("Documents"));
        QVERIFY(folder.isFolder());
        // No x.txt is created, so a local path with nothing behind it counts as a file.
        QueueItem file(dir.path() + QStringLiteral("/x.txt"), QUuid::createUuid(), 0, 1);
        QVERIFY(!file.isFolder());
        QCOMPARE(file.name(), QStringLiteral("x.txt"));
    }

    // In each case the records add up to 300 + 500 = 800 bytes. Only the size given to addItem()
    // changes, being none, equal to that sum, or below it.
    void progress_data()
    {
        QTest::addColumn<quint64>("storedSize");
        QTest::addColumn<quint64>("processed");
        QTest::newRow("no size yet") << quint64(0) << quint64(800);
        QTest::newRow("size at least the sum") << quint64(800) << quint64(800);
        // The size given at creation is no reason to drop the bytes the records report.
        QTest::newRow("size below the sum") << quint64(700) << quint64(800);
    }

    void progress()
    {
        QFETCH(quint64, storedSize);
        QFETCH(quint64, processed);
        QueueOperationManager* queue = QueueOperationManager::instance();
        const QUuid row = QUuid::createUuid();
        const QString key = row.toString();
        // Kept by the queue after the case: the source owns what it writes.
        const auto measuredOn = std::make_shared<std::atomic<QThread*>>(nullptr);
        // The two records with the row's own id give 800 bytes done. The third spells the id in
        // upper case, and its 9000 bytes would show up in both the done and the total figures if
        // ids were compared without regard to case.
        queue->setProgressSource([key, measuredOn] {
            measuredOn->store(QThread::currentThread());
            return QJsonArray{record(key + QStringLiteral(" | /a"), 1500, 300),
                              record(key + QStringLiteral(" | /b"), 1500, 500),
                              record(key.toUpper() + QStringLiteral(" | /c"), 9000, 9000)};
        });
        queue->addItem(QStringLiteral("/row"), row, storedSize, 1, false);
        QueueItem* item = queue->findItem(row);
        QVERIFY(item);
        // Not running: nothing counts.
        QCOMPARE(item->processedSize(), quint64(0));
        const QUuid id = QUuid::createUuid();
        // The operation is registered under the row and then set running. From that point the same
        // records that counted as 0 above are expected to count.
        queue->registerOperation(row, id);
        queue->setRunning(row, id);
        QCOMPARE(item->processedSize(), processed);
        // Measured on the caller's own thread.
        QCOMPARE(measuredOn->load(), QThread::currentThread());
        // The total is the item's, which each of its transfers carries; another letter case
        // is another row.
        QCOMPARE(item->size(), quint64(1500));
        queue->removeId(row, id);
    }
};

SKOVEL_TEST_MAIN(QueueModelTest)
#include "tst_queuemodel.moc"
