// test-peers: moto
//
// Local failures of the operations that write, move or remove on the local disk (download,
// local copy and move, local delete, the move of an upload, a new local folder), each cause
// made real: a full small tmpfs, a read-only file system, a file-size limit in a child, a
// folder removed while the work is held in a known state, a folder that is a mount point.
// Each record names the path and carries the system's own words for the cause, and the old
// file stays as it was.

#include "../../../nrqCloud/Operation/countingconnection.h"

#include "Core/Operation/filesystemlisting.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/Operation/simplecopyoperation.h"
#include "Core/Operation/simpledeleteoperation.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "progresswait.h"
#include "scopedmount.h"
#include "skoveltest.h"
#include "uploadtestsupport.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace UploadTest;
using NRQ::Skovel::Core::Operation::FileSystemListing;
using NRQ::Skovel::Core::Operation::RestoreFileOperation;
using NRQ::Skovel::Core::Operation::SimpleCopyOperation;
using NRQ::Skovel::Core::Operation::SimpleDeleteOperation;

namespace {

// Both ids are fixed, so accounts built at different moments, also in the child process, carry the
// same one. They differ from each other, which keeps the bucket's account and the folder account
// of the upload move apart.
const QString MotoId = QStringLiteral("{5d2c8e17-4b3a-4f9e-8c61-7a0b2d3e4f58}");
const QString FolderId = QStringLiteral("{5d2c8e17-4b3a-4f9e-8c61-7a0b2d3e4f59}");
// What the target holds before a step runs. At six bytes it can't be mistaken for the random
// content of 64 KiB or more, so finding it afterwards proves the old file was not replaced.
const QByteArray Former("former");

// Holds the engine's next whole download, once armed, until the test lets it go on; the
// case's cleanup lets it go whatever way the case ended.
class HeldConnection : public NrqTest::CountingConnection
{
public:
    /// The next whole download waits until release().
    static void arm()
    {
        // The flag open must go back to false here: release() leaves it true, and a later hold()
        // would then pass straight through.
        QMutexLocker locker(&gate().mutex);
        gate().armed = true;
        gate().held = false;
        gate().open = false;
    }
    /// Whether a download waits at the hold, within timeoutMs. The caller's events run
    /// meanwhile: a download starts its parts from them, once the storage told its size.
    static bool waitHeld(int timeoutMs)
    {
        // The mutex is taken for each look only and never across the wait, so hold() can get it to
        // set held.
        return QTest::qWaitFor(
            [] {
                QMutexLocker locker(&gate().mutex);
                return gate().held;
            },
            timeoutMs);
    }
    /// Lets a held download go on, and disarms.
    static void release()
    {
        QMutexLocker locker(&gate().mutex);
        // Clearing armed as well covers a case that ended before its download came, since the next
        // case's download would otherwise be stopped. With nobody waiting, the call just leaves
        // the gate open, so cleanup() can make it after every row.
        gate().armed = false;
        gate().open = true;
        gate().changed.wakeAll();
    }
    // Wraps the real connection and passes a null on as null. The engine gets this through
    // setConnectionFactory(), while store() and the bucket's creation call CloudFactory directly
    // and so can't be held.
    static NRQ::Cloud::Api::IConnection* factory(const QVariantMap& config)
    {
        NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
        if (!inner)
            return nullptr;
        auto* connection = new HeldConnection(inner);
        // The qualified name calls the base class's version directly, without virtual dispatch, so
        // no override in the wrapper runs.
        connection->IConnection::setConfig(config);
        return connection;
    }
    using CountingConnection::CountingConnection;

