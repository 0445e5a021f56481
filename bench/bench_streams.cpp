// Throughput of libnrqStreams writing and reading a 1 GiB container
// version 2 (AES-256), without and with gzip, and of the block-LZ4 stream,
// each beside the shell tools doing the same work on the same data in the
// same run: `gzip -6 | openssl enc -aes-256-cbc` (and back), `lz4 -1`.
// One pass each: at this size a second pass adds minutes, not precision.

#include "Codec/compressionstream.h"
#include "FileContainer/V2/package.h"
#include "FileContainer/V2/unpackage.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>

namespace {

constexpr int SourceSize = 1024 * 1024 * 1024;
constexpr qint64 ReadSize = 1 << 20;
const QByteArray Password = "benchmark password";

// Text-like content (words from a small vocabulary with a varying number
// field), which gzip reduces to about a third.
const QByteArray& content()
{
    static const QByteArray data = [] {
        static const char* const words[] = {"stream ", "block ", "cipher ", "container ", "header ", "quill ",
                                            "marsh ", "data\n", "payload ", "object "};
        QByteArray bytes;
        bytes.reserve(SourceSize + 64);
        quint32 x = 0x12345678u;
        while (bytes.size() < SourceSize) {
            x = x * 1664525u + 1013904223u;
            bytes.append(words[(x >> 24) % 10]);
            bytes.append(QByteArray::number((x >> 8) & 0xFFF));
        }
        bytes.resize(SourceSize);
        return bytes;
    }();
    return data;
}

QSharedPointer<QBuffer> bufferOver(const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    return buffer;
}

// Reads the device to its end, returning the bytes seen (kept only when asked).
qint64 drain(QIODevice& device, QByteArray* keep = nullptr)
{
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
    out.reserve(SourceSize + 4096);
    drain(writer, &out);
    return out;
}

void BM_ContainerWrite(benchmark::State& state)
{
    const bool gzip = state.range(0) != 0;
    for (auto _ : state) {
        NRQ::Stream::FileContainer::V2::Package writer(bufferOver(content()), content().size(),
                                                       NRQ::Core::Encryption::Aes256, Password, gzip);
        if (!writer.open(QIODevice::ReadOnly) || drain(writer) < 0)
            state.SkipWithError("container write failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

void BM_ContainerRead(benchmark::State& state)
{
    const bool gzip = state.range(0) != 0;
    const QByteArray stored = container(gzip);
    for (auto _ : state) {
        NRQ::Stream::FileContainer::V2::Unpackage reader(bufferOver(stored), Password);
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
    file.close();
    for (auto _ : state) {
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    {QStringLiteral("-o"), QStringLiteral("pipefail"), QStringLiteral("-c"),
                     pipeline.arg(path) + QStringLiteral(" > /dev/null")});
        if (!shell.waitForFinished(-1) || shell.exitCode() != 0)
            state.SkipWithError("shell pipeline failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(SourceSize));
}

const QString Openssl = QStringLiteral("openssl enc -aes-256-cbc -K %1 -iv %2")
                            .arg(QString(64, QLatin1Char('a')), QString(32, QLatin1Char('b')));

void BM_ShellGzipEncrypt(benchmark::State& state)
{
    runShell(state, content(), QStringLiteral("gzip -6 < %1 | ") + Openssl);
}

void BM_ShellDecryptGunzip(benchmark::State& state)
{
    QProcess make;
    make.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("gzip -6 | ") + Openssl});
    make.waitForStarted();
    make.write(content());
    make.closeWriteChannel();
    make.waitForFinished(-1);
    runShell(state, make.readAllStandardOutput(), Openssl + QStringLiteral(" -d < %1 | gzip -d"));
}

void BM_ShellEncrypt(benchmark::State& state)
{
    runShell(state, content(), Openssl + QStringLiteral(" < %1"));
}

void BM_ShellLz4(benchmark::State& state)
{
    runShell(state, content(), QStringLiteral("lz4 -1 -c < %1"));
}

} // namespace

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
