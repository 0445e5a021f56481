// test-peers: swift
//
// Cloud deletes through the real engine: single objects and folder markers on Swift's
// s3api and on the local-folder connection, a missing object (code 13), the record-less
// move step, and whole requests through the operation manager: folders, search results
// without the container, neighbours outside the selected prefix kept, a folder of
// several listing pages expanded whole, and one failing object reported in its own
// record while the others go.

#include "Core/Operation/clouddeleteoperation.h"
#include "Core/Operation/cloudselectionlisting.h"
#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Exception/exception.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "S3/cloudamazons3like.h"

#include "peers.h"
#include "progresswait.h"
#include "skoveltest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::EventManager;
using NRQ::Skovel::Core::Operation::CloudDeleteOperation;
using NRQ::Skovel::Core::Operation::CloudSelectionListing;
using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;
namespace Config = NRQ::Cloud::Config;
namespace TypeName = NRQ::Cloud::TypeName;

namespace {

const QString LocalContainer = QStringLiteral("local");
const QString ContainerNameKey = QStringLiteral("ContainerName");

// The two flags are independent: started is what startOperation returned, finished is set by the
// signal. A refused request ends with started false, finished true and one record.
struct Outcome
{
    bool started = false;
    bool finished = false;
    QList<QJsonObject> records;
    QStringList deleted;
};

// Runs one delete operation as the start loop would and collects what it sends.
Outcome runDelete(const QVariantMap& settings, const QJsonObject& entry, bool move = false)
{
    // The slots' own: an operation that outlives the wait reaches nothing of this frame.
    const auto outcome = std::make_shared<Outcome>();
    // Nothing here deletes the operation. The wait below ends when the object is gone, so
    // runDelete relies on it destroying itself once it is done.
    auto* operation = new CloudDeleteOperation(settings, QUuid::createUuid(), entry);
    operation->setMove(move);
    QPointer<CloudDeleteOperation> guard(operation);
    // The slots are tied to this object, so they run in the test's thread and are disconnected
    // when the function returns, even if the operation is still alive.
    QObject context;
    QObject::connect(operation, &CloudDeleteOperation::sendEvent, &context,
                     [outcome](const QJsonObject& record) { outcome->records.append(record); });
    QObject::connect(operation, &CloudDeleteOperation::fileDeleted, &context,
                     [outcome](const QString& name) { outcome->deleted.append(name); });
    QObject::connect(operation, &CloudDeleteOperation::finished, &context, [outcome] { outcome->finished = true; });
    // Every slot is connected before this call, because a refused start may send its record and
    // its finish from inside it.
    outcome->started = operation->startOperation();
    // Waiting for destruction rather than for the finished signal leaves room for signals sent
    // late in the operation's life. After 120 seconds the wait gives up and the caller gets a copy
    // of whatever has arrived, so a hung operation shows up as a failed check on finished.
    QTest::qWaitFor([&guard] { return guard.isNull(); }, 120000);
    return *outcome;
}

// Hands a selection to the manager as the delete of a storage account and returns the ids in the
// order of the selected paths. It returns before any work has begun, so a caller has to wait for
// the journal or the queue.
QList<QUuid> submit(const QVariantMap& settings, const QStringList& selected)
{
    auto* data = new Data;
    data->setSourceType(Data::StorageAccount);
    data->setDirection(Data::None);
    data->setSourceSettings(settings);
    // Each pair is a size and a path. The size is 0 for files and folders alike, so the cases also
    // show that a delete does not depend on a known size.
    QList<QPair<quint64, QString>> items;
    for (const QString& path : selected)
        items.append(qMakePair(quint64(0), path));
    data->setItems(items);
    // Ids are given out after the items are set and read back by path before the data is handed
    // over. Once the call below is posted, this function does not touch data again.
    data->assignIds();
    QList<QUuid> ids;
    for (const QString& path : selected)
        ids.append(data->globalId(path));
    OperationManager* manager = OperationManager::instance();
    // The manager is the context object, so the lambda runs in the manager's thread when its event
    // loop gets to it, not in the test's thread.
    QMetaObject::invokeMethod(
        manager, [manager, data] { manager->execOperation(NRQ::Skovel::Core::Operation::Delete, data); },
        Qt::QueuedConnection);
    return ids;
}

// Records of ended operations wait in the manager for a batched journal write: the manager's
// thread takes every record posted before this call, then writes them.
void settleJournal()
{
    // A blocking queued call deadlocks when made from the receiver's own thread, so this may only
    // be called from outside the manager's thread. A failed QVERIFY here marks the test as failed
    // but returns from this helper only; the caller goes on.
    QVERIFY(QMetaObject::invokeMethod(OperationManager::instance(), "flushEvents", Qt::BlockingQueuedConnection));
}

// Waits until the queue is empty and the journal holds at least count records, then demands
// exactly count. With 6 expected, a seventh record gives false and a warning. An empty queue with
// too few records is not an end, since a posted request may not have reached the queue yet.
bool waitForRecords(int count)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 120000) {
        // The queue is read before the flush and the journal after it. In the other order, an
        // operation ending in between could look finished while its record was still held back.
        const bool idle = QueueOperationManager::instance()->items().isEmpty();
        if (idle)
            settleJournal();
        const int size = EventManager::instance().load().size();
        if (idle && size >= count) {
            // A surplus fails at once, because further waiting cannot take records away.
            if (size != count)
                qWarning() << "records:" << size << "expected:" << count;
            return size == count;
        }
        QTest::qWait(20);
    }
    qWarning() << "records:" << EventManager::instance().load().size() << "expected:" << count;
    return false;
}

