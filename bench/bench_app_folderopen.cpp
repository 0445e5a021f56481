// Opening a local folder of 10,000 files in a pane, as a new tab shows it: the folder model
// lists it, the pane's sort proxy orders it, the view draws it, and the pane follows the
// sizes of the files it shows (a watch each, measured once in the background). Each run
// opens the folder in a pane of its own and ends when the rows are listed and the followed
// files' sizes are in; then the pane goes back to the folder's parent, which ends the
// following (the second benchmark gives that stall). The counters give the GUI thread's
// longest event-loop stall (the longest of the runs and their median) against the 50 ms a
// user notices as a stuck window (stall_per_budget: 1 = the whole budget), and the seconds
// the opening took.
//
// Every wait has a bound (benchwait.h); NRQ_BENCH_QUICK=1 runs it with 500 files (quickrun.h).
//
// The folder is made under NRQ_BENCH_DIR (default: the system temporary folder).

#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelwidget.h"
#include "Models/livefilesizes.h"
#include "Models/mainfilesystemmodel.h"
#include "benchwait.h"
#include "guistallprobe.h"
#include "quickrun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

using NRQ::Skovel::Core::MountPointManager;
using NRQ::Skovel::GUI::PanelWidget;
using NRQ::Skovel::Models::LiveFileSizes;
using NRQ::Skovel::Models::MainFileSystemModel;

namespace {

int files()
{
    return quickRun() ? 500 : 10000;
}

// A pane follows the sizes of a folder's first files only (a kernel watch each).
int followedFiles()
{
    return qMin(files(), 4096);
}

constexpr double BudgetMs = 50;

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_folder-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_folder-XXXXXX"));
    return dir;
}

QString folder()
{
    static const QString path = [] {
        const QString made = workDir().path() + QStringLiteral("/files");
        QDir().mkpath(made);
        for (int i = 0; i < files(); ++i) {
            QFile file(QStringLiteral("%1/file-%2.txt").arg(made).arg(i, 5, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(i)) <= 0)
                return QString();
        }
        return made;
    }();
    return path;
}

QUuid rootVolume()
{
    MountPointManager* volumes = MountPointManager::instance();
    volumes->addMountPoint(QStringLiteral("/"), false, true, false, false, true);
    for (const QSharedPointer<NRQ::Skovel::Core::MountPoint>& point : volumes->mountPoints()) {
        if (point->path() == QLatin1String("/"))
            return point->id();
    }
    return QUuid();
}

struct Opening
{
    // Empty when the opening and the way back ended; else what did not come within the bound.
    QString failure;
    double seconds = 0;
    double stallMs = 0;
    // Going from the folder to its parent.
    double leavingStallMs = 0;
};

// One opening in a new pane, then the way back to the folder's parent.
Opening openOnce(const QUuid& volume, const QString& path)
{
    Opening result;
    QWidget window;
    window.resize(900, 700);
    auto* layout = new QHBoxLayout(&window);
    auto* pane = new PanelWidget;
    layout->addWidget(pane);
    window.show();
    QApplication::processEvents();

    GuiStallProbe probe;
    probe.start();
    QElapsedTimer clock;
    clock.start();
    pane->openTab(volume, true, path, 0);
    auto* model = qobject_cast<MainFileSystemModel*>(pane->tabModels(pane->currentIndex()).value(volume).data());
    // Each followed file's first measured size is reported once.
    auto* followed = model ? model->findChild<LiveFileSizes*>() : nullptr;
    if (!followed) {
        probe.stop();
        result.failure = QStringLiteral("the pane's model follows no file sizes");
        return result;
    }
    int measured = 0;
    QObject::connect(followed, &LiveFileSizes::changed, followed,
                     [&measured](const QStringList& paths) { measured += paths.size(); });
    const auto shown = [&] {
        QTableView* view = pane->currentView();
        return view && view->model() && view->model()->rowCount(view->rootIndex()) >= files()
               && measured >= followedFiles();
    };
    const bool listed = BenchWait::until(shown, 5);
    if (!listed)
        result.failure = BenchWait::ranOut(QStringLiteral("%1 rows of %2 and %3 measured sizes (%4 came)")
                                               .arg(files())
                                               .arg(path)
                                               .arg(followedFiles())
                                               .arg(measured));
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.stallMs = probe.stop();

    const QString parent = QFileInfo(path).path();
    probe.start();
    pane->openVolume(volume, parent, pane->currentIndex());
    const auto back = [&] {
        QTableView* view = pane->currentView();
        return model->currentPath() == parent && view && view->model()
               && view->model()->rowCount(view->rootIndex()) > 0
               && view->model()->rowCount(view->rootIndex()) < files();
    };
    const bool left = listed && BenchWait::until(back, 5);
    if (listed && !left)
        result.failure = BenchWait::ranOut(QStringLiteral("the pane to list %1 again").arg(parent));
    result.leavingStallMs = probe.stop();
    pane->stop();
    return result;
}

void report(benchmark::State& state, std::vector<double> stalls)
{
    if (stalls.empty())
        return;
    std::sort(stalls.begin(), stalls.end());
    // The longest of all runs, and the middle one, which the machine's other load moves less.
    state.counters["gui_stall_ms"] = stalls.back();
    state.counters["median_stall_ms"] = stalls.at(stalls.size() / 2);
    state.counters["budget_ms"] = BudgetMs;
    state.counters["stall_per_budget"] = stalls.back() / BudgetMs;
}

// leaving: the stall of the way back to the parent rather than of the opening.
void run(benchmark::State& state, bool leaving)
{
    const QString path = folder();
    const QUuid volume = rootVolume();
    if (path.isEmpty() || volume.isNull()) {
        BenchWait::fail(state, QStringLiteral("cannot make the folder or find the root volume"));
        return;
    }
    double totalSeconds = 0;
    std::vector<double> stalls;
    for (auto _ : state) {
        const Opening opening = openOnce(volume, path);
        if (!opening.failure.isEmpty()) {
            BenchWait::fail(state, opening.failure);
            break;
        }
        if (!QThreadPool::globalInstance()->waitForDone(BenchWait::boundMs())) {
            BenchWait::fail(state, BenchWait::ranOut(QStringLiteral("the pane's background work to end")));
            break;
        }
        state.SetIterationTime(opening.seconds);
        totalSeconds += opening.seconds;
        stalls.push_back(leaving ? opening.leavingStallMs : opening.stallMs);
    }
    state.counters["open_s"] = totalSeconds / double(state.iterations());
    report(state, stalls);
}

void BM_OpenFolderOfManyFiles(benchmark::State& state)
{
    run(state, false);
}

void BM_LeaveFolderOfManyFiles(benchmark::State& state)
{
    run(state, true);
}

} // namespace

BENCHMARK(BM_OpenFolderOfManyFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaveFolderOfManyFiles)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Settings of the run stay in a home of its own; no display is needed.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    NRQ::Skovel::GUI::Menu::OperationMenu::instance()->build();
    NRQ::Skovel::GUI::Menu::TabMenu::instance()->build();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return BenchWait::exitStatus();
}
