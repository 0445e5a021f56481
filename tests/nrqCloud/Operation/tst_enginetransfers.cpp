// The large transfers through the engine's threads against the local-folder connection
// (a temporary folder): multipart uploads in sequence, an upload killed or stopped part-way
// in a child process and resumed from its id in this one, and one cancelled part-way and
// continued here, without a part written twice, a resume of an id the folder does not
// hold, the automatic choice, and automatic downloads whole and at the edges of ranges.
// A counting pass-through of the connection shows what reached it.

#include "countingconnection.h"
#include "cutsource.h"
#include "operationrun.h"
#include "operationscope.h"
#include "scriptedconnection.h"

#include "Config/globalconfig.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/cloudconfignames.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Download/downloadauto2stream.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>

using namespace NRQ::Cloud;
using NrqTest::CountingConnection;
using NrqTest::ScriptedConnection;
using NrqTest::failureOf;

namespace {

// slowPartScript() and the queue test wait until exactly this many parts are held at once, so they
// follow the number when it is changed.
constexpr int EngineThreads = 4;
constexpr int Chunk = 64 * 1024;
// Shorter than the minute a slow part may wait and the two minutes a cut part may, so when those
// waits are not answered the test fails here first.
constexpr int FinishTimeoutMs = 30000;

// Random content makes a part that is missing, repeated or out of place show up in a comparison of
// bytes. A size of 0 gives an empty array.
QByteArray randomBytes(int size)
{
    // The array starts uninitialised, so the two loops together have to write all of it.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i + 4 <= size; i += 4) {
        const quint32 word = QRandomGenerator::global()->generate();
        memcpy(bytes.data() + i, &word, 4);
    }
    // The words cover the size rounded down to a multiple of four; this fills the rest, at most
    // three bytes. For 196609 bytes the words end at 196608 and one byte is left.
    for (int i = size & ~3; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Tells whether the operation ended in time, whichever way it ended. Success is a separate check
// on state().
bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

// A one-way source: no size, its end known only when it gives nothing more.
class OneWay : public QIODevice
{
public:
    explicit OneWay(QByteArray data)
        : m_data(std::move(data))
    {
        // Opened without a buffer, because atEnd() goes by m_at: a buffer filled ahead would make
        // it report the end with bytes still unread.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Keeps the upload from asking for a size or seeking back, so the automatic choice has to be
    // made from the bytes themselves.
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_at >= m_data.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        // At most 4096 bytes a call, so a part of 64 KiB is gathered from at least 16 calls. Once
        // all is read n is 0.
        const qint64 n = std::min<qint64>({max, 4096, m_data.size() - m_at});
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// Parts that stay on the wire until every engine thread holds one (or a minute has
// passed), for a provider that takes them in parallel.
struct SlowParts
{
    std::mutex mutex;
    std::condition_variable changed;
    // Parts inside the script at this moment; read and written under the mutex.
    int running = 0;
    // The highest value running has had. It does not fall, so once it reaches EngineThreads the
    // parts that follow go straight through.
    int most = 0;
};

SlowParts& slowParts()
{
    // A function's static is made on first use, and that is thread-safe in C++, so the engine's
    // threads and the test reach the same object.
    static SlowParts parts;
    return parts;
}

// Answers by the name of the call: an id for the begin, an empty JSON object for the completion,
// and for anything else the ETag of a part.
QByteArray slowPartScript(const QString& call, const QString&, const QVariantMap&)
{
    if (call == QLatin1String("beginMultipartUpload"))
        return "upload-id";
    if (call == QLatin1String("endMultipartUpload"))
        return "{}";
    SlowParts& parts = slowParts();
    std::unique_lock<std::mutex> lock(parts.mutex);
    parts.most = std::max(parts.most, ++parts.running);
    parts.changed.notify_all();
    // Waits on most and not on running. The first part to leave lowers running, and a part that
    // woke after it would then find fewer than four and go on waiting; most keeps the value that
    // lets them all go.
    parts.changed.wait_for(lock, std::chrono::minutes(1), [&parts] { return parts.most >= EngineThreads; });
    --parts.running;
    return "\"etag\"";
}

// Parts that wait until the test opens the gate, so that every engine thread holds one and
// a later job waits in the queue; begins answer at once.
struct PartGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Parts held at the gate now; partsAtTheGate() reads it to learn that the engine's threads are
    // all taken.
    int waiting = 0;
};

PartGate& partGate()
{
    static PartGate gate;
    return gate;
}

QByteArray gatedPartScript(const QString& call, const QString& path, const QVariantMap&)
{
    if (call == QLatin1String("beginMultipartUpload")) {
        // The path goes into the note, so that the begin of "/queued" can be told from that of
        // "/busy" in the recorded order.
        CountingConnection::note(QStringLiteral("begin ") + path);
        return "upload-id";
    }
    if (call == QLatin1String("endMultipartUpload"))
        return "{}";
    PartGate& gate = partGate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    // Counted before the wait starts, so a part at the gate is visible to the test while it is
    // held.
    ++gate.waiting;
    gate.changed.notify_all();
    // This wait has no time limit. The gate has to be opened again on any way out of a test, or
    // the engine's threads stay here.
    gate.changed.wait(lock, [&gate] { return gate.open; });
    --gate.waiting;
    return "\"etag\"";
}

// The gate keeps its state: parts that come after it was opened pass at once, and a test that
// needs it shut has to shut it first.
void openPartGate(bool open)
{
    PartGate& gate = partGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    // Changed under the mutex, so that no part can look at the old value and then fall asleep
    // after the notification.
    gate.open = open;
    gate.changed.notify_all();
}

int partsAtTheGate()
{
    PartGate& gate = partGate();
    std::lock_guard<std::mutex> lock(gate.mutex);
    return gate.waiting;
}

QVariantMap localAccount(const QString& root)
{
    // The CloudId is new at each call, so the child and this process have different ones. A resume
    // across the two therefore rests on the folder and the upload id, not on the account's id.
    return {{Config::CloudType, QStringLiteral("FileSystem")},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::FileSystem::Path, root},
            {Config::ContainerName, QStringLiteral("box")},
            {Config::ChunkSize, Chunk}};
}

// The part in whose middle an upload is ended.
constexpr quint64 CutPart = 3;

// Run by the part's thread once half of the part is written: ends the process, or has the
// upload cancelled or the engine stopped while the part waits for it; the call that does
// so releases cutTaken() once it has.
std::function<void()>& onCut()
{
    // Empty until a test or the child sets it, and an empty hook leaves the part undisturbed.
    // There is no lock around it: it has to be set before exec() starts the upload whose thread
    // reads it.
    static std::function<void()> hook;
    return hook;
}

QSemaphore& cutTaken()
{
    // Starts with nothing to take, so the part waits until someone releases it. A release that
    // comes before the wait is kept, which a bare notification would not be.
    static QSemaphore taken;
    return taken;
}

// How long a part waits for the stop it asked for before it goes on (the test then fails
// on what it finds).
constexpr int CutTakenWithinMs = 120000;

// Half-way through the part, onCut(); as a transfer on the wire does, the part goes on only
// once the engine was stopped or its transfer cancelled.
QIODevice* cutSource(QByteArray data)
{
    return new NrqTest::CutSource(std::move(data), [] {
        if (onCut()) {
            // The hook itself either ends the process or just posts the request to the main
            // thread. Without the wait after it, the part could be written to its end before the
            // cancel or the stop took effect.
            onCut()();
            cutTaken().tryAcquire(1, CutTakenWithinMs);
        }
    });
}

// The real connection, except that the upload is ended in the middle of one part.
class CutConnection : public CountingConnection
{
public:
    using CountingConnection::CountingConnection;

    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               const QByteArray& data, const QUuid& id) override
    {
        // Parts other than the cut one go through unchanged, so the ones before it are really
        // stored.
        if (part != CutPart)
            return CountingConnection::uploadMultipart(c, path, uploadId, part, data, id);
        // Bytes handed over whole have no middle to stop in, so they are sent as a device. The
        // call names CountingConnection, because the override below would otherwise wrap the data
        // in a second cut source.
        return CountingConnection::uploadMultipart(c, path, uploadId, part,
                                                   QSharedPointer<QIODevice>(cutSource(data)), data.size(), id);
    }
    QByteArray uploadMultipart(const QString& c, const QString& path, const QByteArray& uploadId, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override
    {
        // The part is read out of the device first, and then reset() lets go of that device and
        // puts the cut source in its place. The size passed on stays the same.
        if (part == CutPart)
            device.reset(cutSource(device->read(size)));
        return CountingConnection::uploadMultipart(c, path, uploadId, part, device, size, id);
    }
};

// Puts the cutting wrapper around the connection the ordinary factory makes; a configuration that
// factory refuses gives null here as well.
NRQ::Cloud::Api::IConnection* cutConnectionFor(const QVariantMap& config)
{
    NRQ::Cloud::Api::IConnection* inner = NRQ::Cloud::Api::CloudFactory::create(config);
    if (!inner)
        return nullptr;
    auto* connection = new CutConnection(inner);
    // The qualified name calls the version of IConnection itself on the wrapper, past any
    // override. The inner connection has had its configuration from create().
    connection->IConnection::setConfig(config);
    return connection;
}

// The child: arguments how ("kill" or "stop"), root, key, source file, folder for part
// buffers. Uploads the file in parts, tells its upload id, and in the middle of the third
// part dies, or stops the engine as the window's close does and ends with 0 once the
// upload ended as stopped.
int uploadAndEnd(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // argv[6] is the last argument read below. The codes 2, 3 and 4 tell the parent that the
    // upload was not ended as planned.
    if (argc < 7)
        return 2;
    // Any word other than "kill" means a stop.
    const bool kill = qstrcmp(argv[2], "kill") == 0;
    OperationManager::setThreadCount(EngineThreads);
    OperationManager::setTemporaryFileFolderPath(QString::fromLocal8Bit(argv[6]));
    // Like the two settings before it, made before the first upload, which has to run on the
    // cutting connection.
    OperationManager::setConnectionFactory(&cutConnectionFor);
    QFile source(QString::fromLocal8Bit(argv[5]));
    if (!source.open(QIODevice::ReadOnly))
        return 3;
    const auto upload = OperationManager::instance().uploadMultipart(
        localAccount(QString::fromLocal8Bit(argv[3])), QString::fromLocal8Bit(argv[4]), {}, &source, QByteArray());
    if (!upload)
        return 3;
    const auto multipart = qSharedPointerCast<Operation::UploadMultipart>(upload);
    // Flushed at once, because SIGKILL leaves no time for the buffers of stdio: the id would be
    // lost, and with it the means to resume. The connection is made before exec(), so the
    // announcement is not missed.
    QObject::connect(multipart.data(), &Operation::UploadMultipart::updateUploadInfo, [](const QByteArray& id) {
        printf("UPLOAD %s\n", id.constData());
        fflush(stdout);
    });
    onCut() = [kill] {
        // SIGKILL cannot be caught, so no destructor runs and nothing is flushed or tidied: the
        // folder stays as it was in the middle of the part.
        if (kill)
            std::raise(SIGKILL);
        // Runs in an engine thread, and stop() waits for those threads, so calling it from here
        // would make the thread wait for itself. It is queued to the main thread, whose event loop
        // runs below.
        QMetaObject::invokeMethod(
            qApp,
            [] {
                // stop() raises this flag first and then waits for the engine's threads, this
                // part's among them: the part goes on once the flag is up, as it would on the wire.
                Api::ClientCurl::terminate();
                cutTaken().release();
                OperationManager::instance().stop();
            },
            Qt::QueuedConnection);
    };
    // Alive at the end only when stopped, and then ended as stopped.
    IOperation* operation = upload.data();
    // The plain pointer is good for as long as it is used, since upload lives in this function
    // until the event loop has returned.
    QObject::connect(operation, &IOperation::finished, [kill, operation] {
        QCoreApplication::exit(!kill && operation->errorCode() == ErrorCode::Terminated ? 0 : 4);
    });
    upload->exec();
    return application.exec();
}

// Real connections are counted; a configuration marked "Scripted" gets slow parts, one
// marked "Cut" a connection that ends the upload in the middle of a part.
NRQ::Cloud::Api::IConnection* connectionFor(const QVariantMap& config)
{
    // The order matters if a configuration carries both marks: "Cut" wins. One with neither mark
    // gets the counted real connection.
    if (config.value(QStringLiteral("Cut")).toBool())
        return cutConnectionFor(config);
    if (!config.value(QStringLiteral("Scripted")).toBool())
        return CountingConnection::factory(config);
    // Its answers come from the script set for the whole class, so a test sets the script before
    // its upload and takes it away afterwards.
    auto* connection = new ScriptedConnection(NRQ::Cloud::TypeS3Compatible);
    connection->setConfig(config);
    return connection;
}

} // namespace

class TestEngineTransfers : public QObject
{
    Q_OBJECT

private:
    // The root of the account: what lies here is what the provider holds.
    QTemporaryDir m_storage;
    // Source files and part buffers, kept apart from the storage so that listings of the storage
    // show just what the connection left there.
    QTemporaryDir m_parts;
    // Made once in initTestCase(), so the tests share one CloudId; a test that needs a mark works
    // on a copy.
    QVariantMap m_local;
    OperationManager* m_engine = nullptr;