// Indexes the journal by record path. Two records with one path collapse into the later one, so
// the map can be smaller than the journal. Its keys come out sorted, which the comparisons with
// literal lists rely on.
QMap<QString, QJsonObject> journal()
{
    QMap<QString, QJsonObject> records;
    for (const QJsonValue& value : EventManager::instance().load())
        records.insert(value.toObject().value(EventRecord::Path).toString(), value.toObject());
    return records;
}

// Creates missing parent folders and replaces an existing file. The result of mkpath needs no
// check of its own, since the open fails without the parent. A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Lists folders and hidden entries as well as files, as sorted paths relative to root. An emptied
// folder that was left behind therefore still shows up in a comparison.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

// The bucket and the temporary folder last for the whole run. Local cases get a fresh subfolder
// each, but S3 cases share one bucket, so objects kept by an earlier case are still there in a
// later one. Qt Test runs the slots in the order of their declaration.
class CloudDeleteOperationTest : public QObject
{
    Q_OBJECT

private:
    // Filled in initTestCase. account() reads the endpoint and keys from it, so neither account()
    // nor direct() is usable before that.
    NrqTestPeers::S3Peer m_s3;
    QString m_bucket;
    QTemporaryDir m_folder;
    // Changed by init for each run of a case. localAccount() reads it when called, so settings
    // must be built inside the case and not kept from an earlier one.
    QString m_local;
    int m_case = 0;

