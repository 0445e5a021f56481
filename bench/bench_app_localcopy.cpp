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
// Overwrite questions are answered as the window answers them: through the operation
// manager, by the question's holder and id. Every wait has a bound (benchwait.h);
// NRQ_BENCH_QUICK=1 runs the rows with 4 MiB and 200 files (quickrun.h).
//
// The folder is taken from NRQ_BENCH_DIR (default: the system temporary folder).

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/startup.h"
#include "Foundation/Progress/progress.h"
#include "benchwait.h"
#include "queuerun.h"
#include "quickrun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <vector>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;

namespace {

qint64 largeSize()
{
    return quickRun() ? qint64(4) << 20 : qint64(1) << 30;
}

int smallCount()
{
    return quickRun() ? 200 : 10000;
}

int smallFolders()
{
    return quickRun() ? 10 : 100;
}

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
        for (qint64 written = 0; written < largeSize(); written += qint64(chunk.size())) {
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
        for (int i = 0; i < smallCount(); ++i) {
            const QString sub = path + QStringLiteral("/%1").arg(i % smallFolders());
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
// false when the queue was not empty at the bound. stallMs: the GUI thread's longest stall.
bool queueCopy(const QString& item, const QString& target, double& seconds, double& stallMs, int type)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::LocalVolume);
    data->setDirection(Data::LocalToLocal);
    data->setSourcePath(QFileInfo(item).path());
    data->setTargetPath(target);
    data->setItems({{0, item}});
    return runThroughQueue(data, seconds, stallMs, type);
}

// False when cp (or rm after it) failed or ran past the bound.
bool cpCopy(const QString& item, const QString& target, double& seconds, bool move = false)
{
    QElapsedTimer timer;
    timer.start();
    bool done = BenchWait::run(QStringLiteral("cp"), {QStringLiteral("-r"), QStringLiteral("-p"), item, target});
    if (done && move)
        done = BenchWait::run(QStringLiteral("rm"), {QStringLiteral("-r"), item});
    seconds = timer.nsecsElapsed() / 1e9;
    return done;
}

// A quick run leaves the disk's write-back alone: its times mean nothing.
bool sync()
{
    return quickRun() || BenchWait::run(QStringLiteral("sync"), {});
}

// A copy of the folder's one item under folder, for a move to take away; empty when cp failed.
QString freshSource(const QString& item, const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    double seconds = 0;
    if (!cpCopy(item, folder, seconds))
        return QString();
    return folder + QLatin1Char('/') + QFileInfo(item).fileName();
}

// Answers every overwrite question with "Replace" as the window does: on the GUI thread,
// through the manager by the question's holder and id, never touching the holder.
class Replacer : public QObject
{
public:
    Replacer()
    {
        OperationManager* manager = OperationManager::instance();
        connect(
            manager, &OperationManager::warningWindow, this,
            [this, manager](const QString&, QObject* holder) {
                const QUuid question = manager->openQuestion(holder);
                if (!question.isNull() && manager->answer(holder, question, int(QMessageBox::Yes)))
                    ++m_answered;
            },
            Qt::QueuedConnection);
    }

    int answered() const { return m_answered.load(); }

private:
    std::atomic<int> m_answered{0};
};

enum class Mode { Copy, OverExisting, Move };

void run(benchmark::State& state, const QString& item, Mode mode = Mode::Copy)
{
    if (item.isEmpty()) {
        BenchWait::fail(state, QStringLiteral("cannot make the source under %1").arg(workDir().path()));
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
        double unused = 0;
        if (mode == Mode::OverExisting
            && (!cpCopy(item, queueTarget, unused) || !cpCopy(item, cpTarget, unused))) {
            BenchWait::fail(state, QStringLiteral("cp could not put the earlier copies in place"));
            break;
        }
        const bool move = mode == Mode::Move;
        const QString queueItem = move ? freshSource(item, workDir().path() + QStringLiteral("/from-queue")) : item;
        const QString cpItem = move ? freshSource(item, workDir().path() + QStringLiteral("/from-cp")) : item;
        if (queueItem.isEmpty() || cpItem.isEmpty()) {
            BenchWait::fail(state, QStringLiteral("cp could not make the sources of the moves"));
            break;
        }
        const int type = move ? NRQ::Skovel::Core::Operation::Move : NRQ::Skovel::Core::Operation::Copy;
        // Alternating which goes first, so neither always meets the other's write-back.
        double q = 0;
        double c = 0;
        double stall = 0;
        const int answeredBefore = replacer.answered();
        // What did not run because the other failed counts as ended.
        bool queueEnded = true;
        bool cpEnded = sync();
        const bool queueFirst = round++ % 2 == 0;
        if (cpEnded && queueFirst) {
            queueEnded = queueCopy(queueItem, queueTarget, q, stall, type);
            cpEnded = !queueEnded || (sync() && cpCopy(cpItem, cpTarget, c, move));
        } else if (cpEnded) {
            cpEnded = cpCopy(cpItem, cpTarget, c, move) && sync();
            queueEnded = !cpEnded || queueCopy(queueItem, queueTarget, q, stall, type);
        }
        if (!queueEnded) {
            const QString what = move ? QStringLiteral("move") : QStringLiteral("copy");
            BenchWait::fail(state,
                            BenchWait::ranOut(QStringLiteral("the queue to end the %1 of %2").arg(what, queueItem)));
            break;
        }
        if (!cpEnded) {
            BenchWait::fail(state, QStringLiteral("sync, cp or rm failed or ran past the bound"));
            break;
        }
        const int asked = replacer.answered() - answeredBefore;
        if (asked != (mode == Mode::OverExisting ? 1 : 0)) {
            BenchWait::fail(state, QStringLiteral("the queue asked %1 overwrite questions").arg(asked));
            break;
        }
        if (move && QFileInfo::exists(queueItem)) {
            BenchWait::fail(state, QStringLiteral("the queue's move left its source"));
            break;
        }
        const QString copied = queueTarget + QLatin1Char('/') + QFileInfo(queueItem).fileName();
        const QFileInfo source(item);
        if (!QFileInfo::exists(copied) || (source.isFile() && QFileInfo(copied).size() != source.size())) {
            BenchWait::fail(state, QStringLiteral("the queue left no whole copy at %1").arg(copied));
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
        QTimer::singleShot(quickRun() ? 200 : 5000, &loop, &QEventLoop::quit);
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
    // No display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    return BenchWait::exitStatus();
}
