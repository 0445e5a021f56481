// The cost of progress reports in a copy loop: one reporter update per step
// (two channel messages, as a per-step caller sends) against the coalescing,
// which sends at most once per 50 ms or per MiB. A consumer drains the channel
// as in the application. Steps of 1 KiB and of 64 KiB; the counter gives bytes
// reported per second of the reporting code.

#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progresscoalescer.h"
#include "Foundation/Progress/progressreporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QUuid>

namespace {

using NRQ::Cloud::Utility::Progress;
using NRQ::Cloud::Utility::ProgressCoalescer;
using NRQ::Cloud::Utility::ProgressReporter;

void BM_ReporterPerStep(benchmark::State& state)
{
    Progress::instance();
    ProgressReporter reporter;
    const QUuid id = QUuid::createUuid();
    const quint64 step = quint64(state.range(0));
    for (auto _ : state) {
        reporter.update(QUuid(), 0, step);
        reporter.update(id, 0, step);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(step));
}

void BM_CoalescedPerStep(benchmark::State& state)
{
    Progress::instance();
    ProgressCoalescer progress(QUuid::createUuid());
    const quint64 step = quint64(state.range(0));
    for (auto _ : state)
        progress.add(0, step);
    progress.flush();
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(step));
}

} // namespace

BENCHMARK(BM_ReporterPerStep)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_CoalescedPerStep)->Arg(1024)->Arg(64 * 1024);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