    // The wait comes before the wrapped call, so nothing has been written to the device by the
    // time waitHeld() answers true.
    void download(const QString& c, const QString& path, QIODevice& device, QVariantMap& meta,
                  const QUuid& id) override
    {
        hold();
        CountingConnection::download(c, path, device, meta, id);
    }

private:
    // The test sets armed to ask for a hold, the download sets held to tell that it waits, and
    // open lets it go on. It starts unarmed and open, so downloads pass until arm() is called.
    struct Gate
    {
        QMutex mutex;
        QWaitCondition changed;
        bool armed = false;
        bool held = false;
        bool open = true;
    };
    // One gate serves all connections, because the test never sees the objects that the factory
    // makes for the engine. A local static is built once, even if two threads come first together.
    static Gate& gate()
    {
        static Gate value;
        return value;
    }
    static void hold()
    {
        // Clearing armed at once makes this hold a single download; later ones return early. The
        // loop checks open again after each wake-up, as a condition may wake without cause, and
        // wait() gives up the mutex meanwhile so that release() can get in.
        QMutexLocker locker(&gate().mutex);
        if (!gate().armed)
            return;
        gate().armed = false;
        gate().held = true;
        gate().changed.wakeAll();
        while (!gate().open)
            gate().changed.wait(&gate().mutex);
    }
};

// The text of strerror depends on the platform and locale, so the expected words are made at run
// time instead of being written into the table.
QString words(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Hidden entries count too, so a partial file left under a dot name would show up in the
// comparison.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs one download to its first event and returns that record, or an empty object after 120
// seconds. The spy is attached before the start so that an early event isn't lost. whileRunning is
// called on the caller's thread once the operation has started.
QJsonObject download(const QString& bucket, const QString& key, const QString& destination, qint64 size,
                     const std::function<void()>& whileRunning = {})
{
    auto* operation = new RestoreFileOperation(motoAccount(bucket, MotoId), QUuid::createUuid(), key, destination,
                                               size, QJsonObject{{"Name", key}});
    operation->setGlobalId(QUuid::createUuid());
    QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
    operation->startOperation();
    if (whileRunning)
        whileRunning();
    // The list is looked at before waiting because whileRunning may run the event loop and so have
    // taken in the event already; wait() would then sit out its time for a second one.
    if (events.isEmpty() && !events.wait(120000))
        return QJsonObject();
    return events.first().first().toJsonObject();
}

// A copy (0) or a move (1) of one entry, run to its record.
QJsonObject copy(int type, const QString& source, const QString& target)
{
    auto* operation =
        new SimpleCopyOperation(source, target, QUuid::createUuid(), type, QFileInfo(source).path(), true);
    operation->setGlobalId(QUuid::createUuid());
    QSignalSpy events(operation, &SimpleCopyOperation::sendEvent);
    operation->startOperation();
    if (events.isEmpty() && !events.wait(120000))
        return QJsonObject();
    return events.first().first().toJsonObject();
}

// Unlike download() and copy(), this waits for the operation's end and not for its event. If
// several records were sent, the last one is returned; with none, or on a time-out, the result is
// an empty object.
QJsonObject removeEntry(FileSystemListing::Type type, const QString& path)
{
    SimpleDeleteOperation::Entries entries;
    entries.insert(type, path);
    auto* operation = new SimpleDeleteOperation(entries, QFileInfo(path).path(), QUuid::createUuid());
    operation->setGlobalId(QUuid::createUuid());
    QObject context;
    // Shared with the lambda, so the object lives as long as the connection may use it. When the
    // function returns, the end of context cuts that connection.
    const auto record = std::make_shared<QJsonObject>();
    // Sent from the operation's thread, received here before its end.
    QObject::connect(
        operation, &SimpleDeleteOperation::sendEvent, &context, [record](const QJsonObject& sent) { *record = sent; },
        Qt::QueuedConnection);
    QSignalSpy finished(operation, &SimpleDeleteOperation::finished);
    operation->startOperation();
    if (finished.isEmpty() && !finished.wait(120000))
        return QJsonObject();
    return *record;
}

void stopManager()
{
    // Deletions already queued for this thread's objects are carried out first, while the
    // manager's thread still runs. Then the thread is told to quit, and wait() blocks until it
    // has.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    OperationManager::threadInstance()->quit();
    OperationManager::threadInstance()->wait();
}

// Role "limited download <bucket> <key> <destination> <size>" or "limited copy <source>
// <target>": the step under a 1 MiB file-size limit; prints its record.
int childMain(const QString& role)
{
    const QStringList arguments = QCoreApplication::arguments();
    // The role isn't among the arguments: entry 0 is the program and entry 1 the step. A copy
    // therefore needs 4 entries (program, copy, source, target) and a download 6.
    if (role != QLatin1String("limited") || arguments.size() < 4)
        return 2;
    // By default this signal ends the process. Once it is ignored, a write past the limit fails
    // with EFBIG, which the operation can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    // The limit holds for the whole process, so it is set in a child and the test itself can still
    // write larger files. The 3 MiB content of these rows crosses it after 1048576 bytes.
    limit.rlim_cur = limit.rlim_max = 1024 * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    QJsonObject record;
    if (arguments.at(1) == QLatin1String("download") && arguments.size() >= 6)
        record = download(arguments.at(2), arguments.at(3), arguments.at(4), arguments.at(5).toLongLong());
    else if (arguments.at(1) == QLatin1String("copy"))
        record = copy(0, arguments.at(2), arguments.at(3));
    else
        return 4;
    // The manager's thread has ended before the record is printed, so its output can't follow the
    // line that the parent reads as the last one.
    stopManager();
    std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

// Each table row gets its own numbered folder with src and dst. The cause is put in place there,
// one step is run, and then both the record and what is left on disk are checked.
class LocalFailuresTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(moto)
        QVERIFY(m_root.isValid());
        // The mounts of the causes; CI runs as root.
        if (::geteuid() != 0) {
            // In CI a missing root is a failure, so these cases can't drop out unnoticed behind a
            // skip.
            if (qgetenv("CI") == "true")
                QFAIL("the mounts of the causes need root");
            QSKIP("the mounts of the causes need root");
        }
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("nrq-causes"));
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
            NRQ::Cloud::Api::CloudFactory::create(motoAccount(m_bucket, MotoId)));
        QVERIFY(connection);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection)
                    .createContainers(QJsonObject{{QStringLiteral("name"), m_bucket},
                                                  {QStringLiteral("region"), QStringLiteral("eu-central-1")}}));
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldConnection::factory);
        // The progress channel is up before the first step reports to it.
        NRQ::Cloud::Utility::ProgressReporter reporter;
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               true));
    }

    void init()
    {
        // Cleared for each row, so that records of earlier rows don't answer the waits of this
        // one.
        QVERIFY(EventManager::instance().clearHistory());
        // The counter runs on across rows, giving case1, case2 and so on. It also goes into the
        // storage key, so rows share neither folders nor objects.
        m_case = m_root.path() + QStringLiteral("/case%1").arg(++m_count);
        QVERIFY(QDir().mkpath(m_case + QStringLiteral("/src")));
        QVERIFY(QDir().mkpath(m_case + QStringLiteral("/dst")));
    }

    void cleanup()
    {
        // This runs after failed rows too. The hook and the hold go first, so no step is left
        // waiting at the gate when the mounts are cleared.
        SimpleCopyOperation::setChunkHook(nullptr);
        HeldConnection::release();
        m_mounts.clear();
    }

    void cleanupTestCase()
    {
        NRQ::Cloud::OperationManager::setConnectionFactory(nullptr);
        stopManager();
    }

    // The error column is the errno whose system text the message must contain. It can be the same
    // while the path differs: both read-only copy rows expect EROFS, but one must name the file
    // and the other the folder that couldn't be made.
    void recordNamesThePathAndTheCause_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("error");

        QTest::newRow("download: full disk") << "download" << "full" << ENOSPC;
        QTest::newRow("download: file-size limit") << "download" << "limited" << EFBIG;
        QTest::newRow("download: read-only file system") << "download" << "read-only" << EROFS;
        QTest::newRow("download: folder removed meanwhile") << "download" << "removed" << ENOENT;
        QTest::newRow("copy: full disk") << "copy" << "full" << ENOSPC;
        QTest::newRow("copy: file-size limit") << "copy" << "limited" << EFBIG;
        QTest::newRow("copy: read-only file system") << "copy" << "read-only" << EROFS;
        QTest::newRow("copy: its folder not made, read-only") << "copy" << "no folder" << EROFS;
        QTest::newRow("copy: folder removed meanwhile") << "copy" << "removed" << ENOENT;
        QTest::newRow("move: source read-only") << "move" << "read-only" << EROFS;
        QTest::newRow("move of a folder: source read-only") << "move folder" << "read-only" << EROFS;
        QTest::newRow("delete: file read-only") << "delete" << "read-only" << EROFS;
        QTest::newRow("delete: folder read-only") << "delete folder" << "read-only" << EROFS;
        QTest::newRow("delete: folder that is a mount point") << "delete folder" << "mount point" << EBUSY;
        QTest::newRow("upload move: source read-only") << "upload move" << "read-only" << EROFS;
        QTest::newRow("new folder: read-only file system") << "new folder" << "read-only" << EROFS;
    }

    void recordNamesThePathAndTheCause()
    {
        QFETCH(QString, operation);
        QFETCH(QString, cause);
        QFETCH(int, error);

        const QString sourceFolder = m_case + QStringLiteral("/src");
        const QString targetFolder = m_case + QStringLiteral("/dst");
        const bool folderItem = operation == QLatin1String("move folder") || operation == QLatin1String("delete folder");
        const QString source = sourceFolder + (folderItem ? QStringLiteral("/empty") : QStringLiteral("/data.bin"));
        const QString target = targetFolder + (folderItem ? QStringLiteral("/empty") : QStringLiteral("/data.bin"));
        // Decides which side becomes read-only, which path the record must name and which files
        // are checked at the end. Moves and deletes count as not writing, because their failure
        // lies in taking the source away.
        const bool writes = operation == QLatin1String("download") || operation == QLatin1String("copy")
                            || operation == QLatin1String("new folder");
        // The sizes make the cause certain: 6 MiB can't fit in the 4 MiB file system, and 3 MiB is
        // over the 1 MiB limit. For the other causes size plays no part, so 64 KiB is enough.
        const QByteArray content = randomBytes(cause == QLatin1String("full")      ? 6 * 1024 * 1024
                                               : cause == QLatin1String("limited") ? 3 * 1024 * 1024
                                                                                   : 64 * 1024);
        // Mounted before the old file is written, as a mount hides what the folder held before.
        if (cause == QLatin1String("full"))
            QVERIFY(m_mounts.tmpfs(targetFolder, "4m"));
        if (folderItem)
            QVERIFY(QDir().mkpath(source));
        else
            QVERIFY(writeFile(source, content));
        // Mounted over the folder just made, so removing that folder fails with EBUSY although it
        // is empty.
        if (cause == QLatin1String("mount point"))
            QVERIFY(m_mounts.tmpfs(source, "1m"));
        if (!folderItem)
            QVERIFY(writeFile(target, Former));
        const QString key = QStringLiteral("/case%1.bin").arg(m_count);
        if (operation == QLatin1String("download"))
            QVERIFY(store(key, content));
        // This comes after the source and the old target are written, since neither could be
        // created afterwards. For a move the target side stays writable, so the step fails at the
        // source.
        if (cause == QLatin1String("read-only") || cause == QLatin1String("no folder"))
            QVERIFY(m_mounts.readOnlyBind(writes ? targetFolder : sourceFolder));

        // The path the record must name.
        QString named = writes ? target : source;
        QJsonObject record;
        if (cause == QLatin1String("limited")) {
            const QStringList arguments = operation == QLatin1String("download")
                                              ? QStringList{"download", m_bucket, key, target,
                                                            QString::number(content.size())}
                                              : QStringList{"copy", source, target};
            QByteArray output;
            QCOMPARE(SkovelTest::runChild(QStringLiteral("limited"), arguments, 120000, &output), 0);
            // The child may print other lines, so only the last is parsed. Trimming comes first:
            // the output ends with a newline, and splitting it as it is would give an empty last
            // piece.
            record = QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
        } else if (operation == QLatin1String("download")) {
            std::function<void()> whileRunning;
            if (cause == QLatin1String("removed")) {
                // Held before its first byte: the folder goes while the file beside it is open.
                HeldConnection::arm();
                whileRunning = [targetFolder] {
                    // A failed check leaves only this lambda, not the test. download() then still
                    // waits for its event, and cleanup() opens the gate.
                    QVERIFY(HeldConnection::waitHeld(60000));
                    QVERIFY(QDir(targetFolder).removeRecursively());
                    HeldConnection::release();
                };
            }
            record = download(m_bucket, key, target, content.size(), whileRunning);
        } else if (operation == QLatin1String("copy")) {
            QString into = target;
            if (cause == QLatin1String("no folder")) {
                // The folder sub doesn't exist and can't be made in the read-only dst. The record
                // must therefore name dst/sub, where the failure happens, and not the file meant
                // to go into it.
                into = targetFolder + QStringLiteral("/sub/data.bin");
                named = targetFolder + QStringLiteral("/sub");
            }
            if (cause == QLatin1String("removed")) {
                // The copy waits in its first chunk while the folder goes.
                auto once = std::make_shared<std::atomic<bool>>(false);
                // exchange() returns the former value, so only the first call removes the folder,
                // however many chunks follow. The flag is shared because the hook stays set after
                // this block, until cleanup() takes it away.
                SimpleCopyOperation::setChunkHook([once, targetFolder](SimpleCopyOperation*, qint64) {
                    if (!once->exchange(true))
                        QDir(targetFolder).removeRecursively();
                });
            }
            record = copy(0, source, into);
        } else if (operation.startsWith(QLatin1String("move"))) {
            record = copy(1, source, target);
        } else if (operation.startsWith(QLatin1String("delete"))) {
            record = removeEntry(folderItem ? FileSystemListing::Folder : FileSystemListing::File, source);
        } else if (operation == QLatin1String("upload move")) {
            QVERIFY(QDir().mkpath(m_case + QStringLiteral("/store")));
            submit(1, sourceFolder, QStringLiteral("box/case%1/").arg(m_count), {source},
                   folderAccount(m_case + QStringLiteral("/store"), FolderId));
            QVERIFY(waitForRecords(1));
            record = recordOf(source);
            // The upload itself must have succeeded in full: the error concerns only the removal
            // of the source that follows it.
            QCOMPARE(fileBytes(m_case + QStringLiteral("/store/case%1/data.bin").arg(m_count)), content);
        } else {
            named = targetFolder + QStringLiteral("/made");
            auto* data = new Data;
            data->setSourceType(Data::LocalVolume);
            data->setSourcePath(targetFolder);
            data->setNewFolderName(QStringLiteral("made"));
            OperationManager* manager = OperationManager::instance();
            // Queued, so the call runs in the thread that the manager belongs to and not in the
            // test's.
            QMetaObject::invokeMethod(
                manager, [manager, data] { manager->createNewFolder(data); }, Qt::QueuedConnection);
            QVERIFY(waitForRecords(1));
            record = recordOf(named);
        }

        const QString message = record.value(EventRecord::Message).toString();
        qInfo("%s", qPrintable(message));
        // A step that timed out gives an empty record, whose status is an empty string, so it
        // fails here too.
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusError,
                 QJsonDocument(record).toJson().constData());
        // The colon and space belong to the check: without them, a message naming dst/sub/data.bin
        // would also pass for dst/sub.
        QVERIFY2(message.startsWith(named + QStringLiteral(": ")), qPrintable(message));
        QVERIFY2(message.contains(words(error)), qPrintable(message + QStringLiteral(" / ") + words(error)));
        QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));

        // The old file stays as it was, and nothing is left beside it.
        if (cause == QLatin1String("removed")) {
            // The failed step must not have made the folder again to finish its work.
            QVERIFY(!QFileInfo::exists(targetFolder));
        } else if (writes) {
            QCOMPARE(fileBytes(target), Former);
            // The exact list also rules out a half-written file beside the old one, and a sub or
            // made folder in the rows that try to create one.
            QCOMPARE(entriesOf(targetFolder), QStringList{"data.bin"});
        } else if (folderItem) {
            QVERIFY(QFileInfo(source).isDir());
        } else {
            QCOMPARE(fileBytes(source), content);
        }
        // For moves and deletes the source must still be the only entry in its folder, whatever
        // the step did before it failed.
        if (!writes)
            QCOMPARE(entriesOf(sourceFolder), QStringList{QFileInfo(source).fileName()});
    }

private:
    // Puts the content in the bucket before a download row. An empty answer from the upload counts
    // as failure, as does a missing connection.
    bool store(const QString& key, const QByteArray& content) const
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
            NRQ::Cloud::Api::CloudFactory::create(motoAccount(m_bucket, MotoId)));
        return connection && !connection->upload(m_bucket, key, QVariantMap(), content, QUuid()).isEmpty();
    }

    QTemporaryDir m_root;
    // Declared after m_root on purpose of order: members are destroyed in reverse, so the mounts
    // go before the temporary folder they lie in is removed.
    ScopedMount m_mounts;
    QString m_bucket;
    QString m_case;
    int m_count = 0;
};

// The same program serves as test and as child: started by runChild() with a role, it runs
// childMain() in place of the test class.
SKOVEL_TEST_MAIN_WITH_CHILD(LocalFailuresTest, childMain)
#include "tst_localfailures.moc"
