// The operation engine's own cost, against the local-folder connection:
// - 1000 single 4 KiB uploads through the engine at once (operations per second),
//   beside the same 1000 direct connection calls;
// - one one-job operation at a time (upload of 4 KiB, and a signed link), through the
//   engine and as a direct call: the difference is the engine's latency per job
//   (goal: under 1 ms);
// - a 1 GiB download and a 1 GiB upload through the engine and direct (goal: the
//   engine adds under 2 %). A single upload of a source as large as the memory budget
//   is copied into a part file first; that copy is part of the engine's figure.
//
// The large transfers, 1 GiB with 8 MiB parts and 8 engine threads (NRQ_BENCH_THREADS):
// - to the local folder: a multipart upload (parts in sequence: the folder appends them),
//   an automatic upload that sends the caller's file in one request without copying it
//   into a part file first, and an automatic download in 8 ranges at once, each against
//   direct connection calls;
// - to an S3 peer named by NRQ_BENCH_S3 ("host:port" of a Swift s3api with its default
//   account; bench/swift-bench-peer starts one with several proxy workers): the automatic
//   upload (8 parts in flight) and the automatic download (8 ranges at once) against
//   direct sequential calls and against rclone (8 parts, 8 streams) and s3cmd, same file,
//   same run. Each reports cpu_s_per_GiB (user + sys of the process, or of the tool) and
//   peak_MiB (the process's, or the tool's, largest resident size).
//
// Direct calls pass a progress id, as every engine job does, so both sides pay the same
// progress reports. The folder is taken from NRQ_BENCH_DIR (default: the system
// temporary folder).

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Connection/iconnection.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"
#include "benchwait.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>
#include <vector>

#include <sys/resource.h>

using namespace NRQ::Cloud;

