// The multipart upload's stages driven through makeJob and resultJob as a task thread
// would, without the engine's threads: part numbering and order, parts in flight,
// buffer kinds, resume, and how failures end it.

#include "operationrun.h"
#include "Foundation/Utility/transferstops.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadmultipart.h"

#include <QBuffer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::UploadMultipart;

namespace {

// The engine's thread count for this run, set in initTestCase. Some tests take three or four parts
// before answering one, which needs at least this many slots for a provider with parallel parts.
constexpr int Threads = 4;
// Part size in bytes. Sources are sized as multiples of it plus a remainder, so the part count can
// be read off: 3 * Chunk + 1 is 3001 bytes, three full parts and a fourth of one byte.
constexpr int Chunk = 1000;

// Builds the account configuration the upload reads its provider and part size from. The upload
// info goes in only when a caller passes one, so by default the key is absent and not merely
// empty.
QVariantMap account(const QString& type, qint64 chunk = Chunk, const QVariant& uploadInfo = QVariant())
{
    QVariantMap config{{QStringLiteral("CloudType"), type},
                       {QStringLiteral("CloudId"), QStringLiteral("{5d0c4e52-3c59-4f0e-9a53-0c3c2b0d1a11}")},
                       {Config::ContainerName, QStringLiteral("box")},
                       {Config::ChunkSize, chunk}};
    // isValid and not isNull: a QVariant made from QString() is valid though null, so
    // emptyUploadInfoIsNoResumeData gets a configuration that has the key with an empty value.
    if (uploadInfo.isValid())
        config.insert(Config::UploadInfo, uploadInfo);
    return config;
}

// S3-compatible providers take parallel parts, the local folder does not.
const QString Parallel = QStringLiteral("S3Compatible");
const QString Sequential = QStringLiteral("FileSystem");

// A repeating run of 23 letters. As 23 does not divide Chunk, full parts start on different
// letters (1000 % 23 is 11, so the second part starts with 'l'), and a part read from the wrong
// offset or sent under the wrong number does not compare equal.
QByteArray content(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// A one-way source (a pipe): it tells its end only by giving nothing.
class OneWay : public QIODevice
{
public:
    explicit OneWay(QByteArray data)
        : m_data(std::move(data))
    {
        // Opened here, so a test can hand the device over as soon as it is built.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // A reader that asks for the end beforehand learns nothing; it has to read once more and get
    // no bytes.
    bool atEnd() const override { return false; }

protected:
    // Once everything is read n is 0, and that 0 is returned rather than -1. With 2000 bytes and
    // m_at at 2000, the next read copies nothing and leaves the position where it is.
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_data.size() - m_at);
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // QIODevice leaves writeData pure virtual, so it needs a body; each write is refused.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// Builds a successful answer from the job's own object, so a test decides which part is answered,
// and in what order, just by the job it passes in.
QJsonObject answer(const QJsonDocument& job, const QJsonValue& data)
{
    return JobDocument::success(job.object(), data);
}

// Reads the bytes a part job points to, from the memory or the temporary file manager depending on
// the buffer kind the job names. It only looks: the buffer stays with its manager until the upload
// lets go of it. A temporary file that is no longer registered gives an empty array.
QByteArray bufferOf(const QJsonObject& job)
{
    const QUuid id(job.value(JobKey::BufferId).toString());
    if (job.value(JobKey::BufferType).toString() == BufferKind::Memory)
        return MemoryManager::instance().get(id);
    const auto entry = TemporaryFileManager::instance().get(id);
    if (!entry)
        return QByteArray();
    const QByteArray bytes = entry->file()->readAll();
    // readAll leaves the file at its end; rewinding lets whoever reads the buffer next start from
    // the first byte again.
    entry->file()->seek(0);
    return bytes;
}

// Gives 0 for an empty document or a job without a part id, since toInt of an undefined value is
// 0. Comparing with a number from 1 up therefore also proves that a part job came out.
int partOf(const QJsonDocument& job)
{
    return job.object().value(JobKey::PartId).toInt();
}

// Begins: the begin job and its answer with the id.
void begin(UploadMultipart& upload, const QString& id = QStringLiteral("upload-7"))
{
    const QJsonDocument job = upload.makeJob();
    // A failed QCOMPARE returns from this helper only, not from the test that called it. The test
    // then goes on with an upload whose begin was never answered, so the first failure reported is
    // the one to look at.
    QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartBegin);
    upload.resultJob(QJsonDocument(answer(job, id)));
}

// A job as a worker takes it to run it: the upload then counts it on the wire.
QJsonDocument takenByAWorker(UploadMultipart& upload, const QJsonDocument& job)
{
    // The call is what marks the job as taken, so it has to run for its effect too. A refusal is
    // only a warning because QVERIFY needs a function that returns void, and this one returns the
    // job.
    if (!upload.jobGoingOut(job.object()))
        qWarning("the upload refused a job a worker took");
    return job;
}

// Tells whether the operation's own lock is held (a held QMutex refuses tryLock, also to
// the thread that holds it).
class LockProbe : public UploadMultipart
{
public:
    using UploadMultipart::UploadMultipart;
    bool locked()
    {
        // When tryLock succeeds the probe itself holds the mutex, so it must unlock before
        // returning or the operation's next use of it would block.
        if (!m_mutex.tryLock())
            return true;
        m_mutex.unlock();
        return false;
    }
};

} // namespace

// Each test builds its own upload over a local source and plays the worker by answering the jobs
// it takes. States are compared as numbers: 3 for a completed upload, 4 for a failed or cancelled
// one. requestedState is checked right after the call that decides the end, state only after the
// finished signal has been waited for.
class TestUploadMultipart : public QObject
{
    Q_OBJECT

private slots:
    // Fixed before the first test, so the number of parts in flight does not depend on the
    // machine's processor count.
    void initTestCase() { OperationManager::setThreadCount(Threads); }

