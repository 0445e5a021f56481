// 10 000 files of 4 KiB in 100 folders uploaded to and downloaded from the Swift bench peer
// (bench/swift-bench-peer, s3api) through the application's queue, as the copy window
// submits them, against rclone copy --transfers N in the same run and alternating, N the
// application's thread count. While the queue runs, the window's queue model and status
// ticker run on the GUI thread; the counters give both times, the ratio
// rclone / application (1 = as fast) and the GUI thread's longest event-loop stall.
//
// NRQ_BENCH_SWIFT: the peer's host:port (default 127.0.0.1:18080, the bench peer's);
// NRQ_BENCH_DIR: where the files go (default: the system temporary folder).

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/startup.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Progress/progress.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"
#include "benchwait.h"
#include "queuerun.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <memory>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;

namespace {

constexpr int FileCount = 10000;
constexpr int FolderCount = 100;
constexpr int FileSize = 4096;
const QString User = QStringLiteral("test:tester");
const QString Key = QStringLiteral("testing");

QString endpoint()
{
    const QString value = qEnvironmentVariable("NRQ_BENCH_SWIFT");
    return value.isEmpty() ? QStringLiteral("127.0.0.1:18080") : value;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_small-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_small-XXXXXX"));
    return dir;
}

const QString& bucket()
{
    static const QString name = QStringLiteral("bench-small-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    return name;
}

QVariantMap account()
{
    using namespace NRQ::Cloud;
    return {{Config::CloudType, TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{6d3e1f52-7d7e-4a51-9a43-4a8b8a0b5c12}")},
            {QStringLiteral("Name"), QStringLiteral("bench swift")},
            {Config::Endpoint, QStringLiteral("http://%1/").arg(endpoint())},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, User},
            {Config::S3::SecretKey, Key},
            {Config::S3::Region, QStringLiteral("us-east-1")},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket()}};
}

int threads()
{
    return NRQ::Skovel::Core::Settings::SettingsManager::instance().currentThreadCount();
}

// rclone's remote for the peer; its settings go in the environment (the user name holds
// a colon, which a remote's own text cannot).
QString remote(const QString& path)
{
    return QStringLiteral(":s3:%1/%2").arg(bucket(), path);
}

double rclone(const QString& from, const QString& to)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Debian's rclone refuses an S3 remote while it is set.
    environment.remove(QStringLiteral("AWS_CA_BUNDLE"));
    environment.insert(QStringLiteral("RCLONE_S3_PROVIDER"), QStringLiteral("Other"));
    environment.insert(QStringLiteral("RCLONE_S3_ENV_AUTH"), QStringLiteral("false"));
    environment.insert(QStringLiteral("RCLONE_S3_ACCESS_KEY_ID"), User);
    environment.insert(QStringLiteral("RCLONE_S3_SECRET_ACCESS_KEY"), Key);
    environment.insert(QStringLiteral("RCLONE_S3_ENDPOINT"), QStringLiteral("http://") + endpoint());
    environment.insert(QStringLiteral("RCLONE_S3_REGION"), QStringLiteral("us-east-1"));
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("rclone"), {QStringLiteral("copy"), QStringLiteral("--transfers"),
                                             QString::number(threads()), QStringLiteral("--checkers"),
                                             QString::number(threads()), from, to});
    if (!process.waitForFinished(BenchWait::boundMs()) || process.exitCode() != 0) {
        qWarning() << "rclone failed or ran past the bound:" << process.readAllStandardError();
        process.kill();
        process.waitForFinished(10000);
        return 0;
    }
    return timer.nsecsElapsed() / 1e9;
}

QString sourceFolder()
{
    static const QString folder = [] {
        const QString path = workDir().path() + QStringLiteral("/source/files");
        for (int i = 0; i < FileCount; ++i) {
            const QString sub = path + QStringLiteral("/%1").arg(i % FolderCount);
            QDir().mkpath(sub);
            QFile out(sub + QStringLiteral("/f%1.txt").arg(i));
            if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(FileSize, char('a' + i % 26))) != FileSize)
                return QString();
        }
        return path;
    }();
    return folder;
}

int filesBelow(const QString& folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// False when the queue was not empty at the bound.
bool uploadThroughQueue(const QString& folder, const QString& prefix, double& seconds, double& stallMs)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::StorageAccount);
    data->setDirection(Data::Upload);
    data->setSourcePath(QFileInfo(folder).path());
    data->setTargetPath(bucket() + QLatin1Char('/') + prefix);
    data->setTargetSettings(account());
    data->setTargetId(QUuid(account().value(QStringLiteral("CloudId")).toString()));
    data->setItems({{0, folder}});
    return runThroughQueue(data, seconds, stallMs);
}

