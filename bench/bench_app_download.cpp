// One 1 GiB object downloaded through the application's download operation (ranged parts
// at their offsets in one file beside the destination, checked and renamed) against the
// engine's DownloadAuto2Stream straight into a file, in the same run, from a local-folder
// account so that the storage is not the limit. Counters: both times, the ratio
// engine / operation (1 = as fast), and the peak resident memory after each (the process's
// peak so far, so the second is at least the first). NRQ_BENCH_THREADS sets the engine's
// thread count (the number of ranged parts).
//
// Every wait has a bound (benchwait.h); NRQ_BENCH_QUICK=1 runs it with 4 MiB (quickrun.h).
//
// The folder is taken from NRQ_BENCH_DIR (default: the system temporary folder).

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/startup.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Foundation/Progress/progress.h"
#include "Operation/Engine/operationmanager.h"
#include "benchwait.h"
#include "quickrun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <vector>

using NRQ::Skovel::Core::Operation::RestoreFileOperation;
namespace Config = NRQ::Cloud::Config;

namespace {

qint64 objectSize()
{
    return quickRun() ? qint64(4) << 20 : qint64(1) << 30;
}

const QString Key = QStringLiteral("/large.bin");

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_download-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_download-XXXXXX"));
    return dir;
}

QVariantMap account()
{
    return {{Config::CloudType, NRQ::Cloud::TypeName::FileSystem},
            {Config::CloudId, QStringLiteral("{5b1e28ba-2fa1-11d2-883f-0016d3cca427}")},
            {Config::FileSystem::Path, workDir().path() + QStringLiteral("/storage")},
            {QStringLiteral("ContainerName"), QStringLiteral("folder")}};
}

// False when the operation failed or ran past the bound.
bool wait(const QSharedPointer<NRQ::Cloud::IOperation>& operation)
{
    if (!operation)
        return false;
    QEventLoop loop;
    QObject::connect(operation.data(), &NRQ::Cloud::IOperation::finished, &loop, &QEventLoop::quit);
    operation->exec();
    if (!BenchWait::exec(loop)) {
        fprintf(stderr, "%s\n", qPrintable(BenchWait::ranOut(QStringLiteral("the engine's ") + operation->type())));
        return false;
    }
    operation->remove();
    return operation->isComplite() && !operation->isError();
}

// Stores the object once, through the engine.
bool stored()
{
    static const bool done = [] {
        QDir().mkpath(workDir().path() + QStringLiteral("/storage/folder"));
        const QString source = workDir().path() + QStringLiteral("/source.bin");
        QFile out(source);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        std::vector<char> chunk(1 << 20);
        quint32 x = 0x9e3779b9u;
        for (qint64 written = 0; written < objectSize(); written += qint64(chunk.size())) {
            for (char& c : chunk) {
                x = x * 1664525u + 1013904223u;
                c = char(x >> 24);
            }
            out.write(chunk.data(), qint64(chunk.size()));
        }
        out.close();
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const bool uploaded = wait(NRQ::Cloud::OperationManager::instance().uploadAuto(account(), Key, {}, &in));
        QFile::remove(source);
        return uploaded;
    }();
    return done;
}

double peakMiB()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Seconds; a negative value when the download's event did not come within the bound.
double viaOperation(const QString& destination)
{
    QElapsedTimer timer;
    timer.start();
    auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), Key, destination, objectSize(),
                                               QJsonObject{{QStringLiteral("Name"), Key}});
    operation->setGlobalId(QUuid::createUuid());
    QEventLoop loop;
    QObject::connect(operation, &RestoreFileOperation::sendEvent, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    operation->startOperation();
    if (!BenchWait::exec(loop))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Seconds; a negative value when the download failed or ran past the bound.
double viaEngine(const QString& destination)
{
    QElapsedTimer timer;
    timer.start();
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    if (!wait(NRQ::Cloud::OperationManager::instance().DownloadAuto2Stream(account(), Key, &out, false, objectSize(),
                                                                           0)))
        return -1;
    out.close();
    return timer.nsecsElapsed() / 1e9;
}

void BM_DownloadLargeObject(benchmark::State& state)
{
    if (!stored()) {
        BenchWait::fail(state, QStringLiteral("cannot store the object under %1").arg(workDir().path()));
        return;
    }
    double operationSeconds = 0;
    double engineSeconds = 0;
    double operationPeak = 0;
    double enginePeak = 0;
    int round = 0;
    for (auto _ : state) {
        const QString first = workDir().path() + QStringLiteral("/by-operation.bin");
        const QString second = workDir().path() + QStringLiteral("/by-engine.bin");
        // Alternating, each after a sync and with the other's file gone, so that neither
        // meets the other's write-back.
        double e = 0;
        double o = 0;
        QString failure;
        for (int step = 0; step < 2 && failure.isEmpty(); ++step) {
            // A quick run leaves the disk's write-back alone: its times mean nothing.
            if (!quickRun() && !BenchWait::run(QStringLiteral("sync"), {})) {
                failure = QStringLiteral("sync failed or ran past the bound");
            } else if ((step + round) % 2 == 0) {
                e = viaEngine(second);
                enginePeak = peakMiB();
                if (e < 0)
                    failure = QStringLiteral("the engine's download failed or ran past the bound");
                QFile::remove(second);
            } else {
                o = viaOperation(first);
                operationPeak = peakMiB();
                if (o < 0)
                    failure = BenchWait::ranOut(QStringLiteral("the download operation's event"));
                else if (QFileInfo(first).size() != objectSize())
                    failure = QStringLiteral("the download operation left no whole file at %1").arg(first);
                QFile::remove(first);
            }
        }
        if (!failure.isEmpty()) {
            BenchWait::fail(state, failure);
            break;
        }
        ++round;
        state.SetIterationTime(o);
        operationSeconds += o;
        engineSeconds += e;
    }
    state.counters["operation_s"] = operationSeconds / double(state.iterations());
    state.counters["engine_s"] = engineSeconds / double(state.iterations());
    state.counters["engine_per_operation"] = operationSeconds > 0 ? engineSeconds / operationSeconds : 0;
    state.counters["peak_MiB_engine"] = enginePeak;
    state.counters["peak_MiB_operation"] = operationPeak;
}

BENCHMARK(BM_DownloadLargeObject)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings, logs and part files of the run stay in a home of its own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    // No display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Logs go to the log file at the level in force, as the application sends them.
    NRQ::Skovel::Core::StartUp::configureLogging();
    NRQ::Cloud::Utility::Progress::instance();
    if (qEnvironmentVariableIsSet("NRQ_BENCH_THREADS"))
        NRQ::Cloud::OperationManager::setThreadCount(qEnvironmentVariableIntValue("NRQ_BENCH_THREADS"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
    NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    return BenchWait::exitStatus();
}
