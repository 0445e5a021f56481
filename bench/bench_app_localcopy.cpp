// Local copies through the application's transfer queue against cp -r on the same disk,
// in the same run and alternating: one 1 GiB file, and 10 000 files of 4 KiB in 100
// folders. Each run submits a copy request to the operation manager as the copy window
// does and waits until the queue is empty, while the window's queue model and status
// ticker run on the GUI thread; the counters give both times, the ratio cp / queue
// (1 = as fast) and the GUI thread's longest event-loop stall during the queue's run.
// Both copies read a source in the page cache and write new files; sync runs before each.
// The 1 GiB file is also copied over an earlier copy of it (answered "Replace"), which the
// queue puts on the disk before it takes the old one's place and cp -r overwrites in place.
// The 10 000 files are also moved, against cp -r then rm -r: the queue moves by a copy and
// the source's removal, each file on the disk before its source goes (a fresh source is
// made before each run, outside the time).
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

// Copies (or moves) the folder's one item into target through the manager and the queue;
// seconds. stallMs: the GUI thread's longest stall meanwhile.
double queueCopy(const QString& item, const QString& target, double& stallMs, int type)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::LocalVolume);
    data->setDirection(Data::LocalToLocal);
    data->setSourcePath(QFileInfo(item).path());
    data->setTargetPath(target);
    data->setItems({{0, item}});
    return runThroughQueue(data, stallMs, type);
}

double cpCopy(const QString& item, const QString& target, bool move = false)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("-p"), item, target});
    if (move)
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-r"), item});
    return timer.nsecsElapsed() / 1e9;
}

// A copy of the folder's one item under folder, for a move to take away.
QString freshSource(const QString& item, const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    cpCopy(item, folder);
    return folder + QLatin1Char('/') + QFileInfo(item).fileName();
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

enum class Mode { Copy, OverExisting, Move };

void run(benchmark::State& state, const QString& item, Mode mode = Mode::Copy)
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
        if (mode == Mode::OverExisting) {
            cpCopy(item, queueTarget);
            cpCopy(item, cpTarget);
        }
        const bool move = mode == Mode::Move;
        const QString queueItem = move ? freshSource(item, workDir().path() + QStringLiteral("/from-queue")) : item;
        const QString cpItem = move ? freshSource(item, workDir().path() + QStringLiteral("/from-cp")) : item;
        const int type = move ? NRQ::Skovel::Core::Operation::Move : NRQ::Skovel::Core::Operation::Copy;
        // Alternating which goes first, so neither always meets the other's write-back.
        double q = 0;
        double c = 0;
        double stall = 0;
        QProcess::execute(QStringLiteral("sync"), {});
        if (round++ % 2 == 0) {
            q = queueCopy(queueItem, queueTarget, stall, type);
            QProcess::execute(QStringLiteral("sync"), {});
            c = cpCopy(cpItem, cpTarget, move);
        } else {
            c = cpCopy(cpItem, cpTarget, move);
            QProcess::execute(QStringLiteral("sync"), {});
            q = queueCopy(queueItem, queueTarget, stall, type);
        }
        if (move && QFileInfo::exists(queueItem)) {
            state.SkipWithError("the queue's move left its source");
            break;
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
    run(state, largeSource() + QStringLiteral("/large.bin"), Mode::OverExisting);
}

void BM_QueueCopySmallFiles(benchmark::State& state)
{
    run(state, smallSource());
}

void BM_QueueMoveSmallFiles(benchmark::State& state)
{
    run(state, smallSource(), Mode::Move);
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
BENCHMARK(BM_QueueMoveSmallFiles)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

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
