// One 1 GiB file uploaded to the Swift peer's s3api through the application's upload
// path (request to the operation manager, preparation, queue, upload operation with its
// cancellable stream) against the engine's uploadAuto called directly on the same file,
// in the same run and alternating; the counters give both times and the ratio
// direct / application (1 = no overhead).
//
// The Swift peer must be up (see bench_s3upload.cpp); NRQ_BENCH_DIR keeps the source
// file; the peer variables of scripts/peers/peers.conf apply (defaults 127.0.0.1:8080).

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/ioperation.h"
#include "S3/cloudamazons3like.h"
#include "benchwait.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <memory>
#include <vector>

using NRQ::Skovel::Core::Operation::Data;
using NRQ::Skovel::Core::Operation::OperationManager;
using NRQ::Skovel::Core::Operation::QueueOperationManager;

namespace {

constexpr qint64 FileSize = qint64(1) << 30;

QString setting(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_upload-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_upload-XXXXXX"));
    return dir;
}

const QString& bucket()
{
    static const QString name = QStringLiteral("bench-upload-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    return name;
}

QVariantMap account()
{
    using namespace NRQ::Cloud;
    return {{Config::CloudType, TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{0c3e1f52-7d7e-4a51-9a43-4a8b8a0b5c11}")},
            {Config::Endpoint, QStringLiteral("http://%1:%2/").arg(setting("NRQ_PEER_SWIFT_HOST", "127.0.0.1"),
                                                                   setting("NRQ_PEER_SWIFT_PORT", "8080"))},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, setting("NRQ_PEER_SWIFT_USER", "test:tester")},
            {Config::S3::SecretKey, setting("NRQ_PEER_SWIFT_KEY", "testing")},
            {Config::S3::Region, setting("NRQ_PEER_S3_REGION", "us-east-1")},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket()}};
}

// Incompressible bytes.
QString sourceFile()
{
    static const QString path = [] {
        const QString file = workDir().path() + QStringLiteral("/source.bin");
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        std::vector<char> chunk(1 << 20);
        quint64 x = 0x9e3779b97f4a7c15ull;
        for (qint64 written = 0; written < FileSize; written += qint64(chunk.size())) {
            for (char& c : chunk) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                c = char(x);
            }
            if (out.write(chunk.data(), qint64(chunk.size())) != qint64(chunk.size()))
                return QString();
        }
        return file;
    }();
    return path;
}

// Seconds; a negative value when the queue was not empty at the bound.
double throughApplication(const QString& file, const QString& prefix)
{
    auto* data = new Data;
    data->setSourceType(Data::LocalVolume);
    data->setTargetType(Data::StorageAccount);
    data->setDirection(Data::Upload);
    data->setSourcePath(QFileInfo(file).path());
    data->setTargetPath(bucket() + QLatin1Char('/') + prefix);
    data->setTargetSettings(account());
    data->setTargetId(QUuid(account().value(QStringLiteral("CloudId")).toString()));
    data->setItems({{quint64(FileSize), file}});
    QElapsedTimer timer;
    timer.start();
    data->assignIds();
    OperationManager* manager = OperationManager::instance();
    QMetaObject::invokeMethod(manager, [manager, data] { manager->execOperation(0, data); }, Qt::QueuedConnection);
    if (!BenchWait::until([] { return QueueOperationManager::instance()->items().isEmpty(); }, 5))
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

// Seconds; 0 when the upload could not start, a negative value when it ran past the bound.
double direct(const QString& file, const QString& key)
{
    QVariantMap configuration = account();
    configuration.insert(QStringLiteral("ChunkSize"),
                         NRQ::Skovel::Core::Settings::SettingsManager::instance().currentChunkSize());
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly))
        return 0;
    QElapsedTimer timer;
    timer.start();
    const QSharedPointer<NRQ::Cloud::IOperation> job =
        NRQ::Cloud::OperationManager::instance().uploadAuto(configuration, key, QVariantMap(), &source);
    if (!job)
        return 0;
    bool done = false;
    // Gone with this call, and with it the connection, should the wait run out.
    QObject context;
    QObject::connect(job.data(), &NRQ::Cloud::IOperation::finished, &context, [&done] { done = true; });
    job->exec();
    if (!BenchWait::until([&done] { return done; }, 5))
        return -1;
    job->remove();
    return timer.nsecsElapsed() / 1e9;
}

void BM_UploadOneGiB(benchmark::State& state)
{
    const QString file = sourceFile();
    std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account()));
    auto* s3 = dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like*>(connection.get());
    if (file.isEmpty() || !s3 || !s3->createContainers(QJsonObject{{QStringLiteral("name"), bucket()}})) {
        BenchWait::fail(state, QStringLiteral("no source file or no Swift peer"));
        return;
    }
    double application = 0;
    double engine = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const double a = throughApplication(file, QStringLiteral("app%1/").arg(round));
        if (a < 0) {
            BenchWait::fail(state, BenchWait::ranOut(QStringLiteral("the queue to end the upload of ") + file));
            break;
        }
        const double e = direct(file, QStringLiteral("/direct%1/source.bin").arg(round));
        if (e <= 0) {
            BenchWait::fail(state, e < 0 ? BenchWait::ranOut(QStringLiteral("uploadAuto of ") + file)
                                         : QStringLiteral("uploadAuto could not start"));
            break;
        }
        state.SetIterationTime(a);
        application += a;
        engine += e;
    }
    state.counters["application_s"] = application / double(state.iterations());
    state.counters["uploadAuto_s"] = engine / double(state.iterations());
    state.counters["direct_per_application"] = application > 0 ? engine / application : 0;
}

BENCHMARK(BM_UploadOneGiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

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
