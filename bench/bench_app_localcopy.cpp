// Local copies through the application's transfer queue against cp -r on the same disk,
// in the same run and alternating: one 1 GiB file, and 10 000 files of 4 KiB in 100
// folders. Each run submits a copy request to the operation manager as the copy window
// does and waits until the queue is empty, while the window's queue model and status
// ticker run on the GUI thread; the counters give both times, the ratio cp / queue
// (1 = as fast) and the GUI thread's longest event-loop stall during the queue's run.
// Both copies read a source in the page cache and write new files; sync runs before each.
// The 1 GiB file is also copied over an earlier copy of it (answered "Replace"), which the
// queue puts on the disk before it takes the old one's place and cp -r overwrites in place.
//
// The folder is taken from NRQ_BENCH_DIR (default: the system temporary folder).

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/startup.h"
#include "Foundation/Progress/progress.h"
#include "queuerun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <vector>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;

namespace {

constexpr qint64 LargeSize = qint64(1) << 30;
constexpr int SmallCount = 10000;
constexpr int SmallFolders = 100;
constexpr int SmallSize = 4096;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_copy-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_copy-XXXXXX"));
    return dir;
}

QString largeSource()
{
    static const QString folder = [] {
        const QString path = workDir().path() + QStringLiteral("/large");
        QDir().mkpath(path);
        QFile out(path + QStringLiteral("/large.bin"));
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        std::vector<char> chunk(1 << 20);
        quint32 x = 0x9e3779b9u;
        for (qint64 written = 0; written < LargeSize; written += qint64(chunk.size())) {
            for (char& c : chunk) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            out.write(chunk.data(), qint64(chunk.size()));
        }
        return path;
    }();
    return folder;
}

QString smallSource()
{
    static const QString folder = [] {
        const QString path = workDir().path() + QStringLiteral("/small/files");
        for (int i = 0; i < SmallCount; ++i) {
            const QString sub = path + QStringLiteral("/%1").arg(i % SmallFolders);
            QDir().mkpath(sub);
            QFile out(sub + QStringLiteral("/f%1.txt").arg(i));
            if (!out.open(QIODevice::WriteOnly))
                return QString();
            out.write(QByteArray(SmallSize, char('a' + i % 26)));
        }
        return path;
    }();
    return folder;
}

// Copies the folder's one item into target through the manager and the queue; seconds.
// stallMs: the GUI thread's longest stall meanwhile.
double queueCopy(const QString& item, const QString& target, double& stallMs)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::LocalVolume);
    data->setDirection(Data::LocalToLocal);
    data->setSourcePath(QFileInfo(item).path());
    data->setTargetPath(target);
    data->setItems({{0, item}});
    return runThroughQueue(data, stallMs);
}

double cpCopy(const QString& item, const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("-p"), item, target});
    return timer.nsecsElapsed() / 1e9;
}

// Answers every overwrite question with "Replace", on the GUI thread as the window does.
class Replacer : public QObject
{
public:
    Replacer()
    {
        OperationManager* manager = OperationManager::instance();
        connect(manager, &OperationManager::warningWindow, this, [manager](const QString&, QObject* holder) {
            holder->setProperty("result", int(QMessageBox::Yes));
            emit manager->commitData();
        });
    }
};

void run(benchmark::State& state, const QString& item, bool overExisting = false)
{
    if (item.isEmpty()) {
        state.SkipWithError("cannot make the source");
        return;
    }
    Replacer replacer;
    double queueSeconds = 0;
    double cpSeconds = 0;
    double longestStall = 0;
    int round = 0;
    for (auto _ : state) {
        const QString queueTarget = workDir().path() + QStringLiteral("/to-queue");
        const QString cpTarget = workDir().path() + QStringLiteral("/to-cp");
        QDir(queueTarget).removeRecursively();
        QDir(cpTarget).removeRecursively();
        QDir().mkpath(queueTarget);
        QDir().mkpath(cpTarget);
        if (overExisting) {
            cpCopy(item, queueTarget);
            cpCopy(item, cpTarget);
        }
        // Alternating which goes first, so neither always meets the other's write-back.
        double q = 0;
        double c = 0;
        double stall = 0;
        QProcess::execute(QStringLiteral("sync"), {});
        if (round++ % 2 == 0) {
            q = queueCopy(item, queueTarget, stall);
            QProcess::execute(QStringLiteral("sync"), {});
            c = cpCopy(item, cpTarget);
        } else {
            c = cpCopy(item, cpTarget);
            QProcess::execute(QStringLiteral("sync"), {});
            q = queueCopy(item, queueTarget, stall);
        }
        longestStall = qMax(longestStall, stall);
        state.SetIterationTime(q);
        queueSeconds += q;
        cpSeconds += c;
    }
    state.counters["queue_s"] = queueSeconds / double(state.iterations());
    state.counters["cp_s"] = cpSeconds / double(state.iterations());
    state.counters["cp_per_queue"] = queueSeconds > 0 ? cpSeconds / queueSeconds : 0;
    state.counters["gui_stall_ms"] = longestStall;
}

void BM_QueueCopyLargeFile(benchmark::State& state)
{
    run(state, largeSource() + QStringLiteral("/large.bin"));
}

void BM_QueueCopyLargeFileOverExisting(benchmark::State& state)
{
    run(state, largeSource() + QStringLiteral("/large.bin"), true);
}

void BM_QueueCopySmallFiles(benchmark::State& state)
{
    run(state, smallSource());
}

// The GUI thread's longest stall with no transfer at all, over as long as a small-files
// run: what the machine's own load gives, against which the figures above are read.
void BM_IdleGuiStall(benchmark::State& state)
{
    double longest = 0;
    for (auto _ : state) {
        GuiStallProbe probe;
        probe.start();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        longest = qMax(longest, probe.stop());
    }
    state.counters["gui_stall_ms"] = longest;
}

BENCHMARK(BM_IdleGuiStall)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueCopyLargeFile)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueCopyLargeFileOverExisting)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueueCopySmallFiles)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings and logs of the run stay in a home of its own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    // Logs go to the log file at the level in force, as the application sends them.
    NRQ::Skovel::Core::StartUp::configureLogging();
    NRQ::Cloud::Utility::Progress::instance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    OperationManager::threadInstance()->quit();
    OperationManager::threadInstance()->wait();
    return 0;
}