    // Runs after each test function and each data row, when the test's locals are already
    // destroyed. The managers are shared by the whole process, so a buffer that neither an answer
    // nor the upload's destructor released shows up here, with the test that left it.
    void cleanup()
    {
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
    }

    void partsAreNumberedInReadOrderAndListedInPartOrder()
    {
        const QByteArray bytes = content(3 * Chunk + 1);
        // Declared ahead of the upload, so it is destroyed after it; the upload reads from this
        // pointer each time it makes a part.
        QBuffer source;
        source.setData(bytes);
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/big.bin"), {{QStringLiteral("k"), 1}}, &source,
                               QByteArray(), nullptr);
        QSignalSpy announced(&upload, &UploadMultipart::updateUploadInfo);
        QSignalSpy finished(&upload, &IOperation::finished);

        const QJsonDocument beginJob = upload.makeJob();
        QCOMPARE(beginJob.object().value(JobKey::Path).toString(), QStringLiteral("/big.bin"));
        QCOMPARE(beginJob.object().value(JobKey::MetaData).toObject().value(QStringLiteral("k")).toInt(), 1);
        // Nothing goes out while the begin is unanswered, because each part has to name the upload
        // id that answer brings.
        QVERIFY(upload.makeJob().isEmpty());
        upload.resultJob(QJsonDocument(answer(beginJob, QStringLiteral("upload-7"))));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced.at(0).at(0).toByteArray(), QByteArray("upload-7"));
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("upload-7"));

        QList<QJsonDocument> parts;
        for (int i = 0; i < 4; ++i)
            parts << upload.makeJob();
        // The fourth part took the last byte and all four slots are in use. The completion cannot
        // be made yet either, as it needs a tag from each part.
        QVERIFY(upload.makeJob().isEmpty());
        for (int i = 0; i < 4; ++i) {
            const QJsonObject part = parts[i].object();
            QCOMPARE(part.value(JobKey::Type).toString(), JobType::UploadMultipartPart);
            QCOMPARE(part.value(JobKey::PartId).toInt(), i + 1);
            QCOMPARE(part.value(JobKey::UploadInfo).toString(), QStringLiteral("upload-7"));
            QCOMPARE(part.value(JobKey::BufferType).toString(), BufferKind::Memory);
            // Only a resumed part carries a stored record; in a new upload the key is absent
            // altogether.
            QVERIFY(!part.contains(JobKey::UploadParts));
            // For the last part mid(3000, 1000) yields the single byte left, so a short final
            // buffer is checked as well.
            QCOMPARE(bufferOf(part), bytes.mid(i * Chunk, Chunk));
        }
        // Answers in any order; the end lists the parts in part order.
        for (int i : {1, 3, 0, 2}) {
            // Checked before each answer, the last one too: with three of four parts answered the
            // completion is still held back.
            QVERIFY(upload.makeJob().isEmpty());
            upload.resultJob(QJsonDocument(answer(parts[i], QStringLiteral("tag-%1").arg(i + 1))));
        }
        const QJsonObject end = upload.makeJob().object();
        QCOMPARE(end.value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
        const QJsonArray listed = end.value(JobKey::Parts).toArray();
        QCOMPARE(listed.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(listed[i].toObject().value(JobKey::PartNumber).toInt(), i + 1);
            // The tags arrived as tag-2, tag-4, tag-1, tag-3. Finding tag-1 to tag-4 here shows
            // that the list is ordered by part number and that each tag stayed with its own part.
            QCOMPARE(listed[i].toObject().value(JobKey::PartTag).toString(), QStringLiteral("tag-%1").arg(i + 1));
        }
        QVERIFY(upload.makeJob().isEmpty());
        upload.resultJob(QJsonDocument(answer(QJsonDocument(end), QJsonObject{{QStringLiteral("Name"), QStringLiteral("big.bin")}})));
        // QSignalSpy::wait counts only signals that arrive during the wait. It succeeds because
        // finished comes through the event loop; emitted inside resultJob it would already lie
        // behind this call and the wait would time out.
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 3);
        QCOMPARE(upload.size(), qint64(bytes.size()));
        QCOMPARE(upload.info().value(QStringLiteral("Name")).toString(), QStringLiteral("big.bin"));
        // The id stays readable after a successful end, too.
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("upload-7"));
        QCOMPARE(finished.count(), 1);
    }

    void partsInFlightFollowTheProvider_data()
    {
        QTest::addColumn<QString>("type");
        // How many parts makeJob gives out before it answers with an empty job until one of them
        // is answered.
        QTest::addColumn<int>("inFlight");
        QTest::newRow("parallel parts: the thread count") << Parallel << Threads;
        QTest::newRow("no parallel parts: one at a time") << Sequential << 1;
        QTest::newRow("unknown provider: one at a time") << QStringLiteral("NoSuchCloud") << 1;
    }

    void partsInFlightFollowTheProvider()
    {
        QFETCH(QString, type);
        QFETCH(int, inFlight);
        QBuffer source;
        // Ten parts' worth, while at most five are taken, so the empty job below comes from the
        // limit and not from the end of the source.
        source.setData(content(10 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(type), QStringLiteral("/p"), {}, &source, QByteArray(), nullptr);
        begin(upload);
        QList<QJsonDocument> out;
        for (int i = 0; i < inFlight; ++i)
            out << upload.makeJob();
        for (const QJsonDocument& job : out)
            QVERIFY(!job.isEmpty());
        QVERIFY(upload.makeJob().isEmpty());
        upload.resultJob(QJsonDocument(answer(out.takeFirst(), QStringLiteral("t"))));
        const QJsonDocument next = upload.makeJob();
        // One answer frees exactly one slot. With four in flight the next job is part 5 and the
        // one after is refused; with one in flight it is part 2.
        QCOMPARE(partOf(next), inFlight + 1);
        QVERIFY(upload.makeJob().isEmpty());
        out << next;
        // Answering what is still out lets the upload release the buffers of these parts.
        for (const QJsonDocument& job : out)
            upload.resultJob(QJsonDocument(answer(job, QStringLiteral("t"))));
    }

    void bufferKindFollowsTheMemoryBudget_data()
    {
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<QString>("kind");
        // The rows sit on either side of the boundary: a part of budget - 1 bytes is held in
        // memory, one of exactly the budget goes to a temporary file.
        const qint64 budget = qint64(OperationManager::configuredMemoryUsed());
        QTest::newRow("one byte below the budget") << budget - 1 << BufferKind::Memory;
        QTest::newRow("the budget") << budget << BufferKind::File;
    }

    void bufferKindFollowsTheMemoryBudget()
    {
        QFETCH(qint64, chunk);
        QFETCH(QString, kind);
        QBuffer source;
        // The ten extra bytes make the first part a full one with more to follow. Only kind and
        // length are compared, so a plain fill will do. The cast means the configured budget has
        // to fit an int.
        source.setData(QByteArray(int(chunk) + 10, 'm'));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel, chunk), QStringLiteral("/k"), {}, &source, QByteArray(), nullptr);
        begin(upload);
        const QJsonDocument first = upload.makeJob();
        QCOMPARE(first.object().value(JobKey::BufferType).toString(), kind);
        QCOMPARE(bufferOf(first.object()).size(), int(chunk));
        // The answer releases the memory or the temporary file, whichever this row used; cleanup
        // checks both managers.
        upload.resultJob(QJsonDocument(answer(first, QStringLiteral("t"))));
    }

    void resumeSendsTheListedRecordWithItsPart()
    {
        QBuffer source;
        source.setData(content(3 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/r"), {{QStringLiteral("m"), 2}}, &source,
                               QByteArray("kept-id"), nullptr);
        QSignalSpy announced(&upload, &UploadMultipart::updateUploadInfo);
        const QJsonDocument listing = upload.makeJob();
        QCOMPARE(listing.object().value(JobKey::Type).toString(), JobType::UploadMultipartListParts);
        QCOMPARE(listing.object().value(JobKey::UploadInfo).toString(), QStringLiteral("kept-id"));
        QCOMPARE(listing.object().value(JobKey::MetaData).toObject().value(QStringLiteral("m")).toInt(), 2);
        // Records as a provider's listing gives them. The test compares whole objects later, so
        // they have to reach the part jobs unchanged.
        const QJsonObject one{{QStringLiteral("PartNumber"), 1}, {QStringLiteral("Size"), Chunk}, {QStringLiteral("ETag"), QStringLiteral("e1")}};
        const QJsonObject two{{QStringLiteral("PartNumber"), 2}, {QStringLiteral("Size"), Chunk}, {QStringLiteral("ETag"), QStringLiteral("e2")}};
        upload.resultJob(QJsonDocument(answer(listing, QJsonArray{one, two})));
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("kept-id"));
        // A resumed id was given by the caller, so there is nothing new to announce.
        QCOMPARE(announced.count(), 0);

        // A braced list evaluates its elements from left to right, so these are parts 1, 2 and 3
        // in that order.
        QList<QJsonDocument> parts{upload.makeJob(), upload.makeJob(), upload.makeJob()};
        // A part already stored is still read and handed out as a job. It brings its own record as
        // a list of one, not the whole listing, and part 3, which the provider does not hold,
        // brings none.
        QCOMPARE(parts[0].object().value(JobKey::UploadParts).toArray(), QJsonArray{one});
        QCOMPARE(parts[1].object().value(JobKey::UploadParts).toArray(), QJsonArray{two});
        QVERIFY(!parts[2].object().contains(JobKey::UploadParts));
        for (const QJsonDocument& job : parts)
            upload.resultJob(QJsonDocument(answer(job, QStringLiteral("t"))));
        // This job is left unanswered: the upload is dropped with its completion pending, which
        // must leave no buffer behind.
        QCOMPARE(upload.makeJob().object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
    }

    void resumeThatFindsNoPartsBeginsAnew()
    {
        QBuffer source;
        source.setData(content(Chunk + 1));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/n"), {}, &source, QByteArray("old-id"), nullptr);
        QSignalSpy announced(&upload, &UploadMultipart::updateUploadInfo);
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("old-id"));
        const QJsonDocument listing = upload.makeJob();
        // The provider knows the id but holds no parts for it, so the upload drops the id and
        // starts over instead of continuing under it.
        upload.resultJob(QJsonDocument(answer(listing, QJsonArray())));
        // No longer resumed: a record written now names no upload until the new one is begun.
        QVERIFY(upload.multipartUploadInfo().isEmpty());
        const QJsonDocument beginJob = upload.makeJob();
        QCOMPARE(beginJob.object().value(JobKey::Type).toString(), JobType::UploadMultipartBegin);
        // The begin job must not carry the old id along, or it would still refer to the upload
        // just given up.
        QVERIFY(!beginJob.object().contains(JobKey::UploadInfo));
        upload.resultJob(QJsonDocument(answer(beginJob, QStringLiteral("new-id"))));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("new-id"));
        const QJsonDocument part = upload.makeJob();
        QCOMPARE(part.object().value(JobKey::UploadInfo).toString(), QStringLiteral("new-id"));
        upload.resultJob(QJsonDocument(answer(part, QStringLiteral("t"))));
    }

    void emptyUploadInfoIsNoResumeData()
    {
        QBuffer source;
        source.setData(content(10));
        source.open(QIODevice::ReadOnly);
        // Here the configuration has the upload info key with an empty string, and the
        // constructor's id is empty as well. Presence of the key alone must not lead to a listing.
        UploadMultipart upload(account(Parallel, Chunk, QString()), QStringLiteral("/e"), {}, &source, QByteArray(),
                               nullptr);
        const QJsonDocument first = upload.makeJob();
        QCOMPARE(first.object().value(JobKey::Type).toString(), JobType::UploadMultipartBegin);
        QVERIFY(!first.object().contains(JobKey::UploadInfo));
    }

    void uploadIdIsAnnouncedWithNoLockHeld()
    {
        QBuffer source;
        source.setData(content(2 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/a"), {}, &source, QByteArray(), nullptr);
        // Filled by the slot while resultJob is still running inside begin, and checked once that
        // has returned.
        QJsonDocument fromSlot;
        // A receiver in the emitting thread may use the operation at once.
        connect(&upload, &UploadMultipart::updateUploadInfo, this, [&] { fromSlot = upload.makeJob(); },
                Qt::DirectConnection);
        // The slot calls makeJob in the middle of this call. Were the operation's mutex held
        // during the signal, the test would hang here rather than fail, as the mutex is not
        // recursive. The id must also be in place by then, since the slot gets part 1 and not an
        // empty job.
        begin(upload);
        QCOMPARE(partOf(fromSlot), 1);
        upload.resultJob(QJsonDocument(answer(fromSlot, QStringLiteral("t"))));
        const QJsonDocument second = upload.makeJob();
        upload.resultJob(QJsonDocument(answer(second, QStringLiteral("t"))));
    }

    void newUploadIsAnnouncedByTheMakeJobThatBeginsIt_data()
    {
        QTest::addColumn<QByteArray>("uploadId");
        QTest::addColumn<bool>("partsStored");
        // How often beginningUpload is expected over the whole upload: once when a begin is sent,
        // whether at first or after an empty listing, and not at all when stored parts are
        // continued.
        QTest::addColumn<int>("announcements");
        QTest::newRow("new upload") << QByteArray() << false << 1;
        QTest::newRow("resume the provider holds nothing of") << QByteArray("old-id") << false << 1;
        QTest::newRow("resume of stored parts") << QByteArray("old-id") << true << 0;
    }

    // Before the begin job is handed out, with no lock held: a receiver in the task thread
    // has noted the upload before the provider can issue its id.
    void newUploadIsAnnouncedByTheMakeJobThatBeginsIt()
    {
        QFETCH(QByteArray, uploadId);
        QFETCH(bool, partsStored);
        QFETCH(int, announcements);
        QBuffer source;
        source.setData(content(Chunk + 1));
        source.open(QIODevice::ReadOnly);
        LockProbe upload(account(Parallel), QStringLiteral("/n"), {}, &source, uploadId, nullptr);
        // One entry for each announcement, telling whether the lock was held, so its size serves
        // as the count of announcements.
        QList<bool> lockedWhenAnnounced;
        connect(&upload, &UploadMultipart::beginningUpload, this,
                [&] { lockedWhenAnnounced << upload.locked(); }, Qt::DirectConnection);

        QJsonDocument job = upload.makeJob();
        if (!uploadId.isEmpty()) {
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartListParts);
            // Asking for the listing announces nothing, as only its answer decides whether a new
            // upload is needed.
            QCOMPARE(lockedWhenAnnounced.size(), 0);
            const QJsonObject stored{{QStringLiteral("PartNumber"), 1}, {QStringLiteral("Size"), Chunk},
                                     {QStringLiteral("ETag"), QStringLiteral("e1")}};
            upload.resultJob(QJsonDocument(answer(job, partsStored ? QJsonArray{stored} : QJsonArray())));
            job = upload.makeJob();
        }
        if (announcements > 0) {
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartBegin);
            // One entry, and false: the signal came before makeJob returned the begin job, and
            // with the lock free.
            QCOMPARE(lockedWhenAnnounced, QList<bool>{false});
            upload.resultJob(QJsonDocument(answer(job, QStringLiteral("new-id"))));
            job = upload.makeJob();
        }
        // Parts and the end announce nothing more.
        while (job.object().value(JobKey::Type).toString() == JobType::UploadMultipartPart) {
            // Answering before asking again keeps one part in flight. The source of Chunk + 1
            // bytes takes two rounds, and the first job that is not a part leaves the loop, where
            // it has to be the completion.
            upload.resultJob(QJsonDocument(answer(job, QStringLiteral("t"))));
            job = upload.makeJob();
        }
        QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
        upload.resultJob(QJsonDocument(answer(job, QJsonObject())));
        // Readable at once without running the event loop, since the answer to the completion
        // settles the requested state inside resultJob.
        QCOMPARE(upload.requestedState(), 3);
        QCOMPARE(lockedWhenAnnounced.size(), announcements);
    }

    void firstPartFailureStandsAndEndsOnce()
    {
        QBuffer source;
        // Five parts' worth with three taken, so two more could still be made. That makeJob gives
        // nothing after the failure is thus due to the failure and not to an exhausted source.
        source.setData(content(5 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/f"), {}, &source, QByteArray(), nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        begin(upload);
        const QJsonDocument one = upload.makeJob();
        const QJsonDocument two = upload.makeJob();
        const QJsonDocument three = upload.makeJob();
        upload.resultJob(QJsonDocument(JobDocument::failure(two.object(), 4, QStringLiteral("connection reset"))));
        // Late answers, a success and a second failure: both free their buffers, neither counts.
        upload.resultJob(QJsonDocument(answer(one, QStringLiteral("t1"))));
        upload.resultJob(QJsonDocument(JobDocument::failure(three.object(), 9, QStringLiteral("later failure"))));
        QVERIFY(upload.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        // Gives a second finished, had the later failure queued one, the chance to arrive before
        // the count is compared.
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(upload.state(), 4);
        QCOMPARE(upload.errorCode(), 4);
        // Code and text are those of the failure that came first, code 4, not of the later one
        // with code 9.
        QCOMPARE(upload.errorMessage(), QStringLiteral("connection reset"));
        // Part 1 was answered with success, but only after the upload had failed, so its bytes are
        // not counted.
        QCOMPARE(upload.size(), qint64(0));
        // The id outlives the failure, so the parts already stored can be resumed.
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("upload-7"));
    }

    // A cancel in each stage, the jobs on their way taken by a worker: nothing is sent after
    // it, their answers decide when it ends, and a completion already sent ends it as the
    // provider answers.
    void cancelSendsNothingMore_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("endState");
        // The id the upload is constructed with; the next column is the id it must report after
        // the end. They differ where a new upload got its id from the begin's answer.
        QTest::addColumn<QByteArray>("resumed");
        QTest::addColumn<QByteArray>("uploadId");
        QTest::newRow("before the begin") << "start" << 4 << QByteArray() << QByteArray();
        QTest::newRow("begin on its way") << "begin" << 4 << QByteArray() << QByteArray("upload-7");
        QTest::newRow("parts on the wire") << "parts" << 4 << QByteArray() << QByteArray("upload-7");
        QTest::newRow("completion sent") << "end" << 3 << QByteArray() << QByteArray("upload-7");
        // A resumed upload keeps the id it resumes, whether or not its listing was made.
        QTest::newRow("resume, before its listing") << "start" << 4 << QByteArray("kept-id") << QByteArray("kept-id");
        QTest::newRow("resume, listing on its way") << "listing" << 4 << QByteArray("kept-id") << QByteArray("kept-id");
    }

    void cancelSendsNothingMore()
    {
        QFETCH(QString, stage);
        QFETCH(int, endState);
        QFETCH(QByteArray, resumed);
        QFETCH(QByteArray, uploadId);
        QBuffer source;
        // 2010 bytes make parts of 1000, 1000 and 10. That is one below the thread count, so a
        // slot stays free and only the cancel can keep makeJob from giving more.
        source.setData(content(2 * Chunk + 10));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/c"), {}, &source, resumed, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        QSignalSpy announced(&upload, &UploadMultipart::updateUploadInfo);
        // Jobs a worker has taken, each with the data its answer will bring. A null value stands
        // for a transfer that was cut off and is answered as a failure further down.
        QList<QPair<QJsonDocument, QJsonValue>> onTheWire;
        if (stage == QLatin1String("start")) {
            // No job is out in this stage, so the loop over the answers has nothing to do and the
            // cancel alone has to end the upload.
            upload.cancel();
        } else if (stage == QLatin1String("listing")) {
            const QJsonDocument job = takenByAWorker(upload, upload.makeJob());
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartListParts);
            upload.cancel();
            const QJsonObject stored{{QStringLiteral("PartNumber"), 1}, {QStringLiteral("Size"), Chunk},
                                     {QStringLiteral("ETag"), QStringLiteral("e1")}};
            onTheWire.append({job, QJsonArray{stored}});
        } else if (stage == QLatin1String("begin")) {
            const QJsonDocument job = takenByAWorker(upload, upload.makeJob());
            upload.cancel();
            onTheWire.append({job, QStringLiteral("upload-7")});
        } else {
            begin(upload);
            QList<QJsonDocument> parts{upload.makeJob(), upload.makeJob(), upload.makeJob()};
            QCOMPARE(partOf(parts.last()), 3);
            // Marked as taken before the cancel, because a cancel waits only for jobs a worker
            // has; parts still queued would be given up at once.
            for (const QJsonDocument& part : qAsConst(parts))
                takenByAWorker(upload, part);
            if (stage == QLatin1String("parts")) {
                upload.cancel();
                // The first is cut off; the second's body was whole and it was stored.
                upload.resultJob(QJsonDocument(JobDocument::failure(parts[0].object(), ErrorCode::Terminated,
                                                                    QStringLiteral("cut off"))));
                onTheWire.append({parts[1], QStringLiteral("t2")});
                onTheWire.append({parts[2], QJsonValue()});
            } else {
                for (int i = 0; i < parts.size(); ++i)
                    upload.resultJob(QJsonDocument(answer(parts[i], QStringLiteral("t%1").arg(i + 1))));
                const QJsonDocument end = takenByAWorker(upload, upload.makeJob());
                QCOMPARE(end.object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
                upload.cancel();
                onTheWire.append({end, QJsonObject{{QStringLiteral("Name"), QStringLiteral("c")}}});
            }
        }
        // In each stage the cancel registers the upload's id as stopped, even when only the
        // completion is left to be answered.
        QVERIFY(Utility::TransferStops::isStopped(upload.id()));
        // Nothing more goes out while answers are on their way, and none ends it early.
        for (const auto& out : qAsConst(onTheWire)) {
            QVERIFY(upload.makeJob().isEmpty());
            // Still Created before each answer, the last one included. So it is the last answer on
            // the wire that ends the upload, not the cancel and not an earlier answer.
            QCOMPARE(upload.requestedState(), int(IOperation::Created));
            upload.resultJob(QJsonDocument(out.second.isUndefined() || out.second.isNull()
                                               ? JobDocument::failure(out.first.object(), ErrorCode::Terminated,
                                                                      QStringLiteral("cut off"))
                                               : answer(out.first, out.second)));
        }
        QVERIFY(upload.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), endState);
        if (endState == 4) {
            QCOMPARE(upload.errorCode(), int(ErrorCode::Terminated));
            // The text is that of the cancel and not the "cut off" of an answer, so the user sees
            // the same message whatever was on the wire.
            QCOMPARE(upload.errorMessage(), Operation::IUpload::cancelledText());
        }
        QCOMPARE(upload.multipartUploadInfo(), uploadId);
        // The id the provider issued after the cancel is announced, so a resume record names it.
        QCOMPARE(announced.count(), uploadId.isEmpty() || !resumed.isEmpty() ? 0 : 1);
    }

    // A cancel while jobs of the upload wait in the engine's queue for a worker (the workers
    // busy with other uploads' parts): it ends once the jobs a worker took have answered,
    // without the waiting ones, whose buffers are freed and which a worker then refuses.
    void cancelDoesNotWaitForJobsNoWorkerTook_data()
    {
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QByteArray>("resumed");
        QTest::addColumn<QByteArray>("uploadId");
        // The begin never reached the provider, so no id exists and none is expected at the end;
        // the listing row keeps the id it was given.
        QTest::newRow("its begin") << "begin" << QByteArray() << QByteArray();
        QTest::newRow("its listing") << "listing" << QByteArray("kept-id") << QByteArray("kept-id");
        QTest::newRow("parts behind one on the wire") << "parts" << QByteArray() << QByteArray("upload-7");
        QTest::newRow("its completion") << "end" << QByteArray() << QByteArray("upload-7");
    }

    void cancelDoesNotWaitForJobsNoWorkerTook()
    {
        QFETCH(QString, waiting);
        QFETCH(QByteArray, resumed);
        QFETCH(QByteArray, uploadId);
        QBuffer source;
        // 3010 bytes make four parts, the last of ten bytes, which equals the thread count. All of
        // them can be made before the first answer.
        source.setData(content(3 * Chunk + 10));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/c"), {}, &source, resumed, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        QList<QJsonDocument> queued;
        QJsonDocument onTheWire;
        if (waiting == QLatin1String("begin") || waiting == QLatin1String("listing")) {
            // Made but never passed to jobGoingOut, which is what a job still waiting in the queue
            // looks like to the upload.
            queued << upload.makeJob();
        } else {
            begin(upload);
            QList<QJsonDocument> parts;
            for (int i = 0; i < Threads; ++i)
                parts << upload.makeJob();
            QCOMPARE(partOf(parts.last()), Threads);
            if (waiting == QLatin1String("parts")) {
                // Part 1 is on the wire, the other three only wait. The cancel must wait for the
                // first and give up the rest.
                onTheWire = takenByAWorker(upload, parts.takeFirst());
                queued = parts;
            } else {
                // All parts are taken and answered, so the completion is the only job left and
                // nothing is on the wire when the cancel comes.
                for (int i = 0; i < parts.size(); ++i)
                    upload.resultJob(QJsonDocument(
                        answer(takenByAWorker(upload, parts[i]), QStringLiteral("t%1").arg(i + 1))));
                queued << upload.makeJob();
                QCOMPARE(queued.first().object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
            }
        }
        upload.cancel();
        if (!onTheWire.isNull()) {
            // The part on the wire is cut off; its answer ends the upload.
            QVERIFY(upload.makeJob().isEmpty());
            // With one part still on the wire the cancel alone does not end the upload. In the
            // other rows this block is skipped and the check after it has to hold right after the
            // cancel.
            QCOMPARE(upload.requestedState(), int(IOperation::Created));
            upload.resultJob(QJsonDocument(
                JobDocument::failure(onTheWire.object(), ErrorCode::Terminated, QStringLiteral("cut off"))));
        }
        QCOMPARE(upload.requestedState(), int(IOperation::Failed));
        // Already zero although the waiting jobs were never answered. In the parts row their
        // buffers came to 1000 + 1000 + 10 bytes, and the upload freed them itself.
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 4);
        QCOMPARE(upload.errorCode(), int(ErrorCode::Terminated));
        QCOMPARE(upload.errorMessage(), Operation::IUpload::cancelledText());
        QCOMPARE(upload.multipartUploadInfo(), uploadId);

        // A worker that takes a waiting job later runs none, and its answer changes nothing.
        for (const QJsonDocument& job : qAsConst(queued)) {
            // The refusal is what keeps a worker from running a job whose buffer is gone. The
            // failure it then reports arrives at an upload that has ended and must neither finish
            // it again nor alter its id.
            QVERIFY(!upload.jobGoingOut(job.object()));
            upload.resultJob(QJsonDocument(
                JobDocument::failure(job.object(), ErrorCode::Terminated, Operation::IUpload::cancelledText())));
        }
        QVERIFY(upload.makeJob().isEmpty());
        // Delivers whatever the late answers may have posted, so that a second finished would be
        // counted below.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(upload.state(), 4);
        QCOMPARE(upload.multipartUploadInfo(), uploadId);
    }

    void answersWithoutIdOrTagFailWithAMessage_data()
    {
        QTest::addColumn<bool>("atBegin");
        QTest::newRow("begin without an upload id") << true;
        QTest::newRow("part without an etag") << false;
    }

    void answersWithoutIdOrTagFailWithAMessage()
    {
        QFETCH(bool, atBegin);
        QBuffer source;
        source.setData(content(2 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/x"), {}, &source, QByteArray(), nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        if (atBegin) {
            const QJsonDocument job = upload.makeJob();
            // A success by its form, but with an empty string where the id belongs. Without an id
            // no part could name its upload, so the answer is treated as a failure.
            upload.resultJob(QJsonDocument(answer(job, QString())));
        } else {
            begin(upload);
            const QJsonDocument part = upload.makeJob();
            // The same for a part: the completion lists a tag for each part, so one without a tag
            // cannot be listed.
            upload.resultJob(QJsonDocument(answer(part, QString())));
        }
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 4);
        // Both cases end with the same code; the text is only required not to be empty.
        QCOMPARE(upload.errorCode(), 2);
        QVERIFY(!upload.errorMessage().isEmpty());
        QVERIFY(upload.makeJob().isEmpty());
    }

    void failedEndKeepsTheIdForAResume()
    {
        QBuffer source;
        // Less than one Chunk, so a single short part is followed by the completion.
        source.setData(content(10));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/end"), {}, &source, QByteArray(), nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        begin(upload);
        const QJsonDocument part = upload.makeJob();
        upload.resultJob(QJsonDocument(answer(part, QStringLiteral("t"))));
        const QJsonDocument end = upload.makeJob();
        upload.resultJob(QJsonDocument(JobDocument::failure(end.object(), 7, QStringLiteral("malformed"))));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.errorCode(), 7);
        // The parts are still with the provider after a failed completion, so the id must remain
        // for another try.
        QCOMPARE(upload.multipartUploadInfo(), QByteArray("upload-7"));
    }

    // The configuration carries the id while the upload runs and no longer once it ended:
    // whoever reads it afterwards must not take the stored object for one to resume.
    void configurationHoldsTheIdUntilTheEnd_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<bool>("partsListed");
        QTest::addColumn<QString>("inUse");
        QTest::newRow("new upload") << QByteArray() << false << "upload-7";
        QTest::newRow("resumed") << QByteArray("kept-id") << true << "kept-id";
        QTest::newRow("resumed, nothing held") << QByteArray("old-id") << false << "upload-7";
    }

    void configurationHoldsTheIdUntilTheEnd()
    {
        QFETCH(QByteArray, given);
        QFETCH(bool, partsListed);
        QFETCH(QString, inUse);
        QBuffer source;
        source.setData(content(2 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/c"), {}, &source, given, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        if (!given.isEmpty()) {
            // account() was not given an id here, so it is the upload that put the constructor's
            // id into its configuration.
            QCOMPARE(upload.cloudConfig().value(Config::UploadInfo).toString(), QString::fromUtf8(given));
            const QJsonDocument listing = upload.makeJob();
            QCOMPARE(listing.object().value(JobKey::Type).toString(), JobType::UploadMultipartListParts);
            const QJsonObject one{{QStringLiteral("PartNumber"), 1}, {QStringLiteral("Size"), Chunk},
                                  {QStringLiteral("ETag"), QStringLiteral("e1")}};
            upload.resultJob(QJsonDocument(answer(listing, partsListed ? QJsonArray{one} : QJsonArray())));
            // Once the listing comes back empty the key is gone, until the new begin is answered.
            if (!partsListed)
                QVERIFY(!upload.cloudConfig().contains(Config::UploadInfo));
        }
        if (!partsListed)
            begin(upload);
        QCOMPARE(upload.cloudConfig().value(Config::UploadInfo).toString(), inUse);
        // Two parts in each row, also when part 1 is already stored, since a stored part is handed
        // out as a job too.
        const QList<QJsonDocument> parts{upload.makeJob(), upload.makeJob()};
        for (const QJsonDocument& part : parts)
            upload.resultJob(QJsonDocument(answer(part, QStringLiteral("t"))));
        const QJsonDocument end = upload.makeJob();
        QCOMPARE(end.object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
        upload.resultJob(QJsonDocument(answer(end, QJsonObject{{QStringLiteral("Name"), QStringLiteral("c")}})));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 3);
        QVERIFY(!upload.cloudConfig().contains(Config::UploadInfo));
        // The id itself stays readable.
        QCOMPARE(upload.multipartUploadInfo(), inUse.toUtf8());
    }

    void fullMemoryBudgetWaitsWithoutReading()
    {
        MemoryManager& memory = MemoryManager::instance();
        QBuffer source;
        source.setData(content(2 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/w"), {}, &source, QByteArray(), nullptr);
        begin(upload);
        // Leaves Chunk / 2, that is 500 bytes, of the budget free, less than the 1000 a part
        // needs. It is taken after the begin, so only the making of parts is held up.
        const QUuid hog = memory.tryReserved(memory.limit() - Chunk / 2);
        for (int i = 0; i < 3; ++i)
            QVERIFY(upload.makeJob().isEmpty());
        // Three refused calls must not have moved the source: bytes read without a buffer to keep
        // them would be lost to the part that comes later.
        QCOMPARE(source.pos(), qint64(0));
        // Waiting for memory is not a failure; the state is still the initial one.
        QCOMPARE(upload.state(), 0);
        // Makes room for the next part, and cleanup would otherwise count this reservation as a
        // leak.
        memory.remove(hog);
        const QJsonDocument one = upload.makeJob();
        QCOMPARE(partOf(one), 1);
        upload.resultJob(QJsonDocument(answer(one, QStringLiteral("t"))));
        upload.resultJob(QJsonDocument(answer(upload.makeJob(), QStringLiteral("t"))));
    }

    void handedOverFirstPartIsSentWithoutReading()
    {
        const QByteArray head = content(Chunk);
        // The caller has already read the first part and put it into the memory manager. The test
        // never removes it, so the upload has to release it with the part's answer.
        const QUuid first = MemoryManager::instance().add(head);
        QBuffer source;
        source.setData("the rest");
        source.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel), QStringLiteral("/h"), {}, &source, QByteArray(), nullptr);
        // Set before any part is made, so that part 1 takes this buffer instead of reading from
        // the source.
        upload.setStartPartId(first);
        begin(upload);
        const QJsonDocument one = upload.makeJob();
        QCOMPARE(one.object().value(JobKey::BufferId).toString(), first.toString());
        // The source still stands at its start after part 1, so part 2 begins with its first byte
        // and nothing is skipped or sent twice.
        QCOMPARE(source.pos(), qint64(0));
        const QJsonDocument two = upload.makeJob();
        QCOMPARE(bufferOf(two.object()), QByteArray("the rest"));
        upload.resultJob(QJsonDocument(answer(one, QStringLiteral("t"))));
        upload.resultJob(QJsonDocument(answer(two, QStringLiteral("t"))));
        // The handed-over bytes count too: 1000 from the buffer and 8 from the source.
        QCOMPARE(upload.size(), qint64(Chunk + 8));
        QCOMPARE(upload.makeJob().object().value(JobKey::Parts).toArray().size(), 2);
    }

    void oneWaySourceSendsNoEmptyLastPart()
    {
        // An exact multiple of the part size is the hard case: after part 2 the source is used up
        // but does not say so.
        const QByteArray bytes = content(2 * Chunk);
        OneWay source(bytes);
        UploadMultipart upload(account(Sequential), QStringLiteral("/pipe"), {}, &source, QByteArray(), nullptr);
        begin(upload);
        for (int i = 0; i < 2; ++i) {
            const QJsonDocument part = upload.makeJob();
            QCOMPARE(bufferOf(part.object()), bytes.mid(i * Chunk, Chunk));
            upload.resultJob(QJsonDocument(answer(part, QStringLiteral("t"))));
        }
        // This call reads once more, gets no bytes and has to turn to the completion instead of
        // handing out a third, empty part.
        const QJsonObject end = upload.makeJob().object();
        QCOMPARE(end.value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
        QCOMPARE(end.value(JobKey::Parts).toArray().size(), 2);
    }

    void sourcesThatCannotBeUploadedEndAtOnce_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("begun");
        // The last column tells whether a begin is sent first. An empty file, a closed device and
        // a part size of 0 are found before that, while an empty one-way source shows itself only
        // when the first part is read.
        QTest::newRow("empty file") << "empty" << 7 << false;
        QTest::newRow("empty one-way source") << "empty pipe" << 7 << true;
        QTest::newRow("closed source") << "closed" << 15 << false;
        QTest::newRow("no part size") << "no chunk" << 7 << false;
    }

    void sourcesThatCannotBeUploadedEndAtOnce()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        QFETCH(bool, begun);
        QBuffer file;
        OneWay pipe{QByteArray()};
        QIODevice* device = &file;
        if (source == QLatin1String("no chunk"))
            file.setData("data");
        if (source == QLatin1String("empty pipe"))
            device = &pipe;
        else if (source != QLatin1String("closed"))
            file.open(QIODevice::ReadOnly);
        UploadMultipart upload(account(Parallel, source == QLatin1String("no chunk") ? 0 : Chunk),
                               QStringLiteral("/s"), {}, device, QByteArray(), nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        if (begun)
            begin(upload);
        // No job comes out, and this call itself sets off the failure, as no further answer
        // follows to do it.
        QVERIFY(upload.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 4);
        QCOMPARE(upload.errorCode(), code);
        QVERIFY(!upload.errorMessage().isEmpty());
    }

    void droppedUploadFreesItsPartsInFlight()
    {
        QBuffer source;
        source.setData(content(4 * Chunk));
        source.open(QIODevice::ReadOnly);
        {
            // The inner scope destroys the upload before the source and before the last check,
            // which is what the test is about.
            UploadMultipart upload(account(Parallel), QStringLiteral("/d"), {}, &source, QByteArray(), nullptr);
            begin(upload);
            // Both jobs are thrown away unanswered, so no answer will ever release their buffers
            // and only the destructor can.
            upload.makeJob();
            upload.makeJob();
            QCOMPARE(MemoryManager::instance().used(), quint64(2 * Chunk));
        }
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
    }
};

// Builds a QCoreApplication without a GUI. It is needed even so, because finished is delivered by
// the event loop that the signal spies run while they wait.
QTEST_GUILESS_MAIN(TestUploadMultipart)
#include "tst_uploadmultipart.moc"
