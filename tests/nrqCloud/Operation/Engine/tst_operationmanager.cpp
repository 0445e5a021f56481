// The engine end to end in one process: its settings, factories and registry, then
// real transfers through its task and worker threads to the local-folder connection,
// and the cases no peer produces through a scripted connection.

#include "operationrun.h"
#include "operationscope.h"
#include "../messagecapture.h"
#include "../scriptedconnection.h"

#include "Foundation/cloudconfignames.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Download/download2stream.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Download/downloadblob2stream.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Link/signurl.h"
#include "Operation/Upload/uploadonce.h"
#include "Operation/ioperationsimple.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace NRQ::Cloud;
using NrqTest::ScriptedConnection;

namespace {

// Worker count the engine is started with in startsOnFirstUse(). Later cases lean on it: it bounds
// how many connections may be created for unchanged settings and says how many held jobs must be
// able to run side by side.
constexpr int EngineThreads = 4;
// Upper bound for one wait, in milliseconds. Scripted calls that hold a worker use it too, so a
// case that ends early cannot block that worker for good.
constexpr int FinishTimeoutMs = 30000;

// An unreadable file gives a marker rather than an empty array, so a file that was not written
// cannot pass for the expected content of the 0-byte upload.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fills whole 4-byte words from the global generator and the last 0 to 3 bytes from their index. A
// size of 7 gets one random word in bytes 0 to 3, then the values 4, 5 and 6.
QByteArray randomBytes(int size)
{
    // Leaving the memory uninitialized is sound because the two loops together write every byte; a
    // change to either bound has to keep that.
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i + 4 <= size; i += 4) {
        const quint32 word = QRandomGenerator::global()->generate();
        memcpy(bytes.data() + i, &word, 4);
    }
    // size & ~3 rounds down to the multiple of 4 where the word loop stopped, 4 for a size of 7.
    // Sizes below 4 are filled here alone.
    for (int i = size & ~3; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Runs the operation in this thread's event loop until finished(); false on time-out.
bool run(const QSharedPointer<IOperation>& operation, int timeoutMs = FinishTimeoutMs)
{
    return NrqTest::runToEnd(operation, timeoutMs);
}

// What a case's scripted calls wait on, shared with the engine's workers that run them: a
// failed check may end the case while a call still waits, and lift() on every way out lets
// it go without reaching the case's stack.
struct ScriptHold
{
    // Counts the scripted calls that have begun, so a case can wait until a given number of
    // workers are inside the script at once.
    QSemaphore entered;
    // A waiting call takes one permit to go on, so a case decides how many calls it lets through.
    QSemaphore release;
    // Set by a call just before it waits. The test thread polls it to know that a worker is inside
    // the script; it is atomic because the two run on different threads.
    std::atomic<bool> reached{false};
    // Gives far more permits than a case has waiting calls, so calls that begin to wait after the
    // case has ended pass as well.
    void lift() { release.release(1000); }
};

// A job type of this test whose function answers nothing at all.
QJsonDocument answerNothing(Api::IConnection*, const QJsonObject&)
{
    // A null document, not an empty object: the engine gets nothing it could hand on as an answer.
    // Registered under the name test_answer_nothing, which SilentJob puts in its job.
    return QJsonDocument();
}

// Smallest operation that sends a job to a worker. It needs no device or buffer, so what happens
// to it depends only on the job's answer and on whether the operation is registered.
class SilentJob : public IOperationSimple
{
public:
    explicit SilentJob(const QVariantMap& config)
        : IOperationSimple(QStringLiteral("Silent"), config, nullptr)
    {
    }

protected:
    // Builds the job for the worker. The name must match the one registered in startsOnFirstUse().
    QJsonDocument execJob() override
    {
        setStage(Sent);
        return QJsonDocument(newJob(QStringLiteral("test_answer_nothing")));
    }
    // Hands whatever answer arrives to the shared finishing code, so this type adds no outcome of
    // its own.
    void execResult(const QJsonObject& result) override { finishFromAnswer(result); }
};

} // namespace

// Qt Test runs the slots in the order they are declared, and this class depends on it. The first
// two cases look at the settings before the engine exists; startsOnFirstUse() then starts it and
// fills the members the later cases use. A later case picked to run alone would find m_engine null
// and both configurations empty. The engine, the script and the storage folder are shared by the
// cases, so each case that uses the script installs its own and operations are removed once
// checked.
class TestOperationManager : public QObject
{
    Q_OBJECT

private:
    // Root folder of the local-folder connection; object keys become paths below it.
    QTemporaryDir m_storage;
    // Parent of the folder for the engine's temporary part files, kept apart from the stored
    // objects.
    QTemporaryDir m_parts;
    // Configuration for real transfers into m_storage, filled by startsOnFirstUse().
    QVariantMap m_local;
    // Configuration for the scripted connection. Cases copy it before changing a key, so the
    // shared one keeps its first secret.
    QVariantMap m_scripted;
    // Points at the engine singleton and does not own it; null until startsOnFirstUse() has run.
    OperationManager* m_engine = nullptr;

    // Plain concatenation without a separator, so a key has to begin with a slash.
    QString stored(const QString& key) const { return m_storage.path() + key; }

    QByteArray storedBytes(const QString& key) const { return bytesOf(stored(key)); }

