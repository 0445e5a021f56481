// Local-folder storage against cp on the same disk: a 1 GiB upload into the storage
// folder and a 1 GiB download out of it, no speed limit, progress channel consumed as
// in the application. Each run times cp of the same file in the same run; the counters
// give both throughputs and their ratio (goal: ratio >= 0.5 both ways). A plain file
// moves inside the kernel, as cp's does; the upload from a one-way device (a pipe, a
// stream filter) shows the copy through memory that every other source takes.
//
// The folder is taken from NRQ_BENCH_DIR (default: the system temporary folder);
// NRQ_BENCH_NO_PROGRESS=1 leaves the progress channel without its consumer, which
// separates the cost of the progress messages from that of the copy itself.

#include "Foundation/Progress/progress.h"
#include "Foundation/Utility/bandwidth.h"
#include "Local/cloudfilesystem.h"
#include "benchwait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 FileSize = qint64(1) << 30;
constexpr double MiB = 1024.0 * 1024.0;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_fs-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_fs-XXXXXX"));
    return dir;
}

QString sourceFile()
{
    static const QString path = [] {
        const QString file = workDir().path() + QStringLiteral("/source.bin");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        std::vector<char> chunk(1 << 20);
        quint32 x = 0x9e3779b9u;
        for (qint64 written = 0; written < FileSize; written += qint64(chunk.size())) {
            for (char& c : chunk) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            out.write(chunk.data(), qint64(chunk.size()));
        }
        return file;
    }();
    return path;
}

QString storageRoot()
{
    const QString root = workDir().path() + QStringLiteral("/storage");
    QDir().mkpath(root);
    return root;
}

QVariantMap config()
{
    return QVariantMap{{QStringLiteral("CloudId"), QUuid::createUuid().toString()},
                       {QStringLiteral("Path"), storageRoot()}};
}

// Bounded, as every wait of a benchmark (benchwait.h).
void settle()
{
    BenchWait::run(QStringLiteral("sync"), {});
}

// Seconds for cp from -> to, the better of two runs; neither cp nor the storage syncs
// its output.
double timeCp(const QString& from, const QString& to)
{
    double best = -1;
    for (int run = 0; run < 2; ++run) {
        QFile::remove(to);
        settle();
        const auto start = std::chrono::steady_clock::now();
        const bool copied = BenchWait::run(QStringLiteral("cp"), {QStringLiteral("--"), from, to});
        const auto end = std::chrono::steady_clock::now();
        if (!copied)
            return -1;
        const double seconds = std::chrono::duration<double>(end - start).count();
        if (best < 0 || seconds < best)
            best = seconds;
    }
    QFile::remove(to);
    return best;
}

void report(benchmark::State& state, double ours, double cp)
{
    state.counters["storage_MiBps"] = double(FileSize) / MiB / ours;
    state.counters["cp_MiBps"] = double(FileSize) / MiB / cp;
    state.counters["ratio"] = cp / ours;
}

void BM_UploadVersusCp(benchmark::State& state)
{
    const QString source = sourceFile();
    if (source.isEmpty()) {
        state.SkipWithError("cannot write the source file");
        return;
    }
    NRQ::Cloud::Utility::Bandwidth::instance()->setFileSystemMaxSpeed(0);
    NRQ::Cloud::Api::CloudFileSystem fs;
    fs.setConfig(config());
    const QUuid id = QUuid::createUuid();
    double ours = 0;
    double cp = 0;
    for (auto _ : state) {
        cp = timeCp(source, workDir().path() + QStringLiteral("/cp-upload.bin"));
        QFile::remove(storageRoot() + QStringLiteral("/uploaded.bin"));
        settle();
        QSharedPointer<QFile> device(new QFile(source));
        device->open(QIODevice::ReadOnly);
        const auto start = std::chrono::steady_clock::now();
        fs.upload(QString(), QStringLiteral("/uploaded.bin"), QVariantMap(), device, FileSize, id);
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
        if (cp <= 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    report(state, ours, cp);
    state.SetBytesProcessed(FileSize * state.iterations());
}

// A source that can only be read forward: it hides that it is a file.
class OneWayFile : public QIODevice
{
public:
    explicit OneWayFile(const QString& path) : m_file(path) {}
    bool open(OpenMode mode) override { return m_file.open(QIODevice::ReadOnly) && QIODevice::open(mode); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_file.bytesAvailable() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_file.read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
};

void BM_UploadOneWayDeviceVersusCp(benchmark::State& state)
{
    const QString source = sourceFile();
    if (source.isEmpty()) {
        state.SkipWithError("cannot write the source file");
        return;
    }
    NRQ::Cloud::Utility::Bandwidth::instance()->setFileSystemMaxSpeed(0);
    NRQ::Cloud::Api::CloudFileSystem fs;
    fs.setConfig(config());
    const QUuid id = QUuid::createUuid();
    double ours = 0;
    double cp = 0;
    for (auto _ : state) {
        cp = timeCp(source, workDir().path() + QStringLiteral("/cp-upload.bin"));
        QFile::remove(storageRoot() + QStringLiteral("/uploaded.bin"));
        settle();
        QSharedPointer<OneWayFile> device(new OneWayFile(source));
        device->open(QIODevice::ReadOnly);
        const auto start = std::chrono::steady_clock::now();
        fs.upload(QString(), QStringLiteral("/uploaded.bin"), QVariantMap(), device, FileSize, id);
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ours);
        if (cp <= 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    report(state, ours, cp);
    state.SetBytesProcessed(FileSize * state.iterations());
}

void BM_DownloadVersusCp(benchmark::State& state)
{
    const QString object = storageRoot() + QStringLiteral("/object.bin");
    if (!QFile::exists(object) && !QFile::copy(sourceFile(), object)) {
        state.SkipWithError("cannot place the object");
        return;
    }
    NRQ::Cloud::Api::CloudFileSystem fs;
    fs.setConfig(config());
    const QUuid id = QUuid::createUuid();
    const QString target = workDir().path() + QStringLiteral("/downloaded.bin");
    double ours = 0;
    double cp = 0;
    for (auto _ : state) {
        cp = timeCp(object, workDir().path() + QStringLiteral("/cp-download.bin"));
        settle();
        QFile::remove(target);
        QFile out(target);
        out.open(QIODevice::WriteOnly);
        QVariantMap metadata;
        const auto start = std::chrono::steady_clock::now();
        fs.download(QString(), QStringLiteral("/object.bin"), out, metadata, id);
        out.close();
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QFile::remove(target);
        state.SetIterationTime(ours);
        if (cp <= 0) {
            state.SkipWithError("cp failed");
            return;
        }
    }
    report(state, ours, cp);
    state.SetBytesProcessed(FileSize * state.iterations());
}

BENCHMARK(BM_UploadVersusCp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadVersusCp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadOneWayDeviceVersusCp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The application consumes progress; so does the benchmark.
    if (qEnvironmentVariableIntValue("NRQ_BENCH_NO_PROGRESS") == 0)
        NRQ::Cloud::Utility::Progress::instance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