namespace {

// Both small figures are tied together in the rate counters: a batch of 1000 counts as 1000
// operations per iteration, whatever SmallSize is.
constexpr int SmallSize = 4096;
constexpr int Batch = 1000;
// The cast comes before the shift so that the type is 64-bit. Later sums such as 2 * LargeSize
// (2^31) or three iterations of it (3221225472) would not fit a 32-bit int.
constexpr qint64 LargeSize = qint64(1) << 30;

// The one scratch folder of the process, made at the first call and removed with its content when
// the static is destroyed after main. The source file, the local storage, the engine's part files,
// the s3cmd configuration and the download target are placed under it, so NRQ_BENCH_DIR decides
// which disk is measured.
QTemporaryDir& workDir()
{
    // QTemporaryDir replaces the XXXXXX with random characters, so two runs in the same parent
    // folder do not share files.
    static QTemporaryDir dir((qEnvironmentVariableIsSet("NRQ_BENCH_DIR") ? qEnvironmentVariable("NRQ_BENCH_DIR")
                                                                          : QDir::tempPath())
                             + QStringLiteral("/bench_engine-XXXXXX"));
    return dir;
}

// The account that the engine and the direct connection both use. It is built once, so the random
// CloudId stays the same for the whole process and repeated calls describe one account, not a new
// one each time.
QVariantMap localAccount()
{
    // The storage is a subfolder because the source file large.bin lies directly in workDir(). A
    // stored object named large.bin would otherwise be the same file as its source.
    static const QVariantMap config{{Config::CloudType, QStringLiteral("FileSystem")},
                                    {Config::CloudId, QUuid::createUuid().toString()},
                                    {Config::FileSystem::Path, workDir().path() + QStringLiteral("/storage")},
                                    {Config::ContainerName, QStringLiteral("bench")}};
    // mkpath succeeds when the folder is already there, so repeating it on each call does no harm.
    QDir().mkpath(config.value(Config::FileSystem::Path).toString());
    return config;
}

// One shared block of 4096 bytes. QByteArray is implicitly shared, so handing it to a thousand
// buffers copies no content.
const QByteArray& smallContent()
{
    static const QByteArray bytes(SmallSize, 's');
    return bytes;
}

// Writes and forgets: a download's cost without a disk behind it.
class Sink : public QIODevice
{
public:
    // QIODevice refuses writes on a closed device, so the sink opens itself and can be passed on
    // at once.
    Sink() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Returning the full size tells the writer that everything was taken. A smaller value would
    // look like a short write.
    qint64 writeData(const char*, qint64 size) override { return size; }
};

// Makes the 1 GiB source at the first call and returns the same path afterwards. The path is empty
// when the file could not be opened for writing. Whoever calls first pays for the generation, so
// measured code has to call it before its clock starts.
QString largeFile()
{
    static const QString path = [] {
        const QString file = workDir().path() + QStringLiteral("/large.bin");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        // Written as 1024 chunks of 1 MiB. LargeSize has to stay a multiple of the chunk, or the
        // last write would make the file longer than LargeSize.
        std::vector<char> chunk(1 << 20);
        // A linear congruential generator with a fixed seed: the content is the same in every run,
        // so figures stay comparable.
        quint32 x = 0x2545f491u;
        for (qint64 written = 0; written < LargeSize; written += qint64(chunk.size())) {
            for (char& c : chunk) {
                // The unsigned arithmetic wraps modulo 2^32 on purpose. With an odd increment and
                // a multiplier that is 1 modulo 4 the state repeats only after 2^32 steps, which
                // is more than the 2^30 bytes written here.
                x = x * 1664525u + 1013904223u;
                // The top byte is used because the low bits of such a generator repeat after very
                // few steps.
                c = char(x >> 24);
            }
            out.write(chunk.data(), qint64(chunk.size()));
        }
        return file;
    }();
    return path;
}

// Why the last runAll failed: the wait that ran out, or an operation that did not end done.
QString& runFailure()
{
    // Shared between runAll, which writes it, and the benchmarks, which add it to their own
    // message. The next runAll clears it, so it has to be read before another one starts.
    static QString text;
    return text;
}

// Runs the operations to their end in this thread's event loop, at most the bound of
// benchwait.h; false when one failed or the bound passed first.
bool runAll(const QList<QSharedPointer<IOperation>>& operations)
{
    // An empty list returns true without waiting, as nothing is pending.
    runFailure().clear();
    QEventLoop loop;
    // A plain int is enough although the engine has its own threads. The loop is the context
    // object of the connections, so a signal from another thread is queued and the lambda runs in
    // this one. The connections also end with the loop, so a late signal cannot reach the counter
    // after the function has returned.
    int pending = operations.size();
    // Connecting is finished before the first exec(). An operation that ended between its start
    // and its connect would otherwise never be counted, and the wait would run until its bound.
    for (const auto& operation : operations)
        QObject::connect(operation.data(), &IOperation::finished, &loop, [&] {
            // Only the last operation to finish ends the loop: with 1000 uploads the first 999
            // signals just count down.
            if (--pending == 0)
                loop.quit();
        });
    for (const auto& operation : operations)
        operation->exec();
    // If the operations already finished while they were being started, pending is 0 here and
    // quit() was called on a loop that was not running, which has no effect. Entering the loop
    // then would wait for a signal that has already come.
    if (pending > 0 && !BenchWait::exec(loop)) {
        // Tells how many were still open, for example "3 of 1000 operations to end", which
        // separates one stuck job from an engine that did nothing.
        runFailure() =
            BenchWait::ranOut(QStringLiteral("%1 of %2 operations to end").arg(pending).arg(operations.size()));
        fprintf(stderr, "%s\n", qPrintable(runFailure()));
        return false;
    }
    // The loop does not stop at the first failure, so remove() reaches every operation. Each
    // failure is printed to stderr, and runFailure() keeps the last one.
    bool ok = true;
    for (const auto& operation : operations) {
        if (operation->state() != IOperation::Done) {
            runFailure() = QStringLiteral("%1 failed with code %2: %3")
                               .arg(operation->type())
                               .arg(operation->errorCode())
                               .arg(operation->errorMessage());
            fprintf(stderr, "%s\n", qPrintable(runFailure()));
        }
        ok = ok && operation->state() == IOperation::Done;
        // Called only after the state and the error text have been read.
        operation->remove();
    }
    return ok;
}

// The caller owns the connection. The benchmarks make it before their timed loop, so its creation
// is not part of the direct figure.
std::unique_ptr<Api::IConnection> directConnection()
{
    return std::unique_ptr<Api::IConnection>(Api::CloudFactory::create(localAccount()));
}

// Queues a whole batch and waits once, so jobs can overlap on the engine's threads. This measures
// throughput, where BM_EngineOneUpload measures the latency of a single job.
void BM_EngineSingleUploads(benchmark::State& state)
{
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        // The engine gets raw pointers to the buffers, so they have to live until runAll returns.
        // Holding them by unique_ptr keeps their addresses fixed while the vector grows; a QBuffer
        // itself can be neither copied nor moved.
        std::vector<std::unique_ptr<QBuffer>> sources;
        QList<QSharedPointer<IOperation>> operations;
        for (int i = 0; i < Batch; ++i) {
            sources.push_back(std::make_unique<QBuffer>());
            sources.back()->setData(smallContent());
            sources.back()->open(QIODevice::ReadOnly);
            // The keys run from /many/0 to /many/999, so no two uploads of a batch write the same
            // object. The next iteration writes the same keys again.
            operations << engine.upload(localAccount(), QStringLiteral("/many/%1").arg(i), {}, sources.back().get());
        }
        if (!runAll(operations)) {
            BenchWait::fail(state, QStringLiteral("an upload failed: ") + runFailure());
            break;
        }
    }
    // kIsRate divides the total by the elapsed time, which is wall time because of UseRealTime.
    // Five iterations are 5000 operations; if they took 2 s, the counter would show 2500.
    state.counters["operations_per_second"] =
        benchmark::Counter(double(Batch) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DirectSingleUploads(benchmark::State& state)
{
    // One connection serves the whole run, and the calls follow one another in this thread.
    const auto connection = directConnection();
    for (auto _ : state) {
        for (int i = 0; i < Batch; ++i)
            connection->upload(QStringLiteral("bench"), QStringLiteral("/direct/%1").arg(i), {}, smallContent(),
                               QUuid::createUuid());
    }
    state.counters["operations_per_second"] =
        benchmark::Counter(double(Batch) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// One job at a time, so an iteration covers creating the operation, passing it to the engine and
// getting the finished signal back through the event loop. BM_DirectOneUpload does the same upload
// without these steps, and the difference is the latency per job.
void BM_EngineOneUpload(benchmark::State& state)
{
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        // Declared in the loop body and so destroyed only after runAll has returned. The engine
        // reads from it until then.
        QBuffer source;
        source.setData(smallContent());
        source.open(QIODevice::ReadOnly);
        if (!runAll({engine.upload(localAccount(), QStringLiteral("/one.bin"), {}, &source)})) {
            BenchWait::fail(state, QStringLiteral("the upload failed: ") + runFailure());
            break;
        }
    }
}

void BM_DirectOneUpload(benchmark::State& state)
{
    const auto connection = directConnection();
    for (auto _ : state)
        connection->upload(QStringLiteral("bench"), QStringLiteral("/one.bin"), {}, smallContent(), QUuid::createUuid());
}

void BM_EngineOneSignedLink(benchmark::State& state)
{
    OperationManager& engine = OperationManager::instance();
    // Computed once outside the loop, here and in the direct counterpart, so that date arithmetic
    // is in neither figure.
    const QDateTime expires = QDateTime::currentDateTime().addDays(1);
    for (auto _ : state) {
        if (!runAll({engine.signUrl(localAccount(), QStringLiteral("/one.bin"), false, expires)})) {
            BenchWait::fail(state, QStringLiteral("the link failed: ") + runFailure());
            break;
        }
    }
}

void BM_DirectOneSignedLink(benchmark::State& state)
{
    const auto connection = directConnection();
    const QDateTime expires = QDateTime::currentDateTime().addDays(1);
    // The link is not used, so DoNotOptimize keeps the compiler from treating the result as dead.
    for (auto _ : state)
        benchmark::DoNotOptimize(connection->signUrl(QStringLiteral("bench"), QStringLiteral("/one.bin"), false, expires));
}

// Puts the object for the local downloads in place with a plain file copy, so neither the engine
// nor a connection is involved. The static makes it happen once, and the callers run it before
// their timed loop.
void storeLarge()
{
    static const bool stored = [] {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        // QFile::copy does not overwrite an existing file, so the target is removed first.
        QFile::remove(localAccount().value(Config::FileSystem::Path).toString() + QStringLiteral("/large.bin"));
        return QFile::copy(largeFile(), localAccount().value(Config::FileSystem::Path).toString()
                                            + QStringLiteral("/large.bin"));
    }();
    Q_UNUSED(stored)
}

void BM_EngineDownload1GiB(benchmark::State& state)
{
    // Has to come before the loop: the first call may generate and copy 1 GiB.
    storeLarge();
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        Sink sink;
        if (!runAll({engine.download2Stream(localAccount(), QStringLiteral("/large.bin"), &sink)})) {
            BenchWait::fail(state, QStringLiteral("the download failed: ") + runFailure());
            break;
        }
    }
    // The library turns the byte total into a throughput. iterations() is 64-bit, so the product
    // does not overflow.
    state.SetBytesProcessed(state.iterations() * LargeSize);
}

void BM_DirectDownload1GiB(benchmark::State& state)
{
    storeLarge();
    const auto connection = directConnection();
    for (auto _ : state) {
        Sink sink;
        QVariantMap metadata;
        // With a progress id, as every engine job has one.
        connection->download(QStringLiteral("bench"), QStringLiteral("/large.bin"), sink, metadata, QUuid::createUuid());
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
}

// Uses the account without a ChunkSize, unlike the multipart and automatic uploads further down,
// which set one through withPartSize.
void BM_EngineUpload1GiB(benchmark::State& state)
{
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        if (!runAll({engine.upload(localAccount(), QStringLiteral("/up-large.bin"), {}, &source)})) {
            BenchWait::fail(state, QStringLiteral("the upload failed: ") + runFailure());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
}

void BM_DirectUpload1GiB(benchmark::State& state)
{
    const auto connection = directConnection();
    for (auto _ : state) {
        // The streaming overload of upload takes a shared pointer and an explicit length, where
        // the small uploads pass their bytes directly. The file is opened anew in each iteration
        // and so read from its start.
        QSharedPointer<QIODevice> source(new QFile(largeFile()));
        source->open(QIODevice::ReadOnly);
        connection->upload(QStringLiteral("bench"), QStringLiteral("/up-large.bin"), {}, source, LargeSize,
                           QUuid::createUuid());
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
}

// ---- Large transfers -------------------------------------------------------------

constexpr qint64 PartSize = 8 * 1024 * 1024;
// Sets the number of ranges in a download, the default number of engine threads and the stream
// counts passed to rclone. A range waits for a free thread if NRQ_BENCH_THREADS is set lower than
// this.
constexpr int Streams = 8;
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

// An unset variable, text that is not a number, zero and a negative value all lead to the default
// of 8.
int benchThreads()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("NRQ_BENCH_THREADS", &ok);
    return ok && n > 0 ? n : Streams;
}

// User and system time together. With RUSAGE_SELF this covers all threads of the process, so the
// work of the engine's threads counts too. For 1.5 s user and 0.7 s system the whole seconds give
// 1, the microseconds 1200000, and the result is 2.2.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The process's largest resident size since the last reset, in MiB.
double peakMiB()
{
    // VmHWM is the kernel's high-water mark of resident memory and is given in kB: 204800 kB
    // becomes 200 MiB. Where the file or the line does not exist the result is 0, which means
    // unknown.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QRegularExpression line(QStringLiteral("VmHWM:\\s*(\\d+) kB"));
    const QRegularExpressionMatch match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
}

void resetPeak()
{
    // Writing 5 to clear_refs makes Linux set the high-water mark back to the current resident
    // size. The next peak therefore still includes memory the process already holds. If the file
    // cannot be opened, the mark keeps counting from the start of the process.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// CPU and peak memory of this process over a benchmark, per GiB moved.
class ProcessMeter
{
public:
    // The comma operator evaluates largeFile() first and then reads the clock. Create the meter
    // after storeLarge() or storeOnS3() and before the timed loop, so that preparation does not
    // count.
    ProcessMeter()
        : m_cpu((largeFile(), cpuSeconds(RUSAGE_SELF)))
    {
        // The source file is made (once per run) before the measure starts.
        resetPeak();
    }
    // moved is in GiB: two iterations are 2.0, so 6 CPU seconds give 3 per GiB. The CPU clock
    // knows nothing of PauseTiming, so work in a paused stretch is part of this figure although it
    // is not in the wall time.
    void report(benchmark::State& state) const
    {
        const double moved = double(state.iterations()) * double(LargeSize) / GiB;
        state.counters["cpu_s_per_GiB"] = (cpuSeconds(RUSAGE_SELF) - m_cpu) / moved;
        state.counters["peak_MiB"] = peakMiB();
    }

private:
    // CPU seconds the process had used when the meter was made; report() takes the difference.
    double m_cpu;
};

// Takes the map by value, so the static map behind localAccount() keeps its content. An existing
// ChunkSize is replaced.
QVariantMap withPartSize(QVariantMap config, qint64 partSize)
{
    config.insert(Config::ChunkSize, partSize);
    return config;
}

// Ranges of the object, each into its own handle on one output file, as the application
// fetches an object; true when every range ended complete.
bool downloadRanges(const QVariantMap& config, const QString& key, const QString& target)
{
    {
        // Empties what an earlier iteration left and sets the full length. The block closes this
        // handle before the range handles are opened.
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly) || !out.resize(LargeSize))
            return false;
    }
    OperationManager& engine = OperationManager::instance();
    // Rounds up so that the ranges cover an object whose size does not divide evenly. Here the
    // step is exactly 128 MiB. With 10 bytes and 4 ranges it would be 3, giving lengths 3, 3, 3
    // and 1.
    const qint64 step = (LargeSize + Streams - 1) / Streams;
    std::vector<std::unique_ptr<QFile>> outputs;
    QList<QSharedPointer<IOperation>> operations;
    for (int i = 0; i < Streams; ++i) {
        // A QFile has a single position, so parallel ranges need a handle each. ReadWrite is used
        // because WriteOnly alone would truncate the file and undo the resize.
        outputs.push_back(std::make_unique<QFile>(target));
        if (!outputs.back()->open(QIODevice::ReadWrite) || !outputs.back()->seek(i * step))
            return false;
        // The length comes before the offset. The min shortens the last range to what is left.
        operations << engine.DownloadAuto2Stream(config, key, outputs.back().get(), true,
                                                 quint64(std::min(step, LargeSize - i * step)), quint64(i * step));
    }
    // The handles in outputs stay open until the operations have ended.
    return runAll(operations);
}

// A Sink that keeps its position, so the automatic download can count what it took.
class PositionedSink : public QIODevice
{
public:
    // The device is not declared sequential, so QIODevice itself moves pos() forward by the bytes
    // that writeData reports.
    PositionedSink() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

void BM_EngineMultipartUpload1GiB(benchmark::State& state)
{
    // Created before the loop, so the source file exists before the first iteration is timed.
    ProcessMeter meter;
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        // 1 GiB in parts of 8 MiB makes 128 parts, the same split as in the direct counterpart.
        if (!runAll({engine.uploadMultipart(withPartSize(localAccount(), PartSize), QStringLiteral("/multi-large.bin"),
                                            {}, &source, QByteArray())})) {
            BenchWait::fail(state, QStringLiteral("the upload failed: ") + runFailure());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

void BM_DirectMultipartUpload1GiB(benchmark::State& state)
{
    ProcessMeter meter;
    const auto connection = directConnection();
    for (auto _ : state) {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        const QString key = QStringLiteral("/direct-multi-large.bin");
        // The id returned here ties the parts to this upload and is passed to each part call and
        // to the final one.
        const QByteArray id = connection->beginMultipartUpload(QStringLiteral("bench"), key, {});
        QList<QPair<quint64, QByteArray>> parts;
        const QUuid progress = QUuid::createUuid();
        // Part numbers start at 1, as S3 requires. Reading until atEnd() would also handle a
        // shorter last part. The number and the returned value of each part are collected in
        // order, because endMultipartUpload needs the list to put the object together.
        for (quint64 number = 1; !source.atEnd(); ++number)
            parts << qMakePair(number, connection->uploadMultipart(QStringLiteral("bench"), key, id, number,
                                                                   source.read(PartSize), progress));
        connection->endMultipartUpload(QStringLiteral("bench"), key, id, parts);
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

void BM_EngineAutoUpload1GiBOneRequest(benchmark::State& state)
{
    ProcessMeter meter;
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        // A part size above the file: one request, fed from the caller's file.
        if (!runAll({engine.uploadAuto(withPartSize(localAccount(), 2 * LargeSize), QStringLiteral("/auto-large.bin"),
                                       {}, &source)})) {
            BenchWait::fail(state, QStringLiteral("the upload failed: ") + runFailure());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

void BM_EngineAutoDownload1GiBRanges(benchmark::State& state)
{
    // Before the meter, so that the CPU time of the copy is not counted.
    storeLarge();
    ProcessMeter meter;
    OperationManager& engine = OperationManager::instance();
    // The same split as in downloadRanges, but into sinks, so no disk write is part of the figure.
    // The last range starts at 7 * 128 MiB = 939524096.
    const qint64 step = (LargeSize + Streams - 1) / Streams;
    for (auto _ : state) {
        // Owns the sinks until runAll has returned, since the operations hold only raw pointers.
        std::vector<std::unique_ptr<PositionedSink>> sinks;
        QList<QSharedPointer<IOperation>> operations;
        for (int i = 0; i < Streams; ++i) {
            sinks.push_back(std::make_unique<PositionedSink>());
            operations << engine.DownloadAuto2Stream(localAccount(), QStringLiteral("/large.bin"), sinks.back().get(),
                                                     true, quint64(std::min(step, LargeSize - i * step)),
                                                     quint64(i * step));
        }
        if (!runAll(operations)) {
            BenchWait::fail(state, QStringLiteral("a range failed: ") + runFailure());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

// ---- The same against an S3 peer, beside rclone and s3cmd ---------------------------

struct S3Peer
{
    // Bare host and port. s3Account() adds the scheme and a slash, rcloneEnvironment() only the
    // scheme, and s3cmdConfig() uses it as it is.
    QString endpoint;
    QString accessKey = QStringLiteral("test:tester");
    QString secretKey = QStringLiteral("testing");
    QString bucket = QStringLiteral("nrq-bench");
};

// Null when NRQ_BENCH_S3 is unset or empty. The S3 helpers below use the pointer without checking
// it, so they may be called only after s3Ready() has returned true or s3Peer() has been tested.
// The environment is read once.
const S3Peer* s3Peer()
{
    static const std::unique_ptr<S3Peer> peer = [] {
        std::unique_ptr<S3Peer> made;
        const QString endpoint = qEnvironmentVariable("NRQ_BENCH_S3");
        if (endpoint.isEmpty())
            return made;
        made.reset(new S3Peer);
        made->endpoint = endpoint;
        // Tests whether the variable is set, not whether it has content, so a variable set to
        // nothing replaces the default with an empty key.
        if (qEnvironmentVariableIsSet("NRQ_BENCH_S3_ACCESS_KEY"))
            made->accessKey = qEnvironmentVariable("NRQ_BENCH_S3_ACCESS_KEY");
        if (qEnvironmentVariableIsSet("NRQ_BENCH_S3_SECRET_KEY"))
            made->secretKey = qEnvironmentVariable("NRQ_BENCH_S3_SECRET_KEY");
        return made;
    }();
    return peer.get();
}

QVariantMap s3Account()
{
    // The fixed CloudId makes repeated calls describe the same account. Region, signature version
    // and part size have counterparts in the rclone and s3cmd settings below; change them
    // together, or the tools no longer do the same work.
    const S3Peer* peer = s3Peer();
    return {{Config::CloudType, TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{c1b4e28b-2fa1-11d2-883f-0016d3cca427}")},
            {Config::Endpoint, QStringLiteral("http://") + peer->endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer->accessKey},
            {Config::S3::SecretKey, peer->secretKey},
            {Config::S3::Region, QStringLiteral("us-east-1")},
            {Config::S3::Signature, QStringLiteral("V4")},
            {Config::ContainerName, peer->bucket},
            {Config::ChunkSize, PartSize}};
}

// The peer with its bucket, or a skip.
bool s3Ready(benchmark::State& state)
{
    // The guard at the start of the S3 benchmarks. It reports through BenchWait::fail and the
    // caller returns before touching the peer.
    if (!s3Peer()) {
        BenchWait::fail(state, QStringLiteral("NRQ_BENCH_S3 names no S3 peer (see bench/swift-bench-peer)"));
        return false;
    }
    // Tried once per process. The result is true even if creating the bucket threw, so a bucket
    // that really is missing shows up as a failure of the first transfer.
    static const bool bucket = [] {
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(s3Account()));
        try {
            dynamic_cast<Api::CloudAmazonS3Like&>(*connection)
                .createContainers(QJsonObject{{QStringLiteral("name"), s3Peer()->bucket}});
        } catch (...) {
            // It may exist from an earlier run.
        }
        return true;
    }();
    return bucket;
}

// Deletes an object again: a Swift peer keeps the parts of an overwritten multipart
// object, and 1 GiB per run soon fills a disk.
void removeOnS3(const QString& key)
{
    // Keys are given here without a leading slash, while the uploads name the same objects with
    // one. A failed delete is only printed and does not fail the benchmark.
    std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(s3Account()));
    try {
        connection->delete_(s3Peer()->bucket, QJsonObject{{QStringLiteral("Name"), key}});
    } catch (...) {
        fprintf(stderr, "could not delete %s from the S3 peer\n", qPrintable(key));
    }
}

// One run of an outside tool under /usr/bin/time: its CPU seconds and peak in MiB.
struct ToolRun
{
    // The two figures below mean something only when this is true.
    bool ok = false;
    double cpu = 0;
    double peak = 0;
};

// Runs the tool to its end, at most the bound of benchwait.h. Failing to start, running out of
// time, a nonzero exit code and a missing time line all give ok == false.
ToolRun runTool(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    // GNU time writes its line to stderr, where the tool writes too, so the NRQTIME mark is needed
    // to find it. %M is the largest resident size in kB, %U and %S are user and system seconds.
    tool.start(QStringLiteral("/usr/bin/time"), QStringList{QStringLiteral("-f"), QStringLiteral("NRQTIME %M %U %S"), program}
                                                   + arguments);
    ToolRun run;
    // waitForFinished also returns false when the program could not be started. GNU time passes on
    // the exit code of the tool it ran, so the check covers the tool itself.
    if (!tool.waitForFinished(BenchWait::boundMs()) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(10000);
        // Only the last 2000 bytes, where the final error usually stands.
        fprintf(stderr, "%s failed: %s\n", qPrintable(program), tool.readAllStandardError().right(2000).constData());
        return run;
    }
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    // "NRQTIME 51200 3.20 0.80" gives a peak of 50 MiB and 4.0 CPU seconds. Without a match the
    // captures are empty and convert to 0.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("NRQTIME (\\d+) ([\\d.]+) ([\\d.]+)")).match(err);
    run.ok = match.hasMatch();
    run.peak = match.captured(1).toDouble() / 1024.0;
    run.cpu = match.captured(2).toDouble() + match.captured(3).toDouble();
    return run;
}

QProcessEnvironment rcloneEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Debian's rclone refuses an S3 remote while AWS_CA_BUNDLE is set.
    environment.remove(QStringLiteral("AWS_CA_BUNDLE"));
    const S3Peer* peer = s3Peer();
    // rclone builds a remote from variables of the form RCLONE_CONFIG_<name>_<option>. These
    // define the remote nrq that rcloneTarget() addresses, so no configuration file has to be
    // written.
    environment.insert(QStringLiteral("RCLONE_CONFIG_NRQ_TYPE"), QStringLiteral("s3"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_NRQ_PROVIDER"), QStringLiteral("Other"));
    environment.insert(QStringLiteral("RCLONE_CONFIG_NRQ_ACCESS_KEY_ID"), peer->accessKey);
    environment.insert(QStringLiteral("RCLONE_CONFIG_NRQ_SECRET_ACCESS_KEY"), peer->secretKey);
    environment.insert(QStringLiteral("RCLONE_CONFIG_NRQ_ENDPOINT"), QStringLiteral("http://") + peer->endpoint);
    environment.insert(QStringLiteral("RCLONE_CONFIG_NRQ_REGION"), QStringLiteral("us-east-1"));
    return environment;
}

QString s3cmdConfig()
{
    // Written once. The QFile is closed when the lambda returns, so the content is on file before
    // s3cmd reads it. It lies in workDir() and is removed with it.
    static const QString path = [] {
        const QString file = workDir().path() + QStringLiteral("/s3cmd.conf");
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        const S3Peer* peer = s3Peer();
        // host_bucket names the plain host without a bucket placeholder, which makes s3cmd put the
        // bucket in the path; a bucket as part of the host name would need DNS for it. The
        // three-argument arg() replaces in one pass, so a percent sign in a key is not taken for a
        // placeholder.
        out.write(QStringLiteral("[default]\naccess_key = %1\nsecret_key = %2\nhost_base = %3\nhost_bucket = %3\n"
                                 "use_https = False\nsignature_v2 = False\nbucket_location = us-east-1\n")
                      .arg(peer->accessKey, peer->secretKey, peer->endpoint)
                      .toUtf8());
        return file;
    }();
    return path;
}

// The counterpart of ProcessMeter::report for child processes, whose CPU time and memory
// RUSAGE_SELF does not cover. cpu is the sum over the iterations and is divided by the GiB moved:
// 7 s over two iterations give 3.5. peak is the largest single run.
void reportTool(benchmark::State& state, double cpu, double peak)
{
    state.SetBytesProcessed(state.iterations() * LargeSize);
    state.counters["cpu_s_per_GiB"] = cpu / (double(state.iterations()) * double(LargeSize) / GiB);
    state.counters["peak_MiB"] = peak;
}

QString rcloneTarget(const QString& key)
{
    // For the key rclone.bin and the default bucket this is nrq:nrq-bench/rclone.bin. The key has
    // no leading slash.
    return QStringLiteral("nrq:%1/%2").arg(s3Peer()->bucket, key);
}

void BM_S3EngineUpload1GiB(benchmark::State& state)
{
    // Comes before the meter so that creating the bucket is not measured.
    if (!s3Ready(state))
        return;
    ProcessMeter meter;
    OperationManager& engine = OperationManager::instance();
    for (auto _ : state) {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        if (!runAll({engine.uploadAuto(s3Account(), QStringLiteral("/engine.bin"), {}, &source)})) {
            BenchWait::fail(state, QStringLiteral("the upload failed: ") + runFailure());
            break;
        }
        // The delete is needed between iterations but is not part of an upload, so the wall clock
        // stands still for it.
        state.PauseTiming();
        removeOnS3(QStringLiteral("engine.bin"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

// Sends the parts one after another on a single connection, the baseline for the engine's parallel
// parts.
void BM_S3DirectUpload1GiB(benchmark::State& state)
{
    if (!s3Ready(state))
        return;
    ProcessMeter meter;
    std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(s3Account()));
    const QString bucket = s3Peer()->bucket;
    for (auto _ : state) {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        const QString key = QStringLiteral("/direct.bin");
        const QByteArray id = connection->beginMultipartUpload(bucket, key, {});
        QList<QPair<quint64, QByteArray>> parts;
        const QUuid progress = QUuid::createUuid();
        for (quint64 number = 1; !source.atEnd(); ++number)
            parts << qMakePair(number, connection->uploadMultipart(bucket, key, id, number, source.read(PartSize), progress));
        connection->endMultipartUpload(bucket, key, id, parts);
        state.PauseTiming();
        removeOnS3(QStringLiteral("direct.bin"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

void BM_S3RcloneUpload1GiB(benchmark::State& state)
{
    // Besides checking for failure, largeFile() makes the source here. There is no ProcessMeter to
    // do so, and the first iteration would otherwise include generating 1 GiB.
    if (!s3Ready(state) || largeFile().isEmpty())
        return;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        // copyto takes the full name of the target object, where copy would take a folder. The
        // literal 8M has to follow PartSize by hand.
        const ToolRun run = runTool(QStringLiteral("rclone"),
                                    {QStringLiteral("copyto"), largeFile(), rcloneTarget(QStringLiteral("rclone.bin")),
                                     QStringLiteral("--s3-upload-concurrency"), QString::number(Streams),
                                     QStringLiteral("--s3-chunk-size"), QStringLiteral("8M")},
                                    rcloneEnvironment());
        if (!run.ok) {
            BenchWait::fail(state, QStringLiteral("rclone failed"));
            break;
        }
        cpu += run.cpu;
        // A peak is not additive, so the largest run is kept while the CPU seconds are summed.
        peak = std::max(peak, run.peak);
        state.PauseTiming();
        removeOnS3(QStringLiteral("rclone.bin"));
        state.ResumeTiming();
    }
    reportTool(state, cpu, peak);
}

void BM_S3S3cmdUpload1GiB(benchmark::State& state)
{
    if (!s3Ready(state) || largeFile().isEmpty())
        return;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        // The chunk size in MiB again mirrors PartSize. No option for parallel parts is passed.
        const ToolRun run = runTool(QStringLiteral("s3cmd"),
                                    {QStringLiteral("-c"), s3cmdConfig(), QStringLiteral("--multipart-chunk-size-mb=8"),
                                     QStringLiteral("--no-progress"), QStringLiteral("put"), largeFile(),
                                     QStringLiteral("s3://%1/s3cmd.bin").arg(s3Peer()->bucket)},
                                    QProcessEnvironment::systemEnvironment());
        if (!run.ok) {
            BenchWait::fail(state, QStringLiteral("s3cmd failed"));
            break;
        }
        cpu += run.cpu;
        peak = std::max(peak, run.peak);
        state.PauseTiming();
        removeOnS3(QStringLiteral("s3cmd.bin"));
        state.ResumeTiming();
    }
    reportTool(state, cpu, peak);
}

// The object every download reads, uploaded once by the engine.
bool storeOnS3()
{
    // The result is remembered even when it is false: after one failed upload the later download
    // benchmarks return without trying again. Needs s3Ready() first, which the callers ensure by
    // the order of their && or || test. main deletes the object at the end.
    static const bool stored = [] {
        QFile source(largeFile());
        source.open(QIODevice::ReadOnly);
        return runAll({OperationManager::instance().uploadAuto(s3Account(), QStringLiteral("/download.bin"), {}, &source)});
    }();
    return stored;
}

QString downloadTarget()
{
    // One file for the four S3 downloads, so at most one copy takes up disk space. Each of them
    // deals with the leftover in its own way: truncating, removing or forcing.
    return workDir().path() + QStringLiteral("/downloaded.bin");
}

void BM_S3EngineDownload1GiB(benchmark::State& state)
{
    if (!s3Ready(state) || !storeOnS3())
        return;
    ProcessMeter meter;
    for (auto _ : state) {
        // Writes to a real file rather than to a sink, because rclone and s3cmd do so as well.
        if (!downloadRanges(s3Account(), QStringLiteral("/download.bin"), downloadTarget())) {
            BenchWait::fail(state, QStringLiteral("a range failed: ") + runFailure());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

void BM_S3DirectDownload1GiB(benchmark::State& state)
{
    if (!s3Ready(state) || !storeOnS3())
        return;
    ProcessMeter meter;
    std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(s3Account()));
    for (auto _ : state) {
        QFile out(downloadTarget());
        out.open(QIODevice::WriteOnly);
        QVariantMap metadata;
        // The whole object in one call, with WriteOnly having emptied the file before.
        connection->download(s3Peer()->bucket, QStringLiteral("/download.bin"), out, metadata, QUuid::createUuid());
    }
    state.SetBytesProcessed(state.iterations() * LargeSize);
    meter.report(state);
}

void BM_S3RcloneDownload1GiB(benchmark::State& state)
{
    if (!s3Ready(state) || !storeOnS3())
        return;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        // rclone skips a copy whose target already matches in size and time, so from the second
        // iteration on it would transfer nothing.
        QFile::remove(downloadTarget());
        // The cutoff of 64M lies well below 1 GiB, so rclone does split the download into streams.
        const ToolRun run = runTool(QStringLiteral("rclone"),
                                    {QStringLiteral("copyto"), rcloneTarget(QStringLiteral("download.bin")), downloadTarget(),
                                     QStringLiteral("--multi-thread-streams"), QString::number(Streams),
                                     QStringLiteral("--multi-thread-cutoff"), QStringLiteral("64M")},
                                    rcloneEnvironment());
        if (!run.ok) {
            BenchWait::fail(state, QStringLiteral("rclone failed"));
            break;
        }
        cpu += run.cpu;
        peak = std::max(peak, run.peak);
    }
    reportTool(state, cpu, peak);
}

void BM_S3S3cmdDownload1GiB(benchmark::State& state)
{
    if (!s3Ready(state) || !storeOnS3())
        return;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        // Without --force s3cmd refuses to write over the file of an earlier download.
        const ToolRun run = runTool(QStringLiteral("s3cmd"),
                                    {QStringLiteral("-c"), s3cmdConfig(), QStringLiteral("--no-progress"),
                                     QStringLiteral("--force"), QStringLiteral("get"),
                                     QStringLiteral("s3://%1/download.bin").arg(s3Peer()->bucket), downloadTarget()},
                                    QProcessEnvironment::systemEnvironment());
        if (!run.ok) {
            BenchWait::fail(state, QStringLiteral("s3cmd failed"));
            break;
        }
        cpu += run.cpu;
        peak = std::max(peak, run.peak);
    }
    reportTool(state, cpu, peak);
}

} // namespace

// UseRealTime is needed because the work is done on engine threads or in child processes, while by
// default the library goes by the CPU time of the calling thread, which mostly waits.
BENCHMARK(BM_EngineSingleUploads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DirectSingleUploads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// No fixed iteration count for the short jobs: the library repeats them until the mean is steady
// enough.
BENCHMARK(BM_EngineOneUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectOneUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_EngineOneSignedLink)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DirectOneSignedLink)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Fixed counts from here on, since an iteration moves 1 GiB and the library would otherwise choose
// the number itself.
BENCHMARK(BM_EngineDownload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DirectDownload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_EngineUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DirectUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineMultipartUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DirectMultipartUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineAutoUpload1GiBOneRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_EngineAutoDownload1GiBRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Registered whether or not a peer is named; without one, s3Ready() ends them before any transfer.
BENCHMARK(BM_S3EngineUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_S3DirectUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_S3RcloneUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_S3S3cmdUpload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_S3EngineDownload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_S3DirectDownload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_S3RcloneDownload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_S3S3cmdDownload1GiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    // The event loops in runAll need an application object, so it comes before anything else.
    QCoreApplication application(argc, argv);
    // Thread count and part folder are set before a benchmark first asks for the engine's
    // instance.
    OperationManager::setThreadCount(benchThreads());
    // Part files land on the same disk as the rest of the run and go away with workDir().
    OperationManager::setTemporaryFileFolderPath(workDir().path() + QStringLiteral("/parts"));
    // Initialize takes its own flags out of argv; whatever is left is reported as unknown and ends
    // the program before a benchmark has run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The downloads share this object, so it can go only after the last of them. The delete is
    // tried even if a filter kept the downloads from running.
    if (s3Peer())
        removeOnS3(QStringLiteral("download.bin"));
    // Stopped while the static objects, among them the temporary folder, still exist; they are
    // destroyed after main returns.
    OperationManager::instance().stop();
    // The status comes from benchwait.h rather than being a fixed 0, as RunSpecifiedBenchmarks
    // does not turn a failed benchmark into an exit code.
    return BenchWait::exitStatus();
}