bool downloadThroughQueue(const QString& prefix, const QString& target, double& seconds, double& stallMs)
{
    auto* data = new Data;
    data->setSourceType(Data::StorageAccount);
    data->setTargetType(Data::LocalVolume);
    data->setDirection(Data::Download);
    data->setSourceSettings(account());
    data->setSourceId(QUuid(account().value(QStringLiteral("CloudId")).toString()));
    data->setSourcePath(bucket() + QLatin1Char('/'));
    data->setTargetPath(target);
    data->setItems({{0, bucket() + QLatin1Char('/') + prefix}});
    return runThroughQueue(data, seconds, stallMs);
}

bool peerReady()
{
    static const bool ready = [] {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account()));
        auto* s3 = dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like*>(connection.get());
        return s3 && s3->createContainers(QJsonObject{{QStringLiteral("name"), bucket()}});
    }();
    return ready;
}

void report(benchmark::State& state, double application, double reference, double stall)
{
    state.counters["application_s"] = application / double(state.iterations());
    state.counters["rclone_s"] = reference / double(state.iterations());
    state.counters["rclone_per_application"] = application > 0 ? reference / application : 0;
    state.counters["gui_stall_ms"] = stall;
    state.counters["transfers"] = threads();
}

void BM_UploadSmallFiles(benchmark::State& state)
{
    const QString folder = sourceFolder();
    if (folder.isEmpty() || !peerReady()) {
        BenchWait::fail(state, QStringLiteral("no source files or no Swift bench peer at %1").arg(endpoint()));
        return;
    }
    double application = 0;
    double reference = 0;
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        double a = 0;
        double r = 0;
        double stall = 0;
        const QString appPrefix = QStringLiteral("up-app%1/").arg(round);
        const QString rclonePrefix = QStringLiteral("up-rclone%1/files").arg(round);
        bool ended = true;
        if (round % 2 == 1) {
            ended = uploadThroughQueue(folder, appPrefix, a, stall);
            r = ended ? rclone(folder, remote(rclonePrefix)) : 0;
        } else {
            r = rclone(folder, remote(rclonePrefix));
            ended = uploadThroughQueue(folder, appPrefix, a, stall);
        }
        if (!ended) {
            BenchWait::fail(state, BenchWait::ranOut(QStringLiteral("the queue to end the upload of ") + folder));
            break;
        }
        if (r <= 0) {
            BenchWait::fail(state, QStringLiteral("rclone's upload failed or ran past the bound"));
            break;
        }
        longest = qMax(longest, stall);
        state.SetIterationTime(a);
        application += a;
        reference += r;
    }
    report(state, application, reference, longest);
}

void BM_DownloadSmallObjects(benchmark::State& state)
{
    const QString folder = sourceFolder();
    // Stored once, by rclone, under "src/".
    static const bool stored = !folder.isEmpty() && peerReady() && rclone(folder, remote(QStringLiteral("src"))) > 0;
    if (!stored) {
        BenchWait::fail(state, QStringLiteral("the objects could not be stored on the Swift bench peer"));
        return;
    }
    double application = 0;
    double reference = 0;
    double longest = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const QString appTarget = workDir().path() + QStringLiteral("/down-app");
        const QString rcloneTarget = workDir().path() + QStringLiteral("/down-rclone");
        QDir(appTarget).removeRecursively();
        QDir(rcloneTarget).removeRecursively();
        QDir().mkpath(appTarget);
        if (!BenchWait::run(QStringLiteral("sync"), {})) {
            BenchWait::fail(state, QStringLiteral("sync failed or ran past the bound"));
            break;
        }
        double a = 0;
        double r = 0;
        double stall = 0;
        bool ended = true;
        if (round % 2 == 1) {
            ended = downloadThroughQueue(QStringLiteral("src/"), appTarget, a, stall);
            r = ended ? rclone(remote(QStringLiteral("src")), rcloneTarget) : 0;
        } else {
            r = rclone(remote(QStringLiteral("src")), rcloneTarget);
            ended = downloadThroughQueue(QStringLiteral("src/"), appTarget, a, stall);
        }
        if (!ended) {
            BenchWait::fail(state,
                            BenchWait::ranOut(QStringLiteral("the queue to end the download into ") + appTarget));
            break;
        }
        if (filesBelow(appTarget) != FileCount || filesBelow(rcloneTarget) != FileCount) {
            BenchWait::fail(state, QStringLiteral("a download is incomplete"));
            break;
        }
        longest = qMax(longest, stall);
        state.SetIterationTime(a);
        application += a;
        reference += r;
    }
    report(state, application, reference, longest);
}

BENCHMARK(BM_DownloadSmallObjects)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadSmallFiles)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings, journal and logs of the run stay in a home of their own.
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
    NRQ::Cloud::OperationManager::instance().stop();
    return BenchWait::exitStatus();
}
