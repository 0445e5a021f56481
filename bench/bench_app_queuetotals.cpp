// The status bar's tick over a busy transfer queue: 2,000 running rows and a progress
// table of 10,000 records (five per row; three of them the parts of one download under
// one name). One iteration is one tick's totals: a snapshot of the table taken in and
// every row's total and done bytes summed. Also the same row's bytes asked alone (what a
// painted row costs) and the table's id search on its own.
// NRQ_BENCH_QUICK=1: 200 rows (quickrun.h).

#include "Core/Operation/queueoperationmanager.h"
#include "Models/queueprogress.h"
#include "quickrun.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

namespace {

using NRQ::Skovel::Core::Operation::QueueOperationManager;
using NRQ::Skovel::Models::QueueProgress;

constexpr int RecordsPerRow = 5;

int rowCount()
{
    return quickRun() ? 200 : 2000;
}

struct Queue
{
    QVector<QUuid> rows;
    QJsonArray table;
};

QJsonObject record(const QUuid& row, const QString& path, double size, double count)
{
    return QJsonObject{{QStringLiteral("name"), QStringLiteral("%1 | %2").arg(row.toString(), path)},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("count"), count},
                       {QStringLiteral("status"), QStringLiteral("download")}};
}

// The rows are queued and running once per process; the table answers every snapshot.
const Queue& busyQueue()
{
    static const Queue queue = [] {
        Queue made;
        QueueOperationManager* manager = QueueOperationManager::instance();
        for (int i = 0, rows = rowCount(); i < rows; ++i) {
            const QUuid row = QUuid::createUuid();
            made.rows.append(row);
            const QString folder = QStringLiteral("/Users/u/Projects/folder%1").arg(i);
            manager->addItem(folder, row, 0, 1, false);
            const QUuid operation = QUuid::createUuid();
            manager->registerOperation(row, operation);
            manager->setRunning(row, operation);
            const QString big = folder + QStringLiteral("/video.mkv");
            for (int part = 0; part < 3; ++part)
                made.table.append(record(row, big, 300e6, 10e6 * (part + 1)));
            made.table.append(record(row, folder + QStringLiteral("/a.txt"), 4096, 4096));
            made.table.append(record(row, folder + QStringLiteral("/b.txt"), 8192, 100));
        }
        const QJsonArray table = made.table;
        manager->setProgressSource([table] { return table; });
        return made;
    }();
    return queue;
}

void BM_QueueTotalsPerTick(benchmark::State& state)
{
    const Queue& queue = busyQueue();
    QueueOperationManager* manager = QueueOperationManager::instance();
    for (auto _ : state) {
        manager->updateTotals();
        benchmark::DoNotOptimize(manager->progress());
    }
    state.counters["rows"] = queue.rows.size();
    state.counters["records"] = queue.table.size();
}
BENCHMARK(BM_QueueTotalsPerTick)->Unit(benchmark::kMillisecond);

void BM_OneRowBytes(benchmark::State& state)
{
    const Queue& queue = busyQueue();
    QueueOperationManager* manager = QueueOperationManager::instance();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->rowProgress(queue.rows.at(queue.rows.size() / 2)));
}
BENCHMARK(BM_OneRowBytes)->Unit(benchmark::kMillisecond);

void BM_MergeSnapshot(benchmark::State& state)
{
    const Queue& queue = busyQueue();
    const QSet<QUuid> rows(queue.rows.cbegin(), queue.rows.cend());
    QueueProgress progress;
    for (auto _ : state)
        progress.merge(queue.table, rows);
    state.SetItemsProcessed(state.iterations() * queue.table.size());
}
BENCHMARK(BM_MergeSnapshot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
