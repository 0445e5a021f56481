// Local search by name over a tree of 100,000 files (100 folders of 1,000) against
// `find -iname` on the same tree in the same run; the counters give both times per
// search and their ratio. The tree is made once in NRQ_BENCH_DIR (default: the system
// temporary folder); the settings go to a home of the benchmark's own.

#include "Core/Search/searchmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "benchwait.h"

#include <benchmark/benchmark.h>

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>

using NRQ::Skovel::Core::Search::SearchManager;

namespace {

// Folders times FilesPerFolder gives the 100,000 files. The match rule in tree() picks index 7 of
// each thousand, so a change to FilesPerFolder also changes the number of hits per folder.
constexpr int Folders = 100;
constexpr int FilesPerFolder = 1000;

// Created on the first call and shared from then on. QTemporaryDir deletes the folder with its
// contents when the static is destroyed at process exit.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_search-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_search-XXXXXX"));
    return dir;
}

// The static initialiser builds the tree on the first call only. The library may call
// BM_SearchLocal several times while it settles the iteration count, and later calls just get the
// path back.
QString tree()
{
    static const QString root = [] {
        const QString path = workDir().path() + QStringLiteral("/tree");
        for (int folder = 0; folder < Folders; ++folder) {
            // The number is padded to three digits, so folder 7 becomes d007. mkpath also creates
            // the tree root on the first pass.
            const QString sub = QStringLiteral("%1/d%2").arg(path).arg(folder, 3, 10, QLatin1Char('0'));
            QDir().mkpath(sub);
            for (int file = 0; file < FilesPerFolder; ++file) {
                // One name in a thousand holds the text searched for.
                const QString name = file % 1000 == 7 ? QStringLiteral("Report-%1.pdf") : QStringLiteral("f%1.dat");
                // Opening for writing creates an empty file, and the temporary QFile closes it at
                // the end of the statement. Only names matter to this search.
                QFile(sub + QLatin1Char('/') + name.arg(file)).open(QIODevice::WriteOnly);
            }
        }
        return path;
    }();
    return root;
}

void BM_SearchLocal(benchmark::State& state)
{
    const QString root = tree();
    NRQ::Skovel::Core::Settings::SettingsManager::instance().setUseCurrentDir(true);
    double ownSeconds = 0;
    double findSeconds = 0;
    int hits = 0;
    for (auto _ : state) {
        SearchManager manager;
        QAtomicInt found;
        // A direct connection runs the lambda inside the emit, in the emitting thread, so no event
        // loop is needed here. The counter is atomic in case that thread is not this one.
        QObject::connect(&manager, &SearchManager::searchResult, &manager, [&found]() { found.ref(); },
                         Qt::DirectConnection);
        QElapsedTimer clock;
        clock.start();
        manager.searchStarted(SearchManager::Local, root, QStringLiteral("report"), QVariantMap());
        ownSeconds += clock.nsecsElapsed() / 1e9;
        hits = found.loadRelaxed();

        // find runs outside the library's timing and is measured by the restarted clock instead,
        // process start included.
        state.PauseTiming();
        QProcess find;
        clock.restart();
        find.start(QStringLiteral("find"), {root, QStringLiteral("-iname"), QStringLiteral("*report*")});
        const bool ended = find.waitForFinished(BenchWait::boundMs());
        findSeconds += clock.nsecsElapsed() / 1e9;
        state.ResumeTiming();
        if (!ended) {
            BenchWait::fail(state, BenchWait::ranOut(QStringLiteral("find over ") + root));
            break;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    // The count of the last iteration, not a sum. The tree holds 100 matching names, Report-7.pdf
    // in each folder.
    state.counters["hits"] = hits;
    state.counters["search_s"] = ownSeconds / runs;
    state.counters["find_s"] = findSeconds / runs;
    // Both totals cover the same iterations, so no division by runs is needed: 3 s against 1.5 s
    // gives 2, meaning twice as slow as find.
    state.counters["ratio_to_find"] = ownSeconds / findSeconds;
}
BENCHMARK(BM_SearchLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // Set before the application object and the first use of the settings, so that paths derived
    // from these variables fall inside the temporary home.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return BenchWait::exitStatus();
}
