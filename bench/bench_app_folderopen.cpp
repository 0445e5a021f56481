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
// The folder is made under NRQ_BENCH_DIR (default: the system temporary folder).

#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelwidget.h"
#include "Models/livefilesizes.h"
#include "Models/mainfilesystemmodel.h"
#include "guistallprobe.h"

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

constexpr int Files = 10000;
// A pane follows the sizes of a folder's first files only (a kernel watch each).
constexpr int FollowedFiles = 4096;
constexpr double BudgetMs = 50;
constexpr int TimeoutMs = 300000;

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
        for (int i = 0; i < Files; ++i) {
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

// Runs the event loop until the condition holds or the time is up; whether it holds.
template <typename Condition>
bool spinUntil(Condition done)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > TimeoutMs)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

struct Opening
{
    bool ended = false;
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
        return result;
    }
    int measured = 0;
    QObject::connect(followed, &LiveFileSizes::changed, followed,
                     [&measured](const QStringList& paths) { measured += paths.size(); });
    result.ended = spinUntil([&] {
        QTableView* view = pane->currentView();
        return view && view->model() && view->model()->rowCount(view->rootIndex()) >= Files
               && measured >= FollowedFiles;
    });
    result.seconds = clock.nsecsElapsed() / 1e9;
    result.stallMs = probe.stop();

    const QString parent = QFileInfo(path).path();
    probe.start();
    pane->openVolume(volume, parent, pane->currentIndex());
    result.ended = result.ended && spinUntil([&] {
        QTableView* view = pane->currentView();
        return model->currentPath() == parent && view && view->model()
               && view->model()->rowCount(view->rootIndex()) > 0
               && view->model()->rowCount(view->rootIndex()) < Files;
    });
    result.leavingStallMs = probe.stop();
    pane->stop();
    return result;
}

void report(benchmark::State& state, std::vector<double> stalls)
{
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
        state.SkipWithError("cannot make the folder or find the root volume");
        return;
    }
    double totalSeconds = 0;
    std::vector<double> stalls;
    for (auto _ : state) {
        const Opening opening = openOnce(volume, path);
        if (!opening.ended) {
            state.SkipWithError("the folder was not listed and measured in time");
            return;
        }
        QThreadPool::globalInstance()->waitForDone();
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
    return 0;
}