    QByteArray stored(const QString& key) const
    {
        QFile file(m_storage.path() + key);
        // A missing file gives a text and not an empty array, or the upload of an empty source
        // would pass without having stored anything. Keys start with a slash and can be appended
        // to the root as they are.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Resumes the upload of content under key from uploadId: the parts before CutPart are
    // recognised, the rest written, and nothing of the upload is left beside the object.
    void resumeWritesOnlyFromTheCutPart(const QString& key, const QByteArray& content, int parts,
                                        const QByteArray& uploadId)
    {
        // A failed check in here returns from this helper and not from its caller, so the callers
        // make it their last step.
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        // Uses the plain account, without the "Cut" mark, so part 3 is written to its end this
        // time.
        const auto resumed = scope.watch(m_engine->uploadMultipart(m_local, key, {}, &source, uploadId));
        QVERIFY(run(resumed));
        QVERIFY2(resumed->state() == 3, qPrintable(failureOf(resumed)));
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QList<quint64> written;
        // With the cut in part 3 and six parts this is 3, 4, 5, 6. It is compared without sorting,
        // since the folder takes one part after another.
        for (quint64 part = CutPart; part <= quint64(parts); ++part)
            written << part;
        QCOMPARE(counts.partsSent, written);
        QCOMPARE(counts.calls.value(QStringLiteral("listPartsMultipart")), 1);
        QCOMPARE(counts.calls.value(QStringLiteral("beginMultipartUpload")), 0);
        // The parts before the cut, 1 and 2, are each checked against the source once. The
        // half-written third is not taken for a stored one.
        QCOMPARE(counts.calls.value(QStringLiteral("checkUploadPart")), int(CutPart) - 1);
        // The id has not changed, so the earlier upload was carried on and not replaced.
        QCOMPARE(qSharedPointerCast<Operation::UploadMultipart>(resumed)->multipartUploadInfo(), uploadId);
        QCOMPARE(qSharedPointerCast<Operation::IUpload>(resumed)->size(), qint64(content.size()));
        QVERIFY(stored(key) == content);
        // Neither the assembly nor the upload's records are left behind.
        QCOMPARE(QDir(m_storage.path()).entryList({QStringLiteral(".nrq-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        resumed->remove();
    }

    // Puts an object straight into the folder, outside the engine, so a download test does not
    // depend on uploads and adds no calls to the counters.
    void store(const QString& key, const QByteArray& bytes)
    {
        // Opening a file for writing does not make its folders.
        QDir().mkpath(QFileInfo(m_storage.path() + key).path());
        QFile file(m_storage.path() + key);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

private slots:
    void initTestCase()
    {
        // Without both folders the tests would have nowhere to work, so a failure here ends the
        // run before the engine is set up.
        QVERIFY(m_storage.isValid() && m_parts.isValid());
        OperationManager::setThreadCount(EngineThreads);
        OperationManager::setTemporaryFileFolderPath(m_parts.filePath(QStringLiteral("parts")));
        OperationManager::setConnectionFactory(&connectionFor);
        m_local = localAccount(m_storage.path());
        m_engine = &OperationManager::instance();
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(20);
    }

    // The counters are shared by the whole process; each test and each data row starts from zero.
    void init() { CountingConnection::reset(); }

    void cleanup()
    {
        // Objects handed to deleteLater() go first, since they may still hold buffers that the
        // counts below would then report.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // These managers are shared by the process. Looking at them after each case ties a buffer,
        // temporary file or stream that was not given back to the case that took it.
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
        QCOMPARE(StreamManager::instance().count(), 0);
    }

    void multipartGoesInSequenceAndInOrder_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("parts");
        // The sizes stand at the edges: one byte over gives a fourth part of one byte, an exact
        // multiple must not bring an empty third part, and 100 bytes still go as an upload of one
        // part.
        QTest::newRow("three parts and a byte") << 3 * Chunk + 1 << 4;
        QTest::newRow("exactly two parts") << 2 * Chunk << 2;
        QTest::newRow("less than a part") << 100 << 1;
    }

    void multipartGoesInSequenceAndInOrder()
    {
        QFETCH(int, size);
        QFETCH(int, parts);
        const QByteArray content = randomBytes(size);
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        const QString key = QStringLiteral("/multi/%1.bin").arg(size);
        const auto upload = scope.watch(m_engine->uploadMultipart(m_local, key, {}, &source, QByteArray()));
        QVERIFY(upload);
        // upload points to the base interface, which need not know this signal. The string form
        // looks it up on the real object at run time, without a cast.
        QSignalSpy announced(upload.data(), SIGNAL(updateUploadInfo(QByteArray)));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QVERIFY(stored(key) == content);
        QCOMPARE(qSharedPointerCast<Operation::IUpload>(upload)->size(), qint64(size));
        // One announcement for the whole upload, however many parts it has.
        QCOMPARE(announced.count(), 1);

        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QList<quint64> expected;
        for (int i = 1; i <= parts; ++i)
            expected << quint64(i);
        // The folder appends parts to one file: never two at once.
        QCOMPARE(counts.partsSent, expected);
        QCOMPARE(counts.mostPartsRunning, 1);
        QCOMPARE(counts.completions.size(), 1);
        QCOMPARE(counts.completions.first().size(), parts);
        // The completion lists the parts as 1, 2, 3 and so on, without a gap.
        for (int i = 0; i < parts; ++i)
            QCOMPARE(counts.completions.first().at(i).first, quint64(i + 1));
        upload->remove();
    }

    void partsInFlightStayFullAsAnswersComeBack()
    {
        ScriptedConnection::setScript(&slowPartScript);
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        // Forty parts of 1000 bytes, ten times the number of threads, so there is work left to
        // fill each place that becomes free.
        source.setData(QByteArray(40 * 1000, 'p'));
        source.open(QIODevice::ReadOnly);
        const QVariantMap config{{Config::CloudType, QStringLiteral("S3Compatible")},
                                 {Config::CloudId, QUuid::createUuid().toString()},
                                 {QStringLiteral("Scripted"), true},
                                 {Config::ContainerName, QStringLiteral("box")},
                                 {Config::ChunkSize, 1000}};
        const auto upload =
            scope.watch(m_engine->uploadMultipart(config, QStringLiteral("/slow"), {}, &source, QByteArray()));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        // Every answer is followed by new parts at once, up to the thread count.
        QCOMPARE(slowParts().most, EngineThreads);
        upload->remove();
        // The script is static; an empty one takes this test's answers away again.
        ScriptedConnection::setScript(ScriptedConnection::Script());
    }

    void endedUploadResumesWithoutWritingAPartTwice_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("process killed") << "kill";
        QTest::newRow("engine stopped, as at the window's close") << "stop";
    }

    void endedUploadResumesWithoutWritingAPartTwice()
    {
        QFETCH(QString, how);
        constexpr int Parts = 6;
        // The last of the six parts has 64536 bytes, so neither a full part nor a full upload can
        // be assumed at the end.
        const QByteArray content = randomBytes(Parts * Chunk - 1000);
        const QString key = QStringLiteral("/ended-%1.bin").arg(how);
        const QString path = m_parts.filePath(QStringLiteral("ended.source"));
        {
            // The inner block closes the file, and so writes out its buffer, before the child
            // opens it. Both rows use the same path and write it anew.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The order has to match uploadAndEnd(): how, root, key, source, folder. The child gets a
        // buffer folder of its own, so what a killed child leaves behind does not mix with this
        // process's buffers.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--upload-and-end"), how, m_storage.path(), key, path,
                     m_parts.filePath(QStringLiteral("child"))});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(FinishTimeoutMs), "the child did not end");
        const QString said = QString::fromLatin1(child.readAllStandardOutput());
        // A killed child has no exit code worth reading, only the fact that it crashed. A stopped
        // one has to leave normally, with the 0 it gives for an upload that ended as Terminated.
        if (how == QLatin1String("kill")) {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QVERIFY2(child.exitCode() == 0, "the stopped upload did not end as stopped");
        }
        // The rest of the line after "UPLOAD ". If the child did not get as far as announcing an
        // id this is empty, and the check shows what it did say.
        const QByteArray uploadId =
            said.section(QStringLiteral("UPLOAD "), 1).section(QLatin1Char('\n'), 0, 0).trimmed().toUtf8();
        QVERIFY2(!uploadId.isEmpty(), qPrintable(said));
        QVERIFY2(!QFileInfo::exists(m_storage.path() + key), "an ended upload must not look complete");
        // The child counted its calls in its own memory, so the counters here are still at zero
        // when the resume begins.
        resumeWritesOnlyFromTheCutPart(key, content, Parts, uploadId);
    }

    void cancelledUploadContinuesWithoutWritingAPartTwice()
    {
        constexpr int Parts = 5;
        const QByteArray content = randomBytes(Parts * Chunk - 1000);
        const QString key = QStringLiteral("/cancelled.bin");
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        QVariantMap account = m_local;
        // Set in a copy; m_local stays unmarked for the resume.
        account.insert(QStringLiteral("Cut"), true);
        const auto upload = scope.watch(m_engine->uploadMultipart(account, key, {}, &source, QByteArray()));
        QVERIFY(upload);
        // The queue's cancel, taken in this thread while the third part is half-way; by then
        // a failed wait may have ended the case and its upload.
        const QWeakPointer<IOperation> cancelled = upload.toWeakRef();
        // Runs in the part's thread and posts the cancel to this one, which takes it while
        // finished.wait() runs the event loop.
        onCut() = [cancelled] {
            QMetaObject::invokeMethod(
                qApp,
                [cancelled] {
                    if (const QSharedPointer<IOperation> alive = cancelled.toStrongRef())
                        qSharedPointerCast<Operation::IUpload>(alive)->cancel();
                    // Released even when the upload is gone, or the part would hold its thread
                    // until its two minutes were over.
                    cutTaken().release();
                },
                Qt::QueuedConnection);
        };
        // Made before exec(), so an early end is not missed.
        QSignalSpy finished(upload.data(), &IOperation::finished);
        upload->exec();
        const bool ended = finished.wait(FinishTimeoutMs);
        // Cleared before the check on the result, because a failed check leaves the function at
        // once and the hook would stay for the next test.
        onCut() = nullptr;
        QVERIFY2(ended, "the cancelled upload did not end");
        QCOMPARE(upload->state(), 4);
        QCOMPARE(upload->errorCode(), int(ErrorCode::Terminated));
        // The cut part counts as sent, since it had reached the connection. Part 4 is absent:
        // after the cancel nothing new was started.
        QCOMPARE(CountingConnection::snapshot().partsSent, (QList<quint64>{1, 2, CutPart}));
        QVERIFY(!QFileInfo::exists(m_storage.path() + key));
        // Read while the operation is still there; this id is all that the resume takes over from
        // it.
        const QByteArray uploadId = qSharedPointerCast<Operation::UploadMultipart>(upload)->multipartUploadInfo();
        QVERIFY(!uploadId.isEmpty());
        upload->remove();

        // The counts of the cancelled upload would otherwise be added to those the resume is
        // checked on.
        CountingConnection::reset();
        resumeWritesOnlyFromTheCutPart(key, content, Parts, uploadId);
    }

    void resumeOfAnUploadTheFolderDoesNotHoldBeginsAnew()
    {
        const QByteArray content = randomBytes(2 * Chunk + 5);
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        // The id has the usual form but belongs to no upload in this folder. The engine can find
        // that out only by asking, hence the one listing before the one begin.
        const auto upload = scope.watch(m_engine->uploadMultipart(
            m_local, QStringLiteral("/resumed.bin"), {}, &source, QByteArray("{00000000-0000-0000-0000-00000000beef}")));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QVERIFY(stored(QStringLiteral("/resumed.bin")) == content);
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("listPartsMultipart")), 1);
        QCOMPARE(counts.calls.value(QStringLiteral("beginMultipartUpload")), 1);
        // The operation has to give up the unknown id for the one it was given, or a later resume
        // would miss again.
        QVERIFY(qSharedPointerCast<Operation::UploadMultipart>(upload)->multipartUploadInfo()
                != QByteArray("{00000000-0000-0000-0000-00000000beef}"));
        upload->remove();
    }

