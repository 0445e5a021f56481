// How the single-request upload fills its part buffer and takes its answer, driven
// through makeJob and resultJob as a task thread would, without the engine's threads.

#include "operationrun.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploademptyfolder.h"
#include "Operation/Upload/uploadonce.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::UploadEmptyFolder;
using NRQ::Cloud::Operation::UploadOnce;

namespace {

// These values are never compared in the tests; the operations here are simply built with the same
// account.
const QVariantMap Account{{QStringLiteral("CloudType"), QStringLiteral("FileSystem")},
                          {QStringLiteral("CloudId"), QStringLiteral("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a11}")},
                          {Config::ContainerName, QStringLiteral("box")}};

// A one-way source (a pipe, a stream filter): its size() says only what is buffered.
class OneWay : public QIODevice
{
public:
    explicit OneWay(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_at >= m_data.size(); }
    // QIODevice::size() of a sequential device returns bytesAvailable(), so this cap makes the
    // claimed size at most 4096. The 10003 bytes of the pipe test claim 4096 at first; an upload
    // that went by size() would send only those.
    qint64 bytesAvailable() const override { return std::min<qint64>(4096, m_data.size() - m_at); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>({max, 65536, m_data.size() - m_at});
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// A file-like source that claims more bytes than it gives.
class Shrunk : public QBuffer
{
public:
    explicit Shrunk(const QByteArray& data)
    {
        setData(data);
        open(QIODevice::ReadOnly);
    }
    // The 9 bytes given in the test below are claimed as 18, while reads still end after the
    // ninth.
    qint64 size() const override { return QBuffer::size() * 2; }
};

// Looks a job's buffer up in the manager that BufferType names and leaves it there. A freed buffer
// is expected to read as an empty array, so emptiness alone does not tell it from a buffer that
// holds zero bytes.
QByteArray bytesOfBuffer(const QJsonObject& job)
{
    const QUuid id(job.value(JobKey::BufferId).toString());
    if (job.value(JobKey::BufferType).toString() == BufferKind::Memory)
        return MemoryManager::instance().get(id);
    const auto entry = TemporaryFileManager::instance().get(id);
    if (!entry)
        return QByteArray();
    entry->file()->seek(0);
    const QByteArray bytes = entry->file()->readAll();
    // Leaves the file at its start again, since reading the bytes moved the position to the end.
    entry->file()->seek(0);
    return bytes;
}

QJsonDocument succeed(const QJsonDocument& job)
{
    return QJsonDocument(JobDocument::success(job.object(), QJsonObject{{QStringLiteral("Etag"), QStringLiteral("t")}}));
}

} // namespace

// The tests take a job from an operation with makeJob() and, where an answer is wanted, play the
// worker by handing one to resultJob(). The buffer managers are process-wide singletons, so what
// one test leaves in them is there for the next.
class TestUploadOnce : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and data row, when the test's local operation is
    // already destroyed. Memory still in use then was never freed, and the failure is reported
    // against the test that left it.
    void cleanup() { QCOMPARE(MemoryManager::instance().used(), quint64(0)); }

    void bufferKindFollowsTheSize_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("kind");
        // The limit is exclusive: one byte under the configured budget still goes to memory, the
        // budget itself to a file. The budget has to fit an int, because the test sizes its array
        // with one.
        const qint64 budget = qint64(OperationManager::configuredMemoryUsed());
        QTest::newRow("a few bytes") << qint64(11) << BufferKind::Memory;
        QTest::newRow("just under the budget") << budget - 1 << BufferKind::Memory;
        QTest::newRow("the budget") << budget << BufferKind::File;
    }