    // The container name is part of the settings, which lets a selected path without a container,
    // such as "found/x.txt", still be placed in the right bucket.
    QVariantMap account() const
    {
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QStringLiteral("{3f2a9c1e-7b4d-4e8a-9c6f-1d2e3f4a5b6d}")},
                {QStringLiteral("Name"), QStringLiteral("swift s3api")},
                {Config::Endpoint, QStringLiteral("http://") + m_s3.endpoint + QLatin1Char('/')},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, m_s3.accessKey},
                {Config::S3::SecretKey, m_s3.secretKey},
                {Config::S3::Region, m_s3.region},
                {Config::S3::Signature, Config::S3::SignatureV4},
                {ContainerNameKey, m_bucket}};
    }

    QVariantMap localAccount() const
    {
        return {{Config::CloudType, TypeName::FileSystem},
                {Config::CloudId, QStringLiteral("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a12}")},
                {QStringLiteral("Name"), QStringLiteral("folder")},
                {QStringLiteral("Path"), m_local},
                {ContainerNameKey, LocalContainer}};
    }

    // A new connection for each call, owned by the caller. It bypasses the operations and the
    // manager, so objects are set up and inspected independently of the code being tested.
    std::unique_ptr<NRQ::Cloud::Api::IConnection> direct() const
    {
        return std::unique_ptr<NRQ::Cloud::Api::IConnection>(NRQ::Cloud::Api::CloudFactory::create(account()));
    }

    // A key ending in a slash with empty bytes makes a folder marker. The check inside ends only
    // this helper, not the calling case.
    void put(const QString& key, const QByteArray& bytes = "x")
    {
        auto connection = direct();
        QVERIFY(connection);
        connection->upload(m_bucket, key, {}, bytes, QUuid());
    }

    // Reads a single page and does not follow the marker, which suits the few objects these cases
    // leave. The leading slash is stripped, so expected names are written without it.
    QStringList listed(const QString& prefix)
    {
        auto connection = direct();
        QString marker;
        QStringList names;
        for (const QJsonValue& entry : connection->listing(m_bucket, prefix, marker, QString(), 1000).array())
            names << entry.toObject().value(QStringLiteral("Name")).toString().remove(QRegularExpression("^/"));
        names.sort();
        return names;
    }