    void automaticUploadChoosesBySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("oneWay");
        // 1 stands for a single request and 2 for multipart.
        QTest::addColumn<int>("type");
        // The limit belongs to the single request: exactly 65536 bytes still go in one.
        QTest::newRow("a part: one request") << Chunk << false << 1;
        QTest::newRow("more than a part: multipart") << 3 * Chunk + 7 << false << 2;
        QTest::newRow("one-way, more than a part: multipart") << 3 * Chunk + 7 << true << 2;
        // A one-way source does not tell its size, so it has to be read up to its end or past one
        // part before the choice is possible. Ten bytes end early and go in one request.
        QTest::newRow("one-way, less than a part: one request") << 10 << true << 1;
        QTest::newRow("empty: one request") << 0 << false << 1;
    }

    void automaticUploadChoosesBySize()
    {
        QFETCH(int, size);
        QFETCH(bool, oneWay);
        QFETCH(int, type);
        const QByteArray content = randomBytes(size);
        NrqTest::OperationScope scope;
        QBuffer& file = scope.make<QBuffer>();
        file.setData(content);
        file.open(QIODevice::ReadOnly);
        OneWay& pipe = scope.make<OneWay>(content);
        const QString key = QStringLiteral("/auto/%1-%2.bin").arg(size).arg(oneWay);
        // Both sources are made and one of them is used. The cast gives the two branches a common
        // type, which the compiler would not find by itself between QBuffer and OneWay.
        const auto upload =
            scope.watch(m_engine->uploadAuto(m_local, key, {}, oneWay ? static_cast<QIODevice*>(&pipe) : &file));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        const auto automatic = qSharedPointerCast<Operation::UploadAuto>(upload);
        QCOMPARE(automatic->uploadType(), type);
        QCOMPARE(automatic->size(), qint64(size));
        QVERIFY(stored(key) == content);
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        // Checks the choice by what reached the connection and not just by uploadType(): one plain
        // upload and no completion, or the other way round.
        QCOMPARE(counts.calls.value(QStringLiteral("upload")), type == 1 ? 1 : 0);
        QCOMPARE(counts.completions.size(), type == 2 ? 1 : 0);
        upload->remove();
    }

