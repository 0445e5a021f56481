// Sorting a cloud tab of 50,000 rows through the pane sort proxy, by each column in
// both orders: files and folders mixed, names with digit runs, sizes and dates spread.
// The counter gives rows sorted per second.

#include "Models/Sorting/sortfilterproxymodel.h"
#include "quickrun.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QRandomGenerator>
#include <QStandardItemModel>

namespace {

using NRQ::Skovel::Models::Sorting::SortFilterProxyModel;

// NRQ_BENCH_QUICK=1: 5,000 rows (quickrun.h).
int rowCount()
{
    return quickRun() ? 5000 : 50000;
}

// Columns as the cloud content model publishes them: name; size under the user role;
// kind under the user role with the type text; date under the user role; path.
QStandardItemModel* cloudRows()
{
    static QStandardItemModel* model = []() {
        auto* rows = new QStandardItemModel;
        rows->setProperty("ModelType", 2);
        QRandomGenerator random(42);
        const QDateTime base(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        const QStringList types{QStringLiteral("TXT File"), QStringLiteral("PNG File"), QStringLiteral("ZIP File")};
        for (int i = 0; i < rowCount(); ++i) {
            const bool folder = random.bounded(10) == 0;
            const QString name = QStringLiteral("%1 item%2%3")
                                     .arg(QChar(QLatin1Char('a' + random.bounded(26))))
                                     .arg(random.bounded(100000))
                                     .arg(folder ? QString() : QStringLiteral(".txt"));
            QList<QStandardItem*> row;
            row << new QStandardItem(name);
            auto* size = new QStandardItem;
            size->setData(folder ? 0 : qint64(random.bounded(1 << 30)), Qt::UserRole);
            row << size;
            auto* type = new QStandardItem(folder ? QStringLiteral("Folder") : types.at(random.bounded(3)));
            type->setData(folder ? 2 : 1, Qt::UserRole);
            row << type;
            auto* date = new QStandardItem;
            date->setData(base.addSecs(random.bounded(100000000)), Qt::UserRole);
            row << date;
            row << new QStandardItem(QStringLiteral("bucket/") + name);
            rows->appendRow(row);
        }
        return rows;
    }();
    return model;
}

void BM_SortCloudRows(benchmark::State& state)
{
    QStandardItemModel* rows = cloudRows();
    const int column = int(state.range(0));
    const Qt::SortOrder order = state.range(1) ? Qt::DescendingOrder : Qt::AscendingOrder;
    for (auto _ : state) {
        state.PauseTiming();
        SortFilterProxyModel proxy;
        proxy.setSourceModel(rows);
        state.ResumeTiming();
        proxy.sort(column, order);
        benchmark::DoNotOptimize(proxy.index(0, 0));
    }
    state.SetItemsProcessed(qint64(state.iterations()) * rowCount());
}

} // namespace

BENCHMARK(BM_SortCloudRows)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"column", "descending"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