private slots:
    // A failure here makes Qt Test skip the cases. The peer has to be stored first, because
    // direct() builds its settings from it, and the bucket has to exist before the first upload.
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        m_s3 = peer;
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-deletes"));
        auto connection = direct();
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
        NRQ::Cloud::Utility::ProgressReporter reporter;
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        // One progress record has to make the whole trip before the first case starts. If it does
        // not arrive, the run stops here rather than in the middle of a delete.
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               true));
    }

    void init()
    {
        // Records a former case's operations still hold must not land in this case's journal.
        QTRY_VERIFY_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty(), 60000);
        settleJournal();
        // Clearing comes after the flush; the other way round, held records would be written into
        // the history just emptied and spoil the exact counts in waitForRecords.
        QVERIFY(EventManager::instance().clearHistory());
        QVERIFY(m_folder.isValid());
        // Qt Test calls init for every data row too, so each row gets its own folder: the first is
        // case1, the next case2.
        m_local = m_folder.path() + QStringLiteral("/case%1").arg(++m_case);
        QVERIFY(QDir().mkpath(m_local));
    }

    void cleanupTestCase()
    {
        // The manager's thread is stopped and waited for first, so that no operation is still
        // working on the bucket while it is being emptied.
        OperationManager::threadInstance()->quit();
        OperationManager::threadInstance()->wait();
        auto connection = direct();
        if (!connection)
            return;
        try {
            QString marker;
            // A bucket has to be empty before it can be removed. Each page is deleted, then the
            // marker set by the listing leads to the next one, until it comes back empty.
            do {
                const QJsonArray page = connection->listing(m_bucket, QString(), marker, QString(), 1000).array();
                for (const QJsonValue& entry : page)
                    connection->delete_(m_bucket, entry.toObject());
            } while (!marker.isEmpty());
            dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).removeContainers(m_bucket);
        } catch (const NRQ::Exception::Base& error) {
            // Only a warning: a bucket that could not be removed says nothing about the deletes
            // under test.
            qWarning() << "clean-up failed:" << error.message();
        }
    }

    void deletesAnObjectOrAFolderMarker_data()
    {
        QTest::addColumn<QString>("name");
        // A space, a plus, a percent sign and a non-ASCII letter all need encoding in a request
        // path. A key encoded wrongly or twice would name a different object and leave this one in
        // the listing.
        QTest::newRow("object") << "/single/a b+c%ä.txt";
        QTest::newRow("folder marker") << "/single/folder/";
    }

    // The trailing slash decides the row: "/single/folder/" is uploaded empty, sent with size 0
    // and isFolder true, and must give IsFile false. The file row uploads the four bytes of
    // "gone", matching its size of 4.
    void deletesAnObjectOrAFolderMarker()
    {
        QFETCH(QString, name);
        const bool folder = name.endsWith(QLatin1Char('/'));
        put(name, folder ? QByteArray() : QByteArray("gone"));
        put(QStringLiteral("/single/kept.txt"));
        const Outcome outcome =
            runDelete(account(), QJsonObject{{"Name", name}, {"Size", folder ? 0 : 4}, {"isFolder", folder}});
        QVERIFY(outcome.started);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.deleted, QStringList{name});
        QCOMPARE(outcome.records.size(), 1);
        const QJsonObject record = outcome.records.first();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        // The key keeps its leading slash, so the container and the key join without a separator.
        QCOMPARE(record.value(EventRecord::Path).toString(), m_bucket + name);
        QCOMPARE(record.value(EventRecord::Type).toString(), QString(EventRecord::TypeDelete));
        QCOMPARE(record.value(EventRecord::IsFile).toBool(), !folder);
        QCOMPARE(record.value(EventRecord::StorageName).toString(), QStringLiteral("swift s3api"));
        QCOMPARE(listed(QStringLiteral("single/")), QStringList{"single/kept.txt"});
    }

    // The file was never written to this case's folder. The failure must come as one error record
    // and a finish, with no fileDeleted signal.
    void missingObjectIsCode13()
    {
        const Outcome outcome = runDelete(localAccount(), QJsonObject{{"Name", "/nothing.txt"}, {"Size", 3}});
        QVERIFY(outcome.finished);
        QVERIFY(outcome.deleted.isEmpty());
        QCOMPARE(outcome.records.size(), 1);
        const QJsonObject record = outcome.records.first();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Code).toInt(), 13);
        QCOMPARE(record.value(EventRecord::Message).toString(), QStringLiteral("The specified file does not exist"));
        QCOMPARE(record.value(EventRecord::Path).toString(), LocalContainer + QStringLiteral("/nothing.txt"));
    }

    void moveStepSendsNoRecord_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("deleted") << true;
        QTest::newRow("failed") << false;
    }

    // In a move, neither a success nor a failure sends a record. Only the fileDeleted signal tells
    // them apart: one when the file was there, none when it was missing.
    void moveStepSendsNoRecord()
    {
        QFETCH(bool, present);
        if (present)
            QVERIFY(writeFile(m_local + QStringLiteral("/moved.txt"), "m"));
        const Outcome outcome = runDelete(localAccount(), QJsonObject{{"Name", "/moved.txt"}}, true);
        QVERIFY(outcome.finished);
        QVERIFY(outcome.records.isEmpty());
        QCOMPARE(outcome.deleted.size(), present ? 1 : 0);
        QVERIFY(!QFileInfo::exists(m_local + QStringLiteral("/moved.txt")));
    }

    // The entry has a size but no name. The start returns false, yet the finish and an error
    // record are still sent, so whoever waits for the operation is not left waiting.
    void refusedRequestIsAnError()
    {
        const Outcome outcome = runDelete(localAccount(), QJsonObject{{"Size", 1}});
        QVERIFY(!outcome.started);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.records.size(), 1);
        QCOMPARE(outcome.records.first().value(EventRecord::Message).toString(),
                 QStringLiteral("Delete operation is empty"));
    }

    // A folder, search results without the container, and a selected file next to
    // names that only share its prefix.
    void requestsThroughTheManager()
    {
        // Ten objects, of which six go. "/tree.txt" and "/treeX/keep.txt" begin like the folder
        // but lie outside "/tree/"; "/found/x.txt.bak" and "/one.txt2" would fall to a delete that
        // matched file names by prefix.
        for (const QString key : {"/tree/a.txt", "/tree/b.txt", "/tree/sub/", "/tree/sub/c.txt", "/tree.txt",
                                   "/treeX/keep.txt", "/found/x.txt", "/found/x.txt.bak", "/one.txt", "/one.txt2"})
            put(key);
        OperationManager* manager = OperationManager::instance();
        // The spies exist before the request is posted, since signals sent earlier would be lost
        // to them.
        QSignalSpy folders(manager, &OperationManager::folderDeleted);
        QSignalSpy files(manager, &OperationManager::fileDeleted);
        QSignalSpy completed(manager, &OperationManager::completed);
        submit(account(), {m_bucket + QStringLiteral("/tree/"), QStringLiteral("found/x.txt"),
                           m_bucket + QStringLiteral("/one.txt")});
        // Four records come from the folder, a.txt, b.txt, the marker sub/ and sub/c.txt, and two
        // from the single files.
        QVERIFY(waitForRecords(6));
        const QMap<QString, QJsonObject> records = journal();
        QCOMPARE(records.keys(),
                 (QStringList{m_bucket + "/found/x.txt", m_bucket + "/one.txt", m_bucket + "/tree/a.txt",
                              m_bucket + "/tree/b.txt", m_bucket + "/tree/sub/", m_bucket + "/tree/sub/c.txt"}));
        for (const QJsonObject& record : records)
            QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QStringList left = listed(QString());
        // Left by deletesAnObjectOrAFolderMarker in the shared bucket. When this case is run alone
        // the name is absent and nothing is removed.
        left.removeAll(QStringLiteral("single/kept.txt"));
        QCOMPARE(left, (QStringList{"found/x.txt.bak", "one.txt2", "tree.txt", "treeX/keep.txt"}));
        // The signals may trail the journal, hence the wait. The marker sub/ counts among the six
        // fileDeleted signals, while folderDeleted comes once, for the selected folder and not for
        // sub/.
        QTRY_COMPARE_WITH_TIMEOUT(files.size(), 6, 30000);
        QCOMPARE(folders.size(), 1);
        QCOMPARE(folders.first().first().toString(), m_bucket + QStringLiteral("/tree/"));
        QTRY_VERIFY_WITH_TIMEOUT(completed.size() >= 1, 30000);
    }

    // What a folder item expands to: every page, nothing beside the folder.
    void folderOfSeveralPagesIsListedWhole()
    {
        // Each file holds one byte, so the expected total size equals the number of files. The
        // padded names run from f0000 to f1004.
        for (int i = 0; i < 1005; ++i)
            QVERIFY(writeFile(m_local + QStringLiteral("/many/f%1").arg(i, 4, 10, QLatin1Char('0')), "p"));
        // Both neighbours start with "many" but not with "many/". If they were taken, the count
        // would be 1007.
        QVERIFY(writeFile(m_local + QStringLiteral("/many2/beside.txt"), "b"));
        QVERIFY(writeFile(m_local + QStringLiteral("/many.txt"), "b"));
        CloudSelectionListing listing(localAccount());
        QVERIFY2(listing.list(LocalContainer + QStringLiteral("/many/")), qPrintable(listing.errorMessage()));
        // A set, so that an object listed twice at a page boundary cannot make up for one that was
        // left out.
        QSet<QString> names;
        for (const QJsonValue& object : listing.objects())
            names.insert(CloudSelectionListing::nameOf(object.toObject()));
        QCOMPARE(names.size(), 1005);
        QVERIFY(names.contains(QStringLiteral("many/f0000")));
        QVERIFY(names.contains(QStringLiteral("many/f1004")));
        QCOMPARE(listing.totalSize(), quint64(1005));
    }

    void nestedFolderThroughTheManager()
    {
        for (const QString path : {"/nest/a.txt", "/nest/sub/b.txt", "/nest/sub/deeper/c.txt", "/kept.txt"})
            QVERIFY(writeFile(m_local + path, "n"));
        // No file delete touches this folder, so it disappears only if empty folders are removed
        // as well.
        QVERIFY(QDir().mkpath(m_local + QStringLiteral("/nest/empty")));
        submit(localAccount(), {LocalContainer + QStringLiteral("/nest/")});
        // Both conditions are needed: the queue is also empty before the posted request has
        // started, and the tree may be clean while a row is still open.
        QTRY_VERIFY2_WITH_TIMEOUT(QueueOperationManager::instance()->items().isEmpty()
                                      && treeOf(m_local) == QStringList{"kept.txt"},
                                  qPrintable(QStringLiteral("queue rows %1, left: %2")
                                                 .arg(QueueOperationManager::instance()->items().size())
                                                 .arg(treeOf(m_local).join(QStringLiteral(", ")))),
                                  60000);
        // How many records a folder gives is not this case's concern: every one is a success,
        // and the three files have theirs.
        settleJournal();
        const QMap<QString, QJsonObject> records = journal();
        // The map is keyed by path, so this counts distinct paths, not records.
        QVERIFY2(records.size() >= 3, qPrintable(QStringList(records.keys()).join(QLatin1Char(' '))));
        for (const QJsonObject& record : records) {
            QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                     qPrintable(record.value(EventRecord::Path).toString() + ": "
                                + record.value(EventRecord::Message).toString()));
        }
    }

    // The object that cannot go has its own record; its neighbours go.
    void oneFailureAmongOthers()
    {
        QVERIFY(writeFile(m_local + QStringLiteral("/mixed/a.txt"), "a"));
        QVERIFY(writeFile(m_local + QStringLiteral("/mixed/b.txt"), "b"));
        QVERIFY(writeFile(m_local + QStringLiteral("/mixed/c.txt"), "c"));
        // Listed as a file, b.txt has become a folder with content by the time it is
        // deleted, which a file delete must not take.
        QVERIFY(QFile::remove(m_local + QStringLiteral("/mixed/b.txt")));
        // Creating the parent of "inner" turns b.txt into a folder.
        QVERIFY(writeFile(m_local + QStringLiteral("/mixed/b.txt/inner"), "i"));
        // Run outside the manager, so its record lands in the outcome and not in the journal. That
        // is why the journal is expected to hold only the two records of a.txt and c.txt below.
        const Outcome failed = runDelete(localAccount(), QJsonObject{{"Name", "/mixed/b.txt"}, {"Size", 1}});
        QCOMPARE(failed.records.size(), 1);
        QCOMPARE(failed.records.first().value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(failed.deleted.isEmpty());
        submit(localAccount(), {LocalContainer + QStringLiteral("/mixed/a.txt"),
                                LocalContainer + QStringLiteral("/mixed/c.txt")});
        QVERIFY(waitForRecords(2));
        // Only single files were selected, so the folder "mixed" itself stays, together with the
        // b.txt that could not go.
        QCOMPARE(treeOf(m_local), (QStringList{"mixed", "mixed/b.txt", "mixed/b.txt/inner"}));
    }

    // The same code 13 as in the direct run, but read from the journal: the manager's path must
    // carry the operation's error through unchanged.
    void missingFileItemIsReported()
    {
        submit(localAccount(), {LocalContainer + QStringLiteral("/absent.txt")});
        QVERIFY(waitForRecords(1));
        const QJsonObject record = journal().first();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Code).toInt(), 13);
    }

    void failedListingDeletesNothing()
    {
        QVariantMap settings = account();
        // The setting and the selected path name the same absent bucket, so the listing itself
        // fails. One error record stands for the whole request, and only the presence of a message
        // is checked, not its wording.
        settings.insert(ContainerNameKey, QStringLiteral("nrq-no-such-bucket-0"));
        submit(settings, {QStringLiteral("nrq-no-such-bucket-0/some/")});
        QVERIFY(waitForRecords(1));
        const QJsonObject record = journal().first();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
    }
};

SKOVEL_TEST_MAIN(CloudDeleteOperationTest)
#include "tst_clouddeleteoperation.moc"