    void newUploadIsAnnouncedBeforeItIsBegun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("order");
        const QString announced = QStringLiteral("beginningUpload");
        const QString goingOut = QStringLiteral("beginGoingOut");
        const QString begun = QStringLiteral("beginMultipartUpload");
        // The order a new multipart upload has to keep: announced, then said to go out, then begun
        // at the provider.
        const QStringList begin{announced, goingOut, begun};
        QTest::newRow("multipart") << "multipart" << 3 * Chunk + 1 << begin;
        // The listing comes first, as the id's absence has to be known before a new upload is
        // announced.
        QTest::newRow("resume of an id the folder does not hold")
            << "resume" << 2 * Chunk + 5 << QStringList{QStringLiteral("listPartsMultipart")} + begin;
        QTest::newRow("automatic, multipart") << "auto" << 3 * Chunk + 7 << begin;
        QTest::newRow("automatic one-way, multipart") << "auto one-way" << 3 * Chunk + 7 << begin;
        // A single request begins no multipart upload, so neither of the two signals may come.
        QTest::newRow("automatic, one request") << "auto" << Chunk << QStringList{QStringLiteral("upload")};
        QTest::newRow("automatic one-way, one request") << "auto one-way" << 10 << QStringList{QStringLiteral("upload")};
    }

    // A receiver connected directly has done its work before the provider is asked for an id,
    // and again in the worker that sends the begin, right before it goes out.
    void newUploadIsAnnouncedBeforeItIsBegun()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        QFETCH(QStringList, order);
        const QByteArray content = randomBytes(size);
        NrqTest::OperationScope scope;
        QBuffer& file = scope.make<QBuffer>();
        file.setData(content);
        file.open(QIODevice::ReadOnly);
        OneWay& pipe = scope.make<OneWay>(content);
        const QString key = QStringLiteral("/announced/%1-%2.bin").arg(kind).arg(size);
        QSharedPointer<IOperation> upload;
        QSharedPointer<Operation::UploadMultipart> multipart;
        if (kind.startsWith(QLatin1String("auto"))) {
            QIODevice* source = kind.endsWith(QLatin1String("one-way")) ? static_cast<QIODevice*>(&pipe) : &file;
            upload = scope.watch(m_engine->uploadAuto(m_local, key, {}, source));
            QVERIFY(upload);
            // The automatic upload has its multipart operation from the start, even when it later
            // chooses one request, so the signals can be connected before anything runs.
            multipart = qSharedPointerCast<Operation::UploadMultipart>(
                qSharedPointerCast<Operation::UploadAuto>(upload)->uploadMultipartOperation());
        } else {
            const QByteArray resumed = kind == QLatin1String("resume")
                                           ? QByteArray("{00000000-0000-0000-0000-00000000beef}")
                                           : QByteArray();
            upload = scope.watch(m_engine->uploadMultipart(m_local, key, {}, &file, resumed));
            QVERIFY(upload);
            multipart = qSharedPointerCast<Operation::UploadMultipart>(upload);
        }
        QVERIFY(multipart);
        // Direct, so the note is written inside the emitting thread before that thread goes on. A
        // queued call would come later, in another thread, and say nothing about the order.
        connect(multipart.data(), &Operation::UploadMultipart::beginningUpload, multipart.data(),
                [] { CountingConnection::note(QStringLiteral("beginningUpload")); }, Qt::DirectConnection);
        // Written by the engine's threads, which may still run when a failed check ends the case.
        const auto taskThread = std::make_shared<std::atomic<const QThread*>>(nullptr);
        connect(multipart.data(), &Operation::UploadMultipart::beginningUpload, multipart.data(),
                [taskThread] { *taskThread = QThread::currentThread(); }, Qt::DirectConnection);
        // Shared and captured by value, so an engine thread can still write to it after a failed
        // check has left this function. It is atomic because this thread reads what another one
        // writes.
        const auto sendingThread = std::make_shared<std::atomic<const QThread*>>(nullptr);
        connect(multipart.data(), &Operation::UploadMultipart::beginGoingOut, multipart.data(),
                [sendingThread] {
                    *sendingThread = QThread::currentThread();
                    CountingConnection::note(QStringLiteral("beginGoingOut"));
                },
                Qt::DirectConnection);
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QVERIFY(stored(key) == content);
        // Announced by the task thread that made the begin, gone out from a worker.
        QCOMPARE(taskThread->load() == nullptr, sendingThread->load() == nullptr);
        // In the rows sent as one request neither signal comes and both stay null, so the
        // comparison of threads is left out there.
        QVERIFY(!taskThread->load() || taskThread->load() != sendingThread->load());

        QStringList seen = CountingConnection::snapshot().order;
        // The recorded order also holds other calls, such as the parts. They are dropped, so that
        // the comparison is about the announcement and the begin alone.
        const QStringList watched{QStringLiteral("beginningUpload"), QStringLiteral("beginGoingOut"),
                                  QStringLiteral("beginMultipartUpload"), QStringLiteral("listPartsMultipart"),
                                  QStringLiteral("upload")};
        const auto unwatched = [&](const QString& call) { return !watched.contains(call); };
        seen.erase(std::remove_if(seen.begin(), seen.end(), unwatched), seen.end());
        QCOMPARE(seen, order);
        upload->remove();
    }

    void queuedBeginGoesOutWhenAWorkerTakesIt_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("sent") << false;
        QTest::newRow("refused as it goes out") << true;
    }

    // A begin made while every engine thread holds a part of another upload waits in the
    // queue: it is said to go out, and goes out, only once a thread takes it, and a receiver
    // can still stop it then.
    void queuedBeginGoesOutWhenAWorkerTakesIt()
    {
        QFETCH(bool, refused);
        ScriptedConnection::setScript(&gatedPartScript);
        // The row before leaves the gate open, so it has to be shut before the first part can
        // arrive.
        openPartGate(false);
        const QVariantMap config{{Config::CloudType, QStringLiteral("S3Compatible")},
                                 {Config::CloudId, QUuid::createUuid().toString()},
                                 {QStringLiteral("Scripted"), true},
                                 {Config::ContainerName, QStringLiteral("box")},
                                 {Config::ChunkSize, 1000}};
        NrqTest::OperationScope scope;
        // A failed check leaves no part waiting at the gate for the next case.
        const auto gateOpened = qScopeGuard([] { openPartGate(true); });
        QBuffer& busySource = scope.make<QBuffer>();
        // Eight parts for four threads: four are held at the gate, and the upload has more waiting
        // behind them.
        busySource.setData(QByteArray(2 * EngineThreads * 1000, 'b'));
        busySource.open(QIODevice::ReadOnly);
        const auto busy =
            scope.watch(m_engine->uploadMultipart(config, QStringLiteral("/busy"), {}, &busySource, QByteArray()));
        QVERIFY(busy);
        QSignalSpy busyFinished(busy.data(), &IOperation::finished);
        busy->exec();
        // The second upload may start only now. With a thread still free, its begin would go out
        // at once and there would be no queue to look at.
        QTRY_COMPARE_WITH_TIMEOUT(partsAtTheGate(), EngineThreads, FinishTimeoutMs);

        QBuffer& source = scope.make<QBuffer>();
        source.setData(QByteArray(3 * 1000, 'q'));
        source.open(QIODevice::ReadOnly);
        const auto queued =
            scope.watch(m_engine->uploadMultipart(config, QStringLiteral("/queued"), {}, &source, QByteArray()));
        QVERIFY(queued);
        const auto multipart = qSharedPointerCast<Operation::UploadMultipart>(queued);
        const auto announced = std::make_shared<std::atomic<bool>>(false);
        connect(multipart.data(), &Operation::UploadMultipart::beginningUpload, multipart.data(),
                [announced] { *announced = true; }, Qt::DirectConnection);
        // Runs in the worker that took the begin, before it asks the provider, so a refusal made
        // here comes in time. The plain pointer is enough, because the connection ends with the
        // object; a shared one would keep the operation alive through its own connection.
        connect(multipart.data(), &Operation::UploadMultipart::beginGoingOut, multipart.data(),
                [refused, upload = multipart.data()] {
                    CountingConnection::note(QStringLiteral("going out"));
                    if (refused)
                        upload->refuseBegin(QStringLiteral("no record"));
                },
                Qt::DirectConnection);
        QSignalSpy finished(queued.data(), &IOperation::finished);
        queued->exec();
        // Shows that the begin was made while the gate was still shut. That it had not gone out
        // yet is seen from the order of the notes below.
        QTRY_VERIFY_WITH_TIMEOUT(announced->load(), FinishTimeoutMs);
        // Every engine thread still holds a part: the begin is made and waits in the queue.
        CountingConnection::note(QStringLiteral("gate opened"));
        // The note stands before the opening, so whatever the opening sets free is recorded after
        // it.
        openPartGate(true);
        QVERIFY(busyFinished.wait(FinishTimeoutMs));
        // The queued upload may have ended while the busy one was waited for, and wait() would
        // then find no new signal.
        QVERIFY(finished.count() > 0 || finished.wait(FinishTimeoutMs));
        QCOMPARE(busy->state(), 3);

        QStringList seen = CountingConnection::snapshot().order;
        // Parts and the begin of "/busy" are left out; three kinds of entries remain.
        seen.erase(std::remove_if(seen.begin(), seen.end(),
                                  [](const QString& call) {
                                      return call != QLatin1String("gate opened") && call != QLatin1String("going out")
                                             && call != QLatin1String("begin /queued");
                                  }),
                   seen.end());
        // A refusal keeps the begin from the provider: "begin /queued" is absent, and the reason
        // given becomes the operation's error message.
        if (refused) {
            QCOMPARE(seen, (QStringList{QStringLiteral("gate opened"), QStringLiteral("going out")}));
            QCOMPARE(queued->state(), 4);
            QCOMPARE(queued->errorMessage(), QStringLiteral("no record"));
        } else {
            QCOMPARE(seen, (QStringList{QStringLiteral("gate opened"), QStringLiteral("going out"),
                                        QStringLiteral("begin /queued")}));
            QVERIFY2(queued->state() == 3, qPrintable(failureOf(queued)));
        }
        busy->remove();
        queued->remove();
        ScriptedConnection::setScript(ScriptedConnection::Script());
    }

    void automaticDownloadGivesTheRangeAsked_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("length");
        // 196609 bytes, so the last byte is at 196608 and lies alone in a fourth part.
        const quint64 size = 3 * Chunk + 1;
        // Without a range, a length of 0 says that the caller does not know it; the download still
        // has to give the whole object.
        QTest::newRow("whole object, length unknown") << false << quint64(0) << quint64(0);
        QTest::newRow("whole object, length known") << false << quint64(0) << size;
        QTest::newRow("first byte") << true << quint64(0) << quint64(1);
        QTest::newRow("last byte") << true << size - 1 << quint64(1);
        QTest::newRow("the whole object as a range") << true << quint64(0) << size;
        // The second part exactly, bytes 65536 to 131071: a range that touches neither end of the
        // object.
        QTest::newRow("a part in the middle") << true << quint64(Chunk) << quint64(Chunk);
    }

    void automaticDownloadGivesTheRangeAsked()
    {
        QFETCH(bool, ranged);
        QFETCH(quint64, start);
        QFETCH(quint64, length);
        const QByteArray content = randomBytes(3 * Chunk + 1);
        store(QStringLiteral("/down.bin"), content);
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        out.open(QIODevice::WriteOnly);
        // The length comes before the start in this call, and both are quint64, so swapping them
        // would still compile.
        const auto download = scope.watch(
            m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/down.bin"), &out, ranged, length, start));
        QVERIFY(run(download));
        QVERIFY2(download->state() == 3, qPrintable(failureOf(download)));
        QVERIFY(out.data() == (ranged ? content.mid(int(start), int(length)) : content));
        // Complete at the first attempt.
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        // The two calls are added up, since either may serve a case. A sum of 2 would mean that a
        // complete answer was fetched again.
        QCOMPARE(counts.calls.value(QStringLiteral("download")) + counts.calls.value(QStringLiteral("downloadRange")), 1);
        download->remove();
    }

    void rangePastTheObjectsEndFailsAfterItsRetries()
    {
        // Fewer attempts for a failure that is expected. The setting is global and goes back to 5
        // below.
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        const QByteArray content = randomBytes(1000);
        store(QStringLiteral("/short.bin"), content);
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        out.open(QIODevice::WriteOnly);
        // Asks for 20 bytes from 990 in an object of 1000, so ten of them exist and the other ten
        // cannot come.
        const auto download =
            scope.watch(m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/short.bin"), &out, true, 20, 990));
        QVERIFY(run(download));
        QCOMPARE(download->state(), 4);
        QCOMPARE(download->errorCode(), 4);
        QVERIFY(!download->errorMessage().isEmpty());
        // The ten bytes are there once although three attempts were made: a retry must not add
        // them to the output again.
        QVERIFY(out.data() == content.right(10));
        // The first attempt and the two retries allowed above.
        QCOMPARE(CountingConnection::snapshot().calls.value(QStringLiteral("downloadRange")), 3);
        download->remove();
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    void missingObjectIsNotRetried()
    {
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        out.open(QIODevice::WriteOnly);
        const auto download =
            scope.watch(m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/no/such.bin"), &out, true, 10, 0));
        QVERIFY(run(download));
        QCOMPARE(download->errorCode(), 13);
        // Trying again would not bring the object into being, so one request is enough, unlike the
        // short answer in the test before.
        QCOMPARE(CountingConnection::snapshot().calls.value(QStringLiteral("downloadRange")), 1);
        download->remove();
    }

    void factoriesRefuseTheirInputs()
    {
        // One device that can just be read and one that can just be written, so a refusal below
        // can come from the mode and not from a closed device.
        QBuffer readable;
        readable.open(QIODevice::ReadOnly);
        QBuffer writable;
        writable.open(QIODevice::WriteOnly);
        // Taken before the refused calls and compared after them: a factory that gives null must
        // not leave a half-made operation registered.
        const int registered = m_engine->operationCount();
        // Uploads are refused without an account, without a key, or with a source that is missing
        // or not readable.
        QVERIFY(!m_engine->uploadMultipart(QVariantMap(), QStringLiteral("/k"), {}, &readable, QByteArray()));
        QVERIFY(!m_engine->uploadMultipart(m_local, QString(), {}, &readable, QByteArray()));
        QVERIFY(!m_engine->uploadMultipart(m_local, QStringLiteral("/k"), {}, &writable, QByteArray()));
        QVERIFY(!m_engine->uploadAuto(m_local, QStringLiteral("/k"), {}, nullptr));
        QVERIFY(!m_engine->uploadAuto(QVariantMap(), QStringLiteral("/k"), {}, &readable));
        // A download needs the opposite mode: its target has to be writable.
        QVERIFY(!m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/k"), &readable, false, 0, 0));
        QVERIFY(!m_engine->DownloadAuto2Stream(m_local, QString(), &writable, false, 0, 0));
        // A range of no bytes has no last byte.
        QVERIFY(!m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/k"), &writable, true, 0, 5));
        // In each of these two calls one of the devices has the wrong mode: first the one read
        // from, then the one written to.
        QVERIFY(!m_engine->streamTransformation(&writable, &writable, 10));
        QVERIFY(!m_engine->streamTransformation(&readable, &readable, 10));
        QCOMPARE(m_engine->operationCount(), registered);
    }

    void cleanupTestCase() { m_engine->stop(); }
};

int main(int argc, char** argv)
{
    // The child is told apart before an application object is made, since uploadAndEnd() makes its
    // own. More than six arguments means that argv[6] is there.
    if (argc > 6 && qstrcmp(argv[1], "--upload-and-end") == 0)
        return uploadAndEnd(argc, argv);
    QCoreApplication application(argc, argv);
    TestEngineTransfers test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_enginetransfers.moc"