    // Puts an object in the folder directly, without the engine, so a download is checked against
    // bytes that no upload has touched. A failed check in here leaves only this helper; the
    // calling case runs on but is still recorded as failed.
    void store(const QString& key, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(stored(key)).path());
        QFile file(stored(key));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

private slots:
    void defaultsBeforeTheFirstUse()
    {
        QCOMPARE(OperationManager::configuredThreadCount(), 10);
        // 104857600 is 100 * 1024 * 1024, a budget of 100 MiB.
        QCOMPARE(OperationManager::configuredMemoryUsed(), quint64(104857600));
        const QString folder = OperationManager::configuredTemporaryFolder();
        QCOMPARE(QFileInfo(folder).path(), OperationManager::defaultTemporaryFolderBase());
        QVERIFY(!QUuid(QFileInfo(folder).fileName()).isNull());
        // A UUID as text has 36 characters, 32 digits and 4 hyphens; the braces around it make 38.
        QCOMPARE(QFileInfo(folder).fileName().size(), 38);
    }

    void settingRules_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("expected");
        // Zero and negative counts are raised to 1, so there is at least one thread.
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -5 << 1;
        QTest::newRow("three") << 3 << 3;
    }

    void settingRules()
    {
        QFETCH(int, threads);
        QFETCH(int, expected);
        OperationManager::setThreadCount(threads);
        QCOMPARE(OperationManager::configuredThreadCount(), expected);
        // Zero stands for the default budget, not for no memory: 104857600 is reported again.
        OperationManager::setMemoryUsed(0);
        QCOMPARE(OperationManager::configuredMemoryUsed(), quint64(104857600));
        OperationManager::setMemoryUsed(209715200);
        QCOMPARE(OperationManager::configuredMemoryUsed(), quint64(209715200));
        // Leaves the default budget in place for the engine start that follows.
        OperationManager::setMemoryUsed(0);

        // An empty path and a relative one are both ignored. The folder compared is the default
        // with its UUID name, so this also shows that the name stays the same from one call to the
        // next.
        const QString before = OperationManager::configuredTemporaryFolder();
        OperationManager::setTemporaryFileFolderPath(QString());
        OperationManager::setTemporaryFileFolderPath(QStringLiteral("relative/parts"));
        QCOMPARE(OperationManager::configuredTemporaryFolder(), before);
    }

    void startsOnFirstUse()
    {
        QVERIFY(m_storage.isValid() && m_parts.isValid());
        // The thread count, the folder, the connection factory and the extra job function are set
        // before instance() is called, because that first call starts the engine.
        OperationManager::setThreadCount(EngineThreads);
        OperationManager::setTemporaryFileFolderPath(m_parts.filePath(QStringLiteral("parts")));
        OperationManager::setConnectionFactory(&ScriptedConnection::factory);
        OperationJob::registerJobFunction(QStringLiteral("test_answer_nothing"), &answerNothing);
        m_local = {{Config::CloudType, QStringLiteral("FileSystem")},
                   {Config::CloudId, QUuid::createUuid().toString()},
                   {Config::FileSystem::Path, m_storage.path()},
                   {Config::ContainerName, QStringLiteral("ignored")}};
        // The CloudId is drawn once, so uploads that differ only in SecretKey count as the same
        // account; connectionFollowsTheConfiguration() builds on this.
        m_scripted = {{Config::CloudType, ScriptedConnection::typeName()},
                      {Config::CloudId, QUuid::createUuid().toString()},
                      {QStringLiteral("SecretKey"), QStringLiteral("first")},
                      {Config::ContainerName, QStringLiteral("box")}};

        NrqTest::MessageCapture capture;
        // The first call creates and starts the engine. The capture surrounds just this line, so
        // the log checked below holds the start-up messages.
        m_engine = &OperationManager::instance();
        capture.stop();
        QVERIFY(m_engine->isRunning());
        QCOMPARE(m_engine->threadCount(), EngineThreads);
        // Ready once every thread has said so, not when the start-up time ran out.
        const QString log = capture.text();
        QVERIFY2(!log.contains(QStringLiteral("did not report ready in time")), qPrintable(log));
        // The count can also be set while the engine runs, and threadCount() follows. It is put
        // back at once because later cases compute with EngineThreads.
        OperationManager::setThreadCount(7);
        QCOMPARE(m_engine->threadCount(), 7);
        OperationManager::setThreadCount(EngineThreads);
    }

    // The factory column holds the method's own name, which both selects the call and is searched
    // for in the log. The fault column names the single input that is spoilt.
    void factoriesRefuseTheirInputs_data()
    {
        QTest::addColumn<QString>("factory");
        QTest::addColumn<QString>("fault");
        QTest::newRow("upload, empty configuration") << "upload" << "config";
        QTest::newRow("upload, empty path") << "upload" << "path";
        QTest::newRow("upload, no device") << "upload" << "null";
        QTest::newRow("upload, device open for writing only") << "upload" << "write-only";
        QTest::newRow("empty folder, empty path") << "uploadEmptyFolder" << "path";
        QTest::newRow("download, device open for reading only") << "download2Stream" << "read-only";
        QTest::newRow("download, no device") << "download2Stream" << "null";
        QTest::newRow("range, device open for reading only") << "downloadBlob2Stream" << "read-only";
        QTest::newRow("range into memory, empty path") << "downloadBlob" << "path";
        QTest::newRow("signed link, expiry a second ago") << "signUrl" << "past";
        QTest::newRow("signed link, expiry now") << "signUrl" << "now";
        QTest::newRow("signed link, invalid expiry") << "signUrl" << "invalid";
    }

