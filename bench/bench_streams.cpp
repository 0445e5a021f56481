// Throughput of libnrqStreams writing and reading a 1 GiB container
// version 2 (AES-256), without and with gzip, and of the block-LZ4 stream,
// each beside the shell tools doing the same work on the same data in the
// same run: `gzip -6 | openssl enc -aes-256-cbc` (and back), `lz4 -1`.
// One pass each: at this size a second pass adds minutes, not precision.
// BM_ContainerWriteVersusOpenssl alternates the AES-256 container without
// compression with `openssl enc -aes-256-cbc` over the same bytes for
// NRQ_BENCH_ROUNDS rounds (default 3) and prints the best wall and CPU time of
// each and the speed ratio (goal: at least 0.8). CPU is this process's for the
// container and the shell's children's for openssl.

#include "Codec/compressionstream.h"
#include "FileContainer/V2/package.h"
#include "FileContainer/V2/unpackage.h"
#include "benchwait.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

namespace {

// The 1,073,741,824 bytes still fit in an int, which sizes and resizes take here. Products with
// the iteration count are widened to qint64 first, since two iterations would already overflow.
constexpr int SourceSize = 1024 * 1024 * 1024;
constexpr qint64 ReadSize = 1 << 20;
const QByteArray Password = "benchmark password";

// Text-like content (words from a small vocabulary with a varying number
// field), which gzip reduces to about a third.
const QByteArray& content()
{
    // Built on the first call and kept until the program ends, so every later caller shares the
    // same array. The first call must therefore come before any timing, as main() arranges.
    static const QByteArray data = [] {
        static const char* const words[] = {"stream ", "block ", "cipher ", "container ", "header ", "quill ",
                                            "marsh ", "data\n", "payload ", "object "};
        QByteArray bytes;
        bytes.reserve(SourceSize + 64);
        // A fixed seed gives the same bytes in each run. The unsigned arithmetic wraps modulo 2^32
        // by definition, so the sequence doesn't depend on the platform.
        quint32 x = 0x12345678u;
        while (bytes.size() < SourceSize) {
            x = x * 1664525u + 1013904223u;
            // The top byte picks the word and bits 8 to 19 give a number from 0 to 4095. The first
            // step makes x 1967335287: its top byte 117 gives index 7, "data\n", and the number is
            // 807, so the text begins with "data\n807".
            bytes.append(words[(x >> 24) % 10]);
            bytes.append(QByteArray::number((x >> 8) & 0xFFF));
        }
        // The last append can pass the target by at most 13 bytes ("container " and four digits,
        // begun one byte short). The 64 spare bytes reserved absorb that without a reallocation,
        // and the cut restores the exact length.
        bytes.resize(SourceSize);
        return bytes;
    }();
    return data;
}

QSharedPointer<QBuffer> bufferOver(const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    // QByteArray is implicitly shared, so the buffer refers to the caller's bytes and no gigabyte
    // is copied inside a timed loop. The buffer is handed over unopened.
    buffer->setData(data);
    return buffer;
}

// Reads the device to its end, returning the bytes seen (kept only when asked).
qint64 drain(QIODevice& device, QByteArray* keep = nullptr)
{
    // One chunk serves all reads. It may stay uninitialized because only the first `got` bytes of
    // it are ever used.
    QByteArray chunk(int(ReadSize), Qt::Uninitialized);
    qint64 total = 0;
    while (!device.atEnd()) {
        const qint64 got = device.read(chunk.data(), ReadSize);
        if (got < 0)
            return -1;
        if (keep)
            keep->append(chunk.constData(), int(got));
        total += got;
    }
    return total;
}

QByteArray container(bool gzip)
{
    NRQ::Stream::FileContainer::V2::Package writer(bufferOver(content()), content().size(),
                                                   NRQ::Core::Encryption::Aes256, Password, gzip);
    writer.open(QIODevice::ReadOnly);
    QByteArray out;
    // Reserving the content's size and some room for the container's own bytes keeps the appends
    // in drain() from repeatedly moving a growing array.
    out.reserve(SourceSize + 4096);
    drain(writer, &out);
    return out;
}

void BM_ContainerWrite(benchmark::State& state)
{
    // The argument comes from the registration below: 0 stores the content as it is, 1 compresses
    // it first.
    const bool gzip = state.range(0) != 0;
    for (auto _ : state) {
        // A drained stream is at its end, so each iteration needs a new writer over a new buffer.
        // Setting up the writer is thus part of the measured time.
        NRQ::Stream::FileContainer::V2::Package writer(bufferOver(content()), content().size(),
                                                       NRQ::Core::Encryption::Aes256, Password, gzip);
        if (!writer.open(QIODevice::ReadOnly) || drain(writer) < 0)
            state.SkipWithError("container write failed");
    }
    // The rate counts content bytes, not the bytes written, so the rows with and without gzip can
    // be compared directly.
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

void BM_ContainerRead(benchmark::State& state)
{
    const bool gzip = state.range(0) != 0;
    // Made before the loop, so that writing the container isn't counted as reading it.
    const QByteArray stored = container(gzip);
    for (auto _ : state) {
        NRQ::Stream::FileContainer::V2::Unpackage reader(bufferOver(stored), Password);
        // The order of the three conditions matters: validate() is asked only after the whole
        // content has been drained and its length found to be exactly SourceSize.
        if (!reader.open(QIODevice::ReadOnly) || drain(reader) != SourceSize || !reader.validate())
            state.SkipWithError("container read failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

void BM_Lz4Compress(benchmark::State& state)
{
    for (auto _ : state) {
        NRQ::Stream::CompressionStream lz4(bufferOver(content()), NRQ::Core::Compression::Lz4);
        if (!lz4.open(QIODevice::ReadOnly) || drain(lz4) < 0)
            state.SkipWithError("lz4 failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

// The shell pipeline over a file holding the input, output to /dev/null.
void runShell(benchmark::State& state, const QByteArray& input, const QString& pipeline)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(input);
    // Closing flushes what QFile still buffers. The shell opens the file by its path and would
    // otherwise see a shortened input.
    file.close();
    for (auto _ : state) {
        QProcess shell;
        // A pipeline's status is normally that of its last command. With pipefail a failing gzip
        // in front of a successful openssl also fails the row. Output is dropped by the shell, so
        // no time goes into passing it back through a pipe.
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"),
                     pipeline.arg(path) + QStringLiteral(" > /dev/null")});
        if (!shell.waitForStarted(BenchWait::boundMs())) {
            BenchWait::fail(state, QStringLiteral("bash did not start: %1").arg(shell.errorString()));
            break;
        }
        if (!shell.waitForFinished(BenchWait::boundMs())) {
            BenchWait::fail(state, BenchWait::ranOut(pipeline.arg(path)));
            break;
        }
        if (shell.exitStatus() != QProcess::NormalExit || shell.exitCode() != 0) {
            BenchWait::fail(state, QStringLiteral("%1 failed: %2")
                                       .arg(pipeline.arg(path), QString::fromLocal8Bit(shell.readAllStandardError())));
            break;
        }
    }
    // The rate refers to the plain content for every pipeline. For decryption the input file is
    // the smaller, compressed one, but the work is still reported per byte of content.
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

// The 64 and 32 hex digits are a 32-byte key and a 16-byte IV, given directly so that openssl
// derives no key from a password. Both placeholders are filled here, which leaves %1 free for the
// input path in the pipelines built from this text.
const QString Openssl = QStringLiteral("openssl enc -aes-256-cbc -K %1 -iv %2")
                            .arg(QString(64, QLatin1Char('a')), QString(32, QLatin1Char('b')));

void BM_ShellGzipEncrypt(benchmark::State& state)
{
    runShell(state, content(), QStringLiteral("gzip -6 < %1 | ") + Openssl);
}

void BM_ShellDecryptGunzip(benchmark::State& state)
{
    // The encrypted input is made by the same tools, before the timing; a run that does not
    // end fails the row rather than timing a part of it.
    QProcess make;
    make.start(QStringLiteral("bash"),
               {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"), QStringLiteral("gzip -6 | ") + Openssl});
    if (!make.waitForStarted(BenchWait::boundMs())) {
        BenchWait::fail(state, QStringLiteral("bash did not start: %1").arg(make.errorString()));
        return;
    }
    make.write(content());
    // gzip ends only when its input does. The channel closes once the queued content is written,
    // and waitForFinished() below both feeds that content and collects the output, so neither pipe
    // blocks the other.
    make.closeWriteChannel();
    if (!make.waitForFinished(BenchWait::boundMs())) {
        BenchWait::fail(state, BenchWait::ranOut(QStringLiteral("gzip | openssl enc to make the input")));
        return;
    }
    if (make.exitStatus() != QProcess::NormalExit || make.exitCode() != 0) {
        BenchWait::fail(state, QStringLiteral("gzip | openssl enc failed: %1")
                                   .arg(QString::fromLocal8Bit(make.readAllStandardError())));
        return;
    }
    runShell(state, make.readAllStandardOutput(), Openssl + QStringLiteral(" -d < %1 | gzip -d"));
}

void BM_ShellEncrypt(benchmark::State& state)
{
    runShell(state, content(), Openssl + QStringLiteral(" < %1"));
}

// User plus system time in seconds. With 1.7 s of user and 0.5 s of system time the whole seconds
// give 1 and the microseconds 1.2, together 2.2. For RUSAGE_CHILDREN the kernel counts only
// children that have ended and been waited for.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A negative wall time means that nothing was measured or that the work failed.
struct Timing
{
    double wall = -1;
    double cpu = -1;

    void keepBest(const Timing& other)
    {
        // The first measurement replaces the initial -1, and a failed one never displaces a good
        // one. Both figures come from the same round: wall times 2.1, 1.9 and 2.0 keep 1.9 with
        // that round's CPU time, even if another round used less CPU.
        if (wall < 0 || (other.wall >= 0 && other.wall < wall))
            *this = other;
    }
};

template <class Work>
Timing timed(int who, Work work)
{
    const double cpu = cpuSeconds(who);
    const auto start = std::chrono::steady_clock::now();
    if (!work())
        return Timing();
    // Braced initializers are evaluated left to right, so the clock is read before the second
    // getrusage call and its cost stays out of the wall time.
    return Timing{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  cpuSeconds(who) - cpu};
}

void BM_ContainerWriteVersusOpenssl(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content()) != content().size()) {
        state.SkipWithError("cannot write the openssl input");
        return;
    }
    file.close();
    // Zero, a negative number or text that is no number ends up as one round, so there is at least
    // one measurement to report.
    const int rounds = qMax(1, qEnvironmentVariableIsSet("NRQ_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("NRQ_BENCH_ROUNDS") : 3);
    Timing ours;
    Timing openssl;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const Timing container = timed(RUSAGE_SELF, [] {
                NRQ::Stream::FileContainer::V2::Package writer(bufferOver(content()), content().size(),
                                                               NRQ::Core::Encryption::Aes256, Password, false);
                // Without compression the container holds the content and its own header, so an
                // output no longer than the content counts as a failure.
                return writer.open(QIODevice::ReadOnly) && drain(writer) > SourceSize;
            });
            // waitForFinished() has collected bash before the CPU time is read again, which is
            // what brings the time of bash and openssl into the children's total.
            const Timing shell = timed(RUSAGE_CHILDREN, [&path] {
                QProcess process;
                process.start(QStringLiteral("bash"),
                              {QStringLiteral("-c"), Openssl + QStringLiteral(" < %1 > /dev/null").arg(path)});
                return process.waitForFinished(BenchWait::boundMs()) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
            });
            // Leaving here skips the counters below, so no ratio is computed from a time of -1.
            if (container.wall < 0 || shell.wall < 0) {
                BenchWait::fail(state, container.wall < 0 ? QStringLiteral("container write failed")
                                                          : QStringLiteral("openssl enc failed or ran out of %1 s")
                                                                .arg(BenchWait::boundMs() / 1000));
                return;
            }
            std::fprintf(stderr, "round %d  container wall %.2f s cpu %.2f s  openssl enc wall %.2f s cpu %.2f s\n",
                         round + 1, container.wall, container.cpu, shell.wall, shell.cpu);
            ours.keepBest(container);
            openssl.keepBest(shell);
        }
        // The reported time is the best container round alone, not the sum of the rounds or
        // anything openssl took.
        state.SetIterationTime(ours.wall);
    }
    const double megabytes = SourceSize / 1e6;
    state.counters["container_MB_per_s"] = megabytes / ours.wall;
    state.counters["container_cpu_s"] = ours.cpu;
    state.counters["openssl_MB_per_s"] = megabytes / openssl.wall;
    state.counters["openssl_cpu_s"] = openssl.cpu;
    // Above 1 the container is faster: 2.0 s for openssl against 2.5 s for the container gives
    // 0.8.
    state.counters["speed_vs_openssl"] = openssl.wall / ours.wall;
    state.counters["cpu_speed_vs_openssl"] = openssl.cpu / ours.cpu;
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

void BM_ShellLz4(benchmark::State& state)
{
    runShell(state, content(), QStringLiteral("lz4 -1 -c < %1"));
}

} // namespace

// Manual time makes the value given to SetIterationTime count. The other rows use real time,
// because the CPU time of the shell tools belongs to child processes and would be missing from
// this process's own.
BENCHMARK(BM_ContainerWriteVersusOpenssl)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_ContainerWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ContainerRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ShellEncrypt)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ShellGzipEncrypt)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ShellDecryptGunzip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Lz4Compress)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ShellLz4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv)
{
    // The input is built once, outside every timing.
    content();
    // Initialize removes the options it knows from argv, so whatever is left afterwards is a
    // mistyped one and ends the program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return BenchWait::exitStatus();
}
