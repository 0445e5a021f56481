// One 1 GiB object downloaded through the application's download operation (ranged parts
// at their offsets in one file beside the destination, checked and renamed) against the
// engine's DownloadAuto2Stream straight into a file, in the same run, from a local-folder
// account so that the storage is not the limit. Counters: both times, the ratio
// engine / operation (1 = as fast), and the peak resident memory after each (the process's
// peak so far, so the second is at least the first). NRQ_BENCH_THREADS sets the engine's
// thread count (the number of ranged parts).
//
// The folder is taken from NRQ_BENCH_DIR (default: the system temporary folder).

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/startup.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Foundation/Progress/progress.h"
#include "Operation/Engine/operationmanager.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <vector>

using NRQ::Skovel::Core::Operation::RestoreFileOperation;
namespace Config = NRQ::Cloud::Config;

namespace {

constexpr qint64 ObjectSize = qint64(1) << 30;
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

bool wait(const QSharedPointer<NRQ::Cloud::IOperation>& operation)
{
    if (!operation)
        return false;
    QEventLoop loop;
    QObject::connect(operation.data(), &NRQ::Cloud::IOperation::finished, &loop, &QEventLoop::quit);
    operation->exec();
    loop.exec();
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
        for (qint64 written = 0; written < ObjectSize; written += qint64(chunk.size())) {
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

double viaOperation(const QString& destination)
{
    QElapsedTimer timer;
    timer.start();
    auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), Key, destination, ObjectSize,
                                               QJsonObject{{QStringLiteral("Name"), Key}});
    operation->setGlobalId(QUuid::createUuid());
    QEventLoop loop;
    QObject::connect(operation, &RestoreFileOperation::sendEvent, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    operation->startOperation();
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

double viaEngine(const QString& destination)
{
    QElapsedTimer timer;
    timer.start();
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    wait(NRQ::Cloud::OperationManager::instance().DownloadAuto2Stream(account(), Key, &out, false, ObjectSize, 0));
    out.close();
    return timer.nsecsElapsed() / 1e9;
}

void BM_DownloadLargeObject(benchmark::State& state)
{
    if (!stored()) {
        state.SkipWithError("cannot store the object");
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
        for (int step = 0; step < 2; ++step) {
            QProcess::execute(QStringLiteral("sync"), {});
            if ((step + round) % 2 == 0) {
                e = viaEngine(second);
                enginePeak = peakMiB();
                QFile::remove(second);
            } else {
                o = viaOperation(first);
                operationPeak = peakMiB();
                QFile::remove(first);
            }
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
    return 0;
}