    void factoriesRefuseTheirInputs()
    {
        QFETCH(QString, factory);
        QFETCH(QString, fault);
        QVariantMap config = m_scripted;
        // A recognizable secret in the configuration, so the log can be searched for it after the
        // refusal.
        config.insert(QStringLiteral("SecretKey"), QStringLiteral("never-logged-secret"));
        if (fault == QLatin1String("config"))
            config.clear();
        // Only the path fault empties the key; the other rows use a valid one, so a refusal can be
        // traced to the fault the row names.
        const QString path = fault == QLatin1String("path") ? QString() : QStringLiteral("/object");
        QBuffer buffer;
        // The open mode is the opposite of what the factory needs: an upload has to read its
        // device, a download has to write to it. Rows with another fault get a buffer that allows
        // both.
        if (fault == QLatin1String("write-only"))
            buffer.open(QIODevice::WriteOnly);
        else if (fault == QLatin1String("read-only"))
            buffer.open(QIODevice::ReadOnly);
        else
            buffer.open(QIODevice::ReadWrite);
        QIODevice* device = fault == QLatin1String("null") ? nullptr : &buffer;
        // An hour ahead is a valid expiry. For the row "now", the clock has reached or passed the
        // chosen instant by the time the factory looks at it, so the expiry does not lie in the
        // future.
        QDateTime expires = QDateTime::currentDateTime().addSecs(3600);
        if (fault == QLatin1String("past"))
            expires = QDateTime::currentDateTime().addSecs(-1);
        else if (fault == QLatin1String("now"))
            expires = QDateTime::currentDateTime();
        else if (fault == QLatin1String("invalid"))
            expires = QDateTime();

        // Taken before the call, to show that a refused operation leaves no entry in the registry.
        const int registered = m_engine->operationCount();
        NrqTest::MessageCapture capture;
        QSharedPointer<IOperation> operation;
        if (factory == QLatin1String("upload"))
            operation = m_engine->upload(config, path, {}, device);
        else if (factory == QLatin1String("uploadEmptyFolder"))
            operation = m_engine->uploadEmptyFolder(config, path);
        else if (factory == QLatin1String("download2Stream"))
            operation = m_engine->download2Stream(config, path, device);
        else if (factory == QLatin1String("downloadBlob2Stream"))
            operation = m_engine->downloadBlob2Stream(config, path, 0, 10, device);
        else if (factory == QLatin1String("downloadBlob"))
            operation = m_engine->downloadBlob(config, path, 0, 10);
        else if (factory == QLatin1String("signUrl"))
            operation = m_engine->signUrl(config, path, true, expires);
        capture.stop();

        QVERIFY(!operation);
        QCOMPARE(m_engine->operationCount(), registered);
        const QString log = capture.text();
        // The message is matched literally and ends in the factory's name and fixed text, so
        // rewording it in the engine breaks these rows.
        QVERIFY2(log.contains(QStringLiteral("OperationManager : ") + factory + QStringLiteral(" input params is not valide")),
                 qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("never-logged-secret")), qPrintable(log));
    }

    void registryKeepsOperationsUntilRemoved()
    {
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        // A QBuffer takes new data only while it is closed, so setData() has to come before
        // open(), here and in the cases below.
        source.setData("registry");
        source.open(QIODevice::ReadOnly);
        const QSharedPointer<IOperation> operation =
            scope.watch(m_engine->upload(m_local, QStringLiteral("/registry.txt"), {}, &source));
        QVERIFY(operation);
        QCOMPARE(m_engine->getOperation(operation->id()), operation);
        QVERIFY(run(operation));
        // As these cases use the numbers, state 0 is not started, 2 is running, 3 is finished
        // without error and 4 is finished with an error.
        QCOMPARE(operation->state(), 3);
        // Finished, and still registered until the caller removes it.
        QCOMPARE(m_engine->getOperation(operation->id()), operation);
        operation->remove();
        QVERIFY(!m_engine->getOperation(operation->id()));
        // remove() drops the registry's entry, while the pointer held here keeps the object alive
        // and readable.
        QCOMPARE(operation->type(), OperationType::Upload);
        // An id the registry does not know must be tolerated; there is no result to check, only
        // that the call returns.
        m_engine->exec(QUuid::createUuid());
    }

    void uploadsReachTheFolderByteForByte_data()
    {
        QTest::addColumn<int>("size");
        // The sizes sit on both sides of the switch from memory to a part file. With the default
        // budget they are 104857599 bytes, which still fit in memory, and 104857600, which go
        // through a file.
        const int budget = int(m_engine->memoryUsed());
        QTest::newRow("0 bytes") << 0;
        QTest::newRow("a few bytes") << 7;
        QTest::newRow("just under the memory budget") << budget - 1;
        QTest::newRow("the memory budget, through a part file") << budget;
    }

    void uploadsReachTheFolderByteForByte()
    {
        QFETCH(int, size);
        const QByteArray content = randomBytes(size);
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        // The size is part of the key, so a row cannot be satisfied by a file that an earlier row
        // left behind.
        const QString key = QStringLiteral("/up/%1.bin").arg(size);
        const QSharedPointer<IOperation> operation = scope.watch(m_engine->upload(m_local, key, {}, &source));
        // Attached before the run, since a spy records only what is emitted after its creation.
        QSignalSpy started(operation.data(), &IOperation::started);
        QVERIFY(run(operation));
        QVERIFY2(!operation->isError(), qPrintable(operation->errorMessage()));
        QCOMPARE(started.count(), 1);
        QCOMPARE(qSharedPointerCast<Operation::UploadOnce>(operation)->size(), qint64(size));
        QVERIFY(storedBytes(key) == content);
        operation->remove();
        // Checked after remove(): whichever way the bytes went, neither a memory reservation nor a
        // part file may remain once the operation is gone.
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
    }

    void emptyFolderIsCreated()
    {
        // The key ends in a slash, yet the folder is looked up without it.
        const auto operation = m_engine->uploadEmptyFolder(m_local, QStringLiteral("/made/empty/"));
        QVERIFY(run(operation));
        QVERIFY2(!operation->isError(), qPrintable(operation->errorMessage()));
        QVERIFY(QFileInfo(stored(QStringLiteral("/made/empty"))).isDir());
        operation->remove();
    }

    void downloadsGiveTheStoredBytes_data()
    {
        QTest::addColumn<QString>("kind");
        // For the ranged kinds, size is the distance from the first byte to the last, not a
        // length. Position 70000 with size 9999 means bytes 70000 to 79999, and size 0 means one
        // byte. The "whole" row ignores both columns.
        QTest::addColumn<quint64>("position");
        QTest::addColumn<quint64>("size");
        QTest::newRow("whole into a stream") << "whole" << quint64(0) << quint64(0);
        QTest::newRow("first byte into a stream") << "stream" << quint64(0) << quint64(0);
        QTest::newRow("middle into a stream") << "stream" << quint64(1000) << quint64(4095);
        QTest::newRow("to the last byte into a stream") << "stream" << quint64(70000) << quint64(9999);
        QTest::newRow("first byte into memory") << "memory" << quint64(0) << quint64(0);
        QTest::newRow("middle into memory") << "memory" << quint64(12345) << quint64(54321);
        QTest::newRow("everything into memory") << "memory" << quint64(0) << quint64(79999);
    }

    void downloadsGiveTheStoredBytes()
    {
        QFETCH(QString, kind);
        QFETCH(quint64, position);
        QFETCH(quint64, size);
        const QByteArray content = randomBytes(80000);
        const QString key = QStringLiteral("/down/source.bin");
        store(key, content);
        // Adds 1 to turn the distance into a length: position 1000 and size 4095 give mid(1000,
        // 4096).
        const QByteArray expected = kind == QLatin1String("whole") ? content : content.mid(int(position), int(size + 1));

        NrqTest::OperationScope scope;
        // Stays empty in the "memory" rows, where the operation itself holds the bytes.
        QBuffer& out = scope.make<QBuffer>();
        out.open(QIODevice::WriteOnly);
        QSharedPointer<IOperation> operation;
        if (kind == QLatin1String("whole"))
            operation = m_engine->download2Stream(m_local, key, &out);
        else if (kind == QLatin1String("stream"))
            operation = m_engine->downloadBlob2Stream(m_local, key, position, size, &out);
        else
            operation = m_engine->downloadBlob(m_local, key, position, size);
        scope.watch(operation);
        QVERIFY(run(operation));
        QVERIFY2(!operation->isError(), qPrintable(operation->errorMessage()));
        // The bytes are read before remove(), because the checks after it expect the memory to be
        // given back.
        if (kind == QLatin1String("memory"))
            QVERIFY(qSharedPointerCast<Operation::DownloadBlob>(operation)->data() == expected);
        else
            QVERIFY(out.data() == expected);
        operation->remove();
        // No reservation and no stream entry may outlive a removed download, whichever kind it
        // was.
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(StreamManager::instance().count(), 0);
    }

    void missingObjectIsCode13()
    {
        NrqTest::OperationScope scope;
        QBuffer& out = scope.make<QBuffer>();
        out.open(QIODevice::WriteOnly);
        const auto operation = scope.watch(m_engine->download2Stream(m_local, QStringLiteral("/no/such/object"), &out));
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        // A key without a file behind it has to give this code through the local folder, along
        // with a message.
        QCOMPARE(operation->errorCode(), 13);
        QVERIFY(!operation->errorMessage().isEmpty());
        operation->remove();
    }

    void signedLinkOfTheLocalFolder()
    {
        store(QStringLiteral("/link.txt"), "linked");
        const auto operation =
            m_engine->signUrl(m_local, QStringLiteral("/link.txt"), false, QDateTime::currentDateTime().addSecs(60));
        QVERIFY(run(operation));
        QVERIFY2(!operation->isError(), qPrintable(operation->errorMessage()));
        const QUrl link(qSharedPointerCast<Operation::SignUrl>(operation)->data());
        // The local folder has no web address to sign, so its link is a file URL that leads back
        // to the stored file.
        QCOMPARE(link.toLocalFile(), stored(QStringLiteral("/link.txt")));
        operation->remove();
    }

    // Four plain threads each create, start, await and check 30 uploads of their own, 120 in
    // total, against the one engine. They write their findings to their own Outcome, and the test
    // thread checks these after joining them.
    void manyOperationsFromSeveralThreads()
    {
        // Results are collected instead of checked on the spot: a QVERIFY inside a thread's
        // function would return only from that function.
        struct Outcome
        {
            int done = 0;
            QStringList failures;
        };
        constexpr int Threads = 4;
        constexpr int PerThread = 30;
        // The threads' own: one that outlives a failed wait below writes nothing freed.
        const auto outcomes = std::make_shared<QVector<Outcome>>(Threads);
        QList<QThread*> threads;
        // Local copies, so the threads capture values and do not reach through this object while
        // they run.
        OperationManager* engine = m_engine;
        const QVariantMap local = m_local;
        const QString storage = m_storage.path();
        for (int t = 0; t < Threads; ++t) {
            threads << QThread::create([engine, local, storage, t, outcomes] {
                // Each thread touches only its own element, so no lock is needed. The vector is
                // not copied or resized while they run, so its storage stays where it is.
                Outcome& outcome = (*outcomes)[t];
                NrqTest::OperationScope scope;
                QList<QSharedPointer<IOperation>> operations;
                QList<std::shared_ptr<QBuffer>> devices;
                QList<QByteArray> contents;
                // Counts uploads created but not yet reported finished. Held by shared pointer so
                // that the connected lambdas own it too.
                const auto pending = std::make_shared<std::atomic<int>>(0);
                QObject watch; // ends the connections below with this frame
                for (int i = 0; i < PerThread; ++i) {
                    // The lengths differ for every upload: thread 0 has 1000, 1097, 1194 and so
                    // on, and thread 3 has 1003, 1100, 1197. Mixed-up contents therefore show in
                    // the length as well.
                    contents << randomBytes(1000 + 97 * i + t);
                    auto source = scope.keep(std::make_shared<QBuffer>());
                    source->setData(contents.last());
                    source->open(QIODevice::ReadOnly);
                    devices << source;
                    const auto operation = scope.watch(
                        engine->upload(local, QStringLiteral("/many/%1/%2").arg(t).arg(i), {}, source.get()));
                    operations << operation;
                    // With watch as context, the lambda runs in the thread that owns watch, so
                    // finished() from elsewhere is delivered once this thread processes events in
                    // qWaitFor() below.
                    QObject::connect(operation.data(), &IOperation::finished, &watch, [pending] { --*pending; });
                    ++*pending;
                }
                // Started only after the loop above has counted them all, so pending cannot fall
                // to zero while uploads are still being added.
                for (const auto& operation : operations)
                    operation->exec();
                if (!QTest::qWaitFor([pending] { return pending->load() == 0; }, FinishTimeoutMs))
                    outcome.failures << QStringLiteral("%1: %2 did not finish").arg(t).arg(pending->load());
                // Goes on after a failure, so one run reports every upload that went wrong and
                // removes them all.
                for (int i = 0; i < operations.size(); ++i) {
                    if (operations[i]->state() != 3)
                        outcome.failures << QStringLiteral("%1/%2: state %3 %4")
                                                .arg(t)
                                                .arg(i)
                                                .arg(operations[i]->state())
                                                .arg(operations[i]->errorMessage());
                    else if (bytesOf(storage + QStringLiteral("/many/%1/%2").arg(t).arg(i)) != contents[i])
                        outcome.failures << QStringLiteral("%1/%2: content differs").arg(t).arg(i);
                    else
                        ++outcome.done;
                    operations[i]->remove();
                }
            });
        }
        for (QThread* thread : threads)
            thread->start();
        for (QThread* thread : threads) {
            // Allows 10 seconds more than the thread's own wait, 40000 ms against 30000, so a
            // stuck upload is reported by the thread with its number before this check gives up.
            QVERIFY(thread->wait(FinishTimeoutMs + 10000));
            delete thread;
        }
        for (const Outcome& outcome : qAsConst(*outcomes)) {
            QVERIFY2(outcome.failures.isEmpty(), qPrintable(outcome.failures.join(QLatin1Char('\n'))));
            QCOMPARE(outcome.done, PerThread);
        }
    }

    // ---- cases no peer produces, through the scripted connection ----

    void providerExceptionsBecomeCodes_data()
    {
        QTest::addColumn<int>("thrown");
        QTest::addColumn<int>("code");
        QTest::newRow("signature") << 0 << 9;
        QTest::newRow("aborted") << 1 << 21;
        QTest::newRow("network") << 2 << 4;
    }

    void providerExceptionsBecomeCodes()
    {
        QFETCH(int, thrown);
        QFETCH(int, code);
        // The script runs on a worker, so the exception starts where a real connection would throw
        // it and has to cross to the operation as a code and a message.
        ScriptedConnection::setScript([thrown](const QString&, const QString&, const QVariantMap&) -> QByteArray {
            if (thrown == 0)
                throw Api::Exception::SignatureDoesNotMatch("<Error/>", QStringLiteral("signature does not match"));
            if (thrown == 1)
                throw Api::Exception::Terminated();
            // The 7 belongs to the exception and is not what the operation reports; this row
            // expects code 4.
            throw Api::Exception::Network(7, QStringLiteral("Couldn't connect to server"));
        });
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData("x");
        source.open(QIODevice::ReadOnly);
        const auto operation = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/e"), {}, &source));
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), code);
        QVERIFY(!operation->errorMessage().isEmpty());
        operation->remove();
        // A failed upload has to give its buffer back just like a successful one.
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
    }

    void keysReachTheConnectionUnchanged()
    {
        struct Seen
        {
            // The script writes the path on a worker while the test thread reads it, so both sides
            // take this lock.
            QMutex lock;
            QString path;
            QString last()
            {
                QMutexLocker locker(&lock);
                return path;
            }
        };
        const auto seen = std::make_shared<Seen>();
        ScriptedConnection::setScript([seen](const QString& call, const QString& path, const QVariantMap&) {
            QMutexLocker locker(&seen->lock);
            seen->path = path;
            // The upload needs a JSON object as its answer; the ranged download needs content to
            // cut its bytes from.
            return call == QLatin1String("upload") ? QByteArray("{}") : QByteArray("payload");
        });
        // Holds a percent sign that is no valid escape, one that is, URL separators, a plus sign
        // and a non-ASCII letter. Encoding or decoding the key once on the way would change it.
        const QString key = QStringLiteral("/50%zz/a%20b?#+ü.txt");
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData("k");
        source.open(QIODevice::ReadOnly);
        const auto upload = scope.watch(m_engine->upload(m_scripted, key, {}, &source));
        QVERIFY(run(upload));
        QCOMPARE(seen->last(), key);
        QBuffer& out = scope.make<QBuffer>();
        out.open(QIODevice::WriteOnly);
        const auto range = scope.watch(m_engine->downloadBlob2Stream(m_scripted, key, 1, 2, &out));
        QVERIFY(run(range));
        QCOMPARE(seen->last(), key);
        // Position 1 and size 2 mean bytes 1 to 3 of "payload", which are a, y and l.
        QCOMPARE(out.data(), QByteArray("ayl"));
        upload->remove();
        range->remove();
    }

    void connectionFollowsTheConfiguration()
    {
        // Echoes the secret of the configuration the connection works with, so the answer shows
        // which credentials really served the upload.
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap& config) {
            return QByteArray("{\"secret\":\"") + config.value(QStringLiteral("SecretKey")).toByteArray() + "\"}";
        });
        const int before = ScriptedConnection::created().loadAcquire();
        for (int i = 0; i < 12; ++i) {
            QVariantMap config = m_scripted;
            // Same account, credentials changed every other time.
            const QString secret = i % 2 ? QStringLiteral("second") : QStringLiteral("first");
            config.insert(QStringLiteral("SecretKey"), secret);
            NrqTest::OperationScope scope;
            QBuffer& source = scope.make<QBuffer>();
            source.setData("c");
            source.open(QIODevice::ReadOnly);
            const auto operation = scope.watch(m_engine->upload(config, QStringLiteral("/c"), {}, &source));
            QVERIFY(run(operation));
            // A worker that kept a connection made for the other secret would answer with the
            // wrong one here.
            QCOMPARE(qSharedPointerCast<Operation::UploadOnce>(operation)->info().value(QStringLiteral("secret")).toString(),
                     secret);
            operation->remove();
        }
        QVERIFY(ScriptedConnection::created().loadAcquire() > before);

        // Unchanged settings keep each worker's connection.
        const int reused = ScriptedConnection::created().loadAcquire();
        for (int i = 0; i < 12; ++i) {
            NrqTest::OperationScope scope;
            QBuffer& source = scope.make<QBuffer>();
            source.setData("r");
            source.open(QIODevice::ReadOnly);
            const auto operation = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/r"), {}, &source));
            QVERIFY(run(operation));
            operation->remove();
        }
        // The uploads run one after another with the same settings, so a worker creates at most
        // one new connection, for the first it serves: 4 at most for the 12 uploads.
        QVERIFY(ScriptedConnection::created().loadAcquire() - reused <= EngineThreads);
    }

    void refusedOrFailingConnectionEndsTheOperation_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("code");
        // A refused configuration ends in state 4 with code 0, so an error cannot be told from the
        // code alone. A factory that throws gives code 3.
        QTest::newRow("configuration refused") << "Refuse" << 0;
        QTest::newRow("factory throws") << "FactoryThrows" << 3;
    }

    void refusedOrFailingConnectionEndsTheOperation()
    {
        QFETCH(QString, key);
        QFETCH(int, code);
        QVariantMap config = m_scripted;
        // The column's text is itself a configuration key, which makes the scripted connection
        // refuse or its factory throw.
        config.insert(key, true);
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData("x");
        source.open(QIODevice::ReadOnly);
        const auto operation = scope.watch(m_engine->upload(config, QStringLiteral("/x"), {}, &source));
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        QCOMPARE(operation->errorCode(), code);
        QVERIFY(!operation->errorMessage().isEmpty());
        operation->remove();
        // The worker lives on.
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) { return QByteArray("{}"); });
        QBuffer& again = scope.make<QBuffer>();
        again.setData("y");
        again.open(QIODevice::ReadOnly);
        // Twice as many uploads as workers, to give the worker that met the failure a chance to
        // serve again.
        for (int i = 0; i < EngineThreads * 2; ++i) {
            const auto next = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/y"), {}, &again));
            // The previous round read the shared buffer to its end; without going back, the next
            // upload would start there and find nothing.
            again.seek(0);
            QVERIFY(run(next));
            QCOMPARE(next->state(), 3);
            next->remove();
        }
    }

    void jobWithoutAnswerStillEndsItsOperation()
    {
        // The engine takes the new object and returns the shared pointer under which it is
        // registered.
        const auto operation = m_engine->registerOperation(new SilentJob(m_scripted));
        QVERIFY(run(operation));
        QCOMPARE(operation->state(), 4);
        // Without an answer the operation must still end, as an internal error, or its caller
        // would wait for finished() until the time-out.
        QCOMPARE(operation->errorCode(), int(ErrorCode::Internal));
        QVERIFY(!operation->errorMessage().isEmpty());
        operation->remove();
    }

    void refusedAnswerIsSentAgainOrFailsItsOperation_data()
    {
        QTest::addColumn<int>("faults");
        QTest::addColumn<bool>("thrown");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("code");
        // Two faults mean the first two attempts to deliver the answer fail and the third
        // succeeds. 1000 is more than the engine attempts, so those rows expect the operation to
        // fail. The thrown column chooses between a refused send and one that throws.
        QTest::newRow("refused twice, then taken") << 2 << false << 3 << 0;
        QTest::newRow("thrown twice, then taken") << 2 << true << 3 << 0;
        QTest::newRow("refused every time") << 1000 << false << 4 << int(ErrorCode::Internal);
        QTest::newRow("thrown every time") << 1000 << true << 4 << int(ErrorCode::Internal);
    }

    void refusedAnswerIsSentAgainOrFailsItsOperation()
    {
        QFETCH(int, faults);
        QFETCH(bool, thrown);
        QFETCH(int, state);
        QFETCH(int, code);
        // Counts how often the job itself runs, as opposed to how often its answer is sent.
        const auto calls = std::make_shared<std::atomic<int>>(0);
        ScriptedConnection::setScript([calls](const QString&, const QString&, const QVariantMap&) {
            ++*calls;
            return QByteArray("{}");
        });
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData("answer");
        source.open(QIODevice::ReadOnly);
        const auto operation = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/answer"), {}, &source));
        OperationManager::setResultSendFaults(faults, thrown);
        // The result is kept and the faults are cleared before it is checked. A failing QVERIFY
        // returns at once and would leave the faults switched on for the following cases.
        const bool finished = run(operation);
        OperationManager::setResultSendFaults(0, false);
        QVERIFY(finished);
        QCOMPARE(operation->state(), state);
        QCOMPARE(operation->errorCode(), code);
        if (state == 4)
            QCOMPARE(operation->errorMessage(), QStringLiteral("The engine could not deliver a job's answer to its operation"));
        // The answer is sent again; the job itself runs once.
        QCOMPARE(calls->load(), 1);
        operation->remove();

        // Every worker lives on: as many jobs as workers run at the same time.
        const auto hold = std::make_shared<ScriptHold>();
        // Frees the held calls on every way out, including the return of a failed check.
        const auto lift = qScopeGuard([hold] { hold->lift(); });
        // Each call reports in and then keeps its worker. With 4 jobs, 4 calls can be inside
        // together only if all 4 workers still serve; with one lost, the count would stop at 3 and
        // the wait below would run out.
        ScriptedConnection::setScript([hold](const QString&, const QString&, const QVariantMap&) {
            hold->entered.release();
            hold->release.tryAcquire(1, FinishTimeoutMs);
            return QByteArray("{}");
        });
        QList<QSharedPointer<IOperation>> next;
        QList<std::shared_ptr<QBuffer>> sources;
        QList<std::shared_ptr<QSignalSpy>> spies;
        for (int i = 0; i < EngineThreads; ++i) {
            sources << scope.keep(std::make_shared<QBuffer>());
            sources.last()->setData("n");
            sources.last()->open(QIODevice::ReadOnly);
            next << scope.watch(m_engine->upload(m_scripted, QStringLiteral("/after/%1").arg(i), {}, sources.last().get()));
            // Made before exec(), so a finish that comes quickly is still recorded.
            spies << std::make_shared<QSignalSpy>(next.last().data(), &IOperation::finished);
            next.last()->exec();
        }
        QTRY_COMPARE_WITH_TIMEOUT(hold->entered.available(), EngineThreads, FinishTimeoutMs);
        hold->release.release(EngineThreads);
        for (int i = 0; i < EngineThreads; ++i) {
            // The count is looked at first because an earlier wait may already have delivered the
            // signal, and QSignalSpy::wait() returns true only for a new one.
            QVERIFY2(spies[i]->count() == 1 || spies[i]->wait(FinishTimeoutMs),
                     qPrintable(NrqTest::noSignal("finished", *next[i])));
            QCOMPARE(next[i]->state(), 3);
            next[i]->remove();
        }
    }

    void operationOutsideTheRegistryIsNotServed()
    {
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) { return QByteArray("{}"); });
        // Held by a shared pointer but not given to registerOperation(), so the engine cannot find
        // it by its id.
        QSharedPointer<IOperation> operation(new SilentJob(m_scripted));
        QSignalSpy finished(operation.data(), &IOperation::finished);
        operation->exec();
        // A registered operation started after it is served to its end meanwhile.
        const auto later = m_engine->uploadEmptyFolder(m_scripted, QStringLiteral("/served/"));
        QVERIFY(run(later));
        QCOMPARE(later->state(), 3);
        later->remove();
        // Delivers whatever is still queued for this thread, so that a late finished() would be
        // counted before the check.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(operation->state(), 0);
    }

    void slowJobDoesNotHoldTheOthers()
    {
        const auto hold = std::make_shared<ScriptHold>();
        const auto lift = qScopeGuard([hold] { hold->lift(); });
        ScriptedConnection::setScript([hold](const QString&, const QString& path, const QVariantMap&) {
            // Only the slow path blocks; the quick uploads run through the same script without
            // waiting.
            if (path == QLatin1String("/slow")) {
                hold->reached = true;
                hold->release.tryAcquire(1, FinishTimeoutMs);
            }
            return QByteArray("{}");
        });
        NrqTest::OperationScope scope;
        QBuffer& slowSource = scope.make<QBuffer>();
        slowSource.setData("slow");
        slowSource.open(QIODevice::ReadOnly);
        const auto slow = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/slow"), {}, &slowSource));
        QSignalSpy slowFinished(slow.data(), &IOperation::finished);
        slow->exec();
        // Waits until a worker is really held, otherwise the quick uploads might run before the
        // slow one has begun.
        QTRY_VERIFY_WITH_TIMEOUT(hold->reached.load(), FinishTimeoutMs);
        // One of the 4 workers is held, so these ten uploads can finish only through the others.
        for (int i = 0; i < 10; ++i) {
            QBuffer& source = scope.make<QBuffer>();
            source.setData("quick");
            source.open(QIODevice::ReadOnly);
            const auto quick = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/quick"), {}, &source));
            QVERIFY(run(quick));
            QCOMPARE(quick->state(), 3);
            quick->remove();
        }
        QCOMPARE(slowFinished.count(), 0);
        // Still running after the ten uploads, which shows that they passed it and did not wait
        // for it.
        QCOMPARE(slow->state(), 2);
        hold->release.release();
        QVERIFY2(slowFinished.count() > 0 || slowFinished.wait(FinishTimeoutMs),
                 qPrintable(NrqTest::noSignal("finished", *slow)));
        QCOMPARE(slow->state(), 3);
        slow->remove();
    }

    void answerOfARemovedOperationIsDroppedAndFreesItsBuffer()
    {
        const auto hold = std::make_shared<ScriptHold>();
        const auto lift = qScopeGuard([hold] { hold->lift(); });
        ScriptedConnection::setScript([hold](const QString&, const QString&, const QVariantMap&) {
            hold->reached = true;
            hold->release.tryAcquire(1, FinishTimeoutMs);
            return QByteArray("{}");
        });
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(QByteArray(5000, 'g'));
        source.open(QIODevice::ReadOnly);
        QSharedPointer<IOperation> operation =
            scope.watch(m_engine->upload(m_scripted, QStringLiteral("/gone"), {}, &source));
        operation->exec();
        QTRY_VERIFY_WITH_TIMEOUT(hold->reached.load(), FinishTimeoutMs);
        // The worker is held inside the call, so the 5000 bytes read from the source are exactly
        // what is reserved.
        QCOMPARE(MemoryManager::instance().used(), quint64(5000));
        operation->remove();
        // Gives up this case's own pointer too, so it does not keep the removed operation alive.
        operation.reset();
        // The memory has to come back while the scripted call is still held; the permit that lets
        // it return is given only afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(MemoryManager::instance().used(), quint64(0), FinishTimeoutMs);
        hold->release.release();
        // The next operation on the same threads is not confused by the late answer.
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) { return QByteArray("{}"); });
        for (int i = 0; i < EngineThreads; ++i) {
            QBuffer& again = scope.make<QBuffer>();
            again.setData("n");
            again.open(QIODevice::ReadOnly);
            const auto next = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/next"), {}, &again));
            QVERIFY(run(next));
            QCOMPARE(next->state(), 3);
            next->remove();
        }
    }

    void fullMemoryBudgetMakesUploadsWait()
    {
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) { return QByteArray("{}"); });
        MemoryManager& memory = MemoryManager::instance();
        // Leaves 100 bytes of the budget free, too few for the upload of 1000 bytes below. A null
        // id would mean the reservation was not granted.
        const QUuid hog = memory.tryReserved(memory.limit() - 100);
        QVERIFY(!hog.isNull());
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData(QByteArray(1000, 'w'));
        source.open(QIODevice::ReadOnly);
        const auto operation = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/waits"), {}, &source));
        QSignalSpy finished(operation.data(), &IOperation::finished);
        operation->exec();
        // An operation that needs no buffer, started after it, ends while it still waits.
        const auto later = m_engine->uploadEmptyFolder(m_scripted, QStringLiteral("/needs-no-buffer/"));
        QVERIFY(run(later));
        later->remove();
        // Its running state reaches this thread by a queued call.
        QTRY_COMPARE_WITH_TIMEOUT(operation->state(), 2, FinishTimeoutMs);
        QCOMPARE(finished.count(), 0);
        // The source has not been read: a waiting upload takes its bytes only once it has room for
        // them.
        QCOMPARE(source.pos(), qint64(0));
        // Giving back the reservation must be enough to set the upload going; exec() is not called
        // again.
        memory.remove(hog);
        QVERIFY2(finished.count() > 0 || finished.wait(FinishTimeoutMs),
                 qPrintable(NrqTest::noSignal("finished", *operation)));
        QCOMPARE(operation->state(), 3);
        operation->remove();
    }

    void secondExecRunsNothingTwice()
    {
        const auto calls = std::make_shared<std::atomic<int>>(0);
        ScriptedConnection::setScript([calls](const QString&, const QString& path, const QVariantMap&) {
            // Counts this upload only, because the empty folder created further down calls the
            // same script.
            if (path == QLatin1String("/once"))
                ++*calls;
            return QByteArray("{}");
        });
        NrqTest::OperationScope scope;
        QBuffer& source = scope.make<QBuffer>();
        source.setData("once");
        source.open(QIODevice::ReadOnly);
        const auto operation = scope.watch(m_engine->upload(m_scripted, QStringLiteral("/once"), {}, &source));
        QSignalSpy finished(operation.data(), &IOperation::finished);
        operation->exec();
        // The second call comes while the first is queued or running, the third after the
        // operation has finished. Neither may run the job again or emit finished() again.
        operation->exec();
        QVERIFY2(finished.count() > 0 || finished.wait(FinishTimeoutMs),
                 qPrintable(NrqTest::noSignal("finished", *operation)));
        operation->exec();
        // An operation started after the third exec is served to its end meanwhile.
        const auto later = m_engine->uploadEmptyFolder(m_scripted, QStringLiteral("/after-once/"));
        QVERIFY(run(later));
        later->remove();
        QCoreApplication::processEvents();
        QCOMPARE(calls->load(), 1);
        QCOMPARE(finished.count(), 1);
        operation->remove();
    }

    // Runs after the last case, even when cases failed, and clears what they share: the injected
    // faults and the script with everything it captured.
    void cleanupTestCase()
    {
        OperationManager::setResultSendFaults(0, false);
        ScriptedConnection::setScript(nullptr);
        // Deferred deletions wait for an event loop, and none is running here any more, so they
        // are carried out directly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Supplies a QCoreApplication without a GUI, which the queued signals and event processing in
// these cases depend on.
QTEST_GUILESS_MAIN(TestOperationManager)
#include "tst_operationmanager.moc"