    void bufferKindFollowsTheSize()
    {
        QFETCH(qint64, size);
        QFETCH(QString, kind);
        QByteArray content(int(size), Qt::Uninitialized);
        // Writes one byte in every 4096, the block's number modulo 256, so that a lost or moved
        // block shows: block 3 starts with 3. The other bytes stay as allocated, and the
        // comparison is only with this same array.
        for (int i = 0; i < content.size(); i += 4096)
            content[i] = char(i / 4096);
        QBuffer source(&content);
        source.open(QIODevice::ReadOnly);
        UploadOnce upload(Account, QStringLiteral("/a/b.bin"), {{QStringLiteral("RealSize"), size}}, &source, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);

        const QJsonDocument job = upload.makeJob();
        QVERIFY(job.isObject());
        const QJsonObject object = job.object();
        QCOMPARE(object.value(JobKey::Type).toString(), JobType::UploadOnce);
        QCOMPARE(object.value(JobKey::BufferType).toString(), kind);
        QCOMPARE(object.value(JobKey::Path).toString(), QStringLiteral("/a/b.bin"));
        QCOMPARE(object.value(JobKey::MetaData).toObject().value(QStringLiteral("RealSize")).toDouble(), double(size));
        QVERIFY(bytesOfBuffer(object) == content);
        // One request carries the whole upload, so there is no second job to hand out, even before
        // the answer.
        QVERIFY(upload.makeJob().isEmpty());

        upload.resultJob(succeed(job));
        // QSignalSpy::wait() counts only emissions made after it starts, so finished has to come
        // once resultJob() has returned; an emission inside that call would leave this waiting
        // until the timeout.
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 3);
        QCOMPARE(upload.size(), size);
        QCOMPARE(upload.info().value(QStringLiteral("Etag")).toString(), QStringLiteral("t"));
        // The buffer is freed with the answer.
        QVERIFY(bytesOfBuffer(object).isEmpty());
        // cleanup() looks at memory only, so the row that ends in a file is checked for leftovers
        // here.
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
    }

    void sizeZeroIsReadAsUnknownAndSentEmpty()
    {
        QBuffer source;
        source.open(QIODevice::ReadOnly);
        UploadOnce upload(Account, QStringLiteral("/empty"), {}, &source, nullptr);
        const QJsonDocument job = upload.makeJob();
        QCOMPARE(job.object().value(JobKey::BufferType).toString(), BufferKind::Memory);
        QVERIFY(bytesOfBuffer(job.object()).isEmpty());
        // An empty buffer and a missing one read alike in bytesOfBuffer(); find() shows that the
        // job does have a buffer, with zero bytes in it.
        QVERIFY(MemoryManager::instance().find(QUuid(job.object().value(JobKey::BufferId).toString())));
        upload.resultJob(succeed(job));
        QCOMPARE(upload.size(), qint64(0));
    }

    void oneWaySourceIsReadWholeWithoutItsClaimedSize()
    {
        const QByteArray content = QByteArray(10000, 'p') + "end";
        OneWay source(content);
        UploadOnce upload(Account, QStringLiteral("/pipe"), {}, &source, nullptr);
        const QJsonDocument job = upload.makeJob();
        QCOMPARE(job.object().value(JobKey::BufferType).toString(), BufferKind::Memory);
        QCOMPARE(bytesOfBuffer(job.object()), content);
        upload.resultJob(succeed(job));
        QCOMPARE(upload.size(), qint64(content.size()));
    }

    void longOneWaySourceSpillsToAFileWithinTheMemoryBound()
    {
        const qint64 length = UploadOnce::UnknownSizeProbe * 2 + 5;
        QByteArray content(int(length), 'x');
        content[int(length) - 1] = 'z';
        OneWay source(content);
        UploadOnce upload(Account, QStringLiteral("/long"), {}, &source, nullptr);
        const QJsonDocument job = upload.makeJob();
        QCOMPARE(job.object().value(JobKey::BufferType).toString(), BufferKind::File);
        // Memory used while the length was still unknown has to be given back by the time the job
        // is out.
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QVERIFY(bytesOfBuffer(job.object()) == content);
        upload.resultJob(succeed(job));
        QCOMPARE(upload.size(), length);
    }

    void waitsForMemoryWithoutReadingTheSource()
    {
        MemoryManager& memory = MemoryManager::instance();
        // Leaves 10 bytes of the pool free, too few for the 100-byte source. This needs a nearly
        // empty pool at the start, which cleanup() checks after each test.
        const QUuid hog = memory.tryReserved(memory.limit() - 10);
        QVERIFY(!hog.isNull());
        QBuffer source;
        source.setData(QByteArray(100, 's'));
        source.open(QIODevice::ReadOnly);
        UploadOnce upload(Account, QStringLiteral("/wait"), {}, &source, nullptr);
        // An empty document means "not yet" here: the call can be repeated, and the source has to
        // stay at position 0 until there is memory to hold its bytes.
        for (int i = 0; i < 3; ++i)
            QVERIFY(upload.makeJob().isEmpty());
        QCOMPARE(source.pos(), qint64(0));
        memory.remove(hog);
        const QJsonDocument job = upload.makeJob();
        QCOMPARE(bytesOfBuffer(job.object()), QByteArray(100, 's'));
        upload.resultJob(succeed(job));
    }

    void sourceShorterThanItsSizeFails()
    {
        Shrunk source("only half");
        UploadOnce upload(Account, QStringLiteral("/cut"), {}, &source, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        // Here the empty document means the end. The source gives half of what it claims, so no
        // request goes out, and finished comes without any call of resultJob().
        QVERIFY(upload.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 4);
        QCOMPARE(upload.errorCode(), 15);
        QVERIFY(!upload.errorMessage().isEmpty());
        QVERIFY(upload.makeJob().isEmpty());
    }

    void startPartIsSentWithoutReadingTheDevice()
    {
        QBuffer filled;
        filled.setData("filled before");
        filled.open(QIODevice::ReadOnly);
        const auto part = TemporaryFileManager::instance().tryAdd(13, filled);
        QVERIFY(!part.first.isNull());
        QBuffer source;
        source.setData("not read");
        source.open(QIODevice::ReadOnly);
        UploadOnce upload(Account, QStringLiteral("/start"), {}, &source, nullptr);
        // Has to be set before makeJob(), which then gives out this part under its own id. The
        // upload takes the part over: after the answer the manager no longer has it. The final
        // size is the part's 13, not the source's 8.
        upload.setStartPartId(part.first);
        const QJsonDocument job = upload.makeJob();
        QCOMPARE(job.object().value(JobKey::BufferType).toString(), BufferKind::File);
        QCOMPARE(job.object().value(JobKey::BufferId).toString(), part.first.toString());
        QCOMPARE(source.pos(), qint64(0));
        upload.resultJob(succeed(job));
        QCOMPARE(upload.size(), qint64(13));
        QVERIFY(!TemporaryFileManager::instance().get(part.first));
    }

    void failedAnswerFreesTheBufferAndKeepsTheCode()
    {
        QBuffer source;
        source.setData("data");
        source.open(QIODevice::ReadOnly);
        UploadOnce upload(Account, QStringLiteral("/denied"), {}, &source, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        const QJsonDocument job = upload.makeJob();
        // The code and text of a failure reach errorCode() and errorMessage() unchanged, and the
        // buffer is freed just as after a success.
        upload.resultJob(QJsonDocument(JobDocument::failure(job.object(), 9, QStringLiteral("refused"))));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.errorCode(), 9);
        QCOMPARE(upload.errorMessage(), QStringLiteral("refused"));
        QVERIFY(upload.info().isEmpty());
        QVERIFY(bytesOfBuffer(job.object()).isEmpty());
    }

    // A cancel while the request waits in the engine's queue for a worker ends the upload at
    // once, and the worker that takes it later refuses it; a request a worker took is waited for.
    void cancelEndsAtOnceUnlessAWorkerTookTheRequest_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("waiting for a worker") << false;
        QTest::newRow("taken by a worker") << true;
    }

    void cancelEndsAtOnceUnlessAWorkerTookTheRequest()
    {
        QFETCH(bool, taken);
        QBuffer source;
        source.setData("queued");
        source.open(QIODevice::ReadOnly);
        UploadOnce upload(Account, QStringLiteral("/queued"), {}, &source, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        const QJsonDocument job = upload.makeJob();
        QVERIFY(job.isObject());
        // jobGoingOut() marks the request as taken, so it has to come before cancel() for the two
        // rows to differ.
        if (taken)
            QVERIFY(upload.jobGoingOut(job.object()));
        upload.cancel();
        if (taken) {
            // A worker may still be reading the buffer, so cancel() leaves it in place, and the
            // upload ends only with the worker's answer.
            QCOMPARE(upload.requestedState(), int(IOperation::Created));
            QVERIFY(!bytesOfBuffer(job.object()).isEmpty());
            upload.resultJob(QJsonDocument(JobDocument::failure(job.object(), ErrorCode::Terminated,
                                                                Operation::IUpload::cancelledText())));
        } else {
            QCOMPARE(upload.requestedState(), int(IOperation::Failed));
            QVERIFY(bytesOfBuffer(job.object()).isEmpty());
            QVERIFY(!upload.jobGoingOut(job.object()));
            // The refused job's answer changes nothing.
            upload.resultJob(QJsonDocument(JobDocument::failure(job.object(), ErrorCode::Terminated,
                                                                Operation::IUpload::cancelledText())));
        }
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.errorCode(), int(ErrorCode::Terminated));
        // One more pass of the event loop must bring no second finished; in the waiting row both
        // the cancel and the late answer could have caused one.
        QVERIFY(!finished.wait(0) && finished.count() == 1);
        QVERIFY(bytesOfBuffer(job.object()).isEmpty());
    }

    void droppedOperationFreesItsBuffer()
    {
        QBuffer source;
        source.setData("held");
        source.open(QIODevice::ReadOnly);
        // Declared outside the block so that the buffer's id outlives the upload, whose destructor
        // has to free a buffer that never got an answer.
        QJsonDocument job;
        {
            UploadOnce upload(Account, QStringLiteral("/dropped"), {}, &source, nullptr);
            job = upload.makeJob();
            QVERIFY(!bytesOfBuffer(job.object()).isEmpty());
        }
        QVERIFY(bytesOfBuffer(job.object()).isEmpty());
    }

    void emptyFolderJob()
    {
        UploadEmptyFolder folder(Account, QStringLiteral("/new folder/"), nullptr);
        const QJsonObject job = folder.makeJob().object();
        QCOMPARE(job.value(JobKey::Type).toString(), JobType::UploadEmptyFolder);
        QCOMPARE(job.value(JobKey::Path).toString(), QStringLiteral("/new folder/"));
        QCOMPARE(folder.type(), OperationType::UploadEmptyFolder);
        QVERIFY(folder.makeJob().isEmpty());
        folder.resultJob(succeed(QJsonDocument(job)));
        // A single pass of the event loop has to be enough for the state to change after the
        // answer.
        QCoreApplication::processEvents();
        QCOMPARE(folder.state(), 3);
        QCOMPARE(folder.size(), qint64(0));
    }
};

// Provides the QCoreApplication whose event loop wait() and processEvents() run, without a GUI.
QTEST_GUILESS_MAIN(TestUploadOnce)
#include "tst_uploadonce.moc"
