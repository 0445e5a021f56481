// One 1 GiB object sent to the Swift peer's s3api in a single version-4 PUT, by our S3
// connection and, in the same run and from the same file, by the peer clients Debian
// ships: rclone (with and without its MD5 pass) and s3cmd. Rounds alternate between the
// clients so that a busy machine slows them alike; each client's best round counts.
// Goal: our wall time at most 1.0x the best client's, our CPU under 1.5 s per GiB.
// CPU is that of this process (all its threads, the progress consumer included) for
// ours, and that of the client process for the others.
//
// The Swift peer must be up; in one shell command, so that the peer scripts see the run:
//   bash scripts/peers/swift-start build/dev/peers/swift; build/dev/bin/bench_s3upload;
//   bash scripts/peers/swift-stop build/dev/peers/swift
// Settings: NRQ_BENCH_DIR (folder that keeps the 1 GiB source file between runs; default
// a temporary folder), NRQ_BENCH_ROUNDS (default 3), NRQ_BENCH_NO_PROGRESS=1 (no consumer
// of the progress channel), NRQ_BENCH_CLIENTS (a comma-separated subset of
// ours,rclone,rclone_nosum,s3cmd), NRQ_BENCH_WAIT_S (benchwait.h: a client that runs
// longer is killed and fails the row), and the peer variables of scripts/peers/peers.conf
// (defaults 127.0.0.1:8080, test:tester / testing). rclone and s3cmd come from
// scripts/install-deps.

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "S3/cloudamazons3like.h"
#include "benchwait.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QSharedPointer>
#include <QStringList>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;

constexpr qint64 FileSize = qint64(1) << 30;
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;

QString setting(const char* name, const char* fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

struct Peer
{
    QString host = setting("NRQ_PEER_SWIFT_HOST", "127.0.0.1");
    QString port = setting("NRQ_PEER_SWIFT_PORT", "8080");
    QString accessKey = setting("NRQ_PEER_SWIFT_USER", "test:tester");
    QString secretKey = setting("NRQ_PEER_SWIFT_KEY", "testing");
    QString region = setting("NRQ_PEER_S3_REGION", "us-east-1");

    QString endpoint() const { return QStringLiteral("http://%1:%2").arg(host, port); }
};

const Peer& peer()
{
    static const Peer p;
    return p;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_s3-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/bench_s3-XXXXXX"));
    return dir;
}

// Incompressible bytes, so no layer gains from their pattern. Kept in NRQ_BENCH_DIR
// between runs when that is set, else made afresh in the temporary folder.
QString sourceFile()
{
    static const QString path = [] {
        const QString file = qEnvironmentVariableIsSet("NRQ_BENCH_DIR")
                                 ? qEnvironmentVariable("NRQ_BENCH_DIR") + QStringLiteral("/bench_s3upload-source.bin")
                                 : workDir().path() + QStringLiteral("/source.bin");
        if (QFileInfo(file).size() == FileSize)
            return file;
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

std::unique_ptr<CloudAmazonS3Like> connection()
{
    QVariantMap config;
    config.insert(Config::CloudType, TypeName::S3Compatible);
    config.insert(Config::CloudId, QUuid::createUuid().toString());
    config.insert(Config::Endpoint, peer().endpoint() + QLatin1Char('/'));
    config.insert(Config::UseSsl, false);
    config.insert(Config::S3::AccessKey, peer().accessKey);
    config.insert(Config::S3::SecretKey, peer().secretKey);
    config.insert(Config::S3::Signature, Config::S3::SignatureV4);
    config.insert(Config::S3::Region, peer().region);
    return std::unique_ptr<CloudAmazonS3Like>(dynamic_cast<CloudAmazonS3Like*>(CloudFactory::create(config)));
}

// Wall and CPU seconds of one upload; CPU counts this process or the client process.
struct Run
{
    double wall = -1;
    double cpu = -1;
    QString error;
    // The client ran past the bound of a wait (NRQ_BENCH_WAIT_S) and was killed.
    bool ranOut = false;
};

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuOf(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Run runOurs(CloudAmazonS3Like& s3, const QString& bucket, const QString& key, const QUuid& progress)
{
    Run run;
    QSharedPointer<QFile> device(new QFile(sourceFile()));
    if (!device->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        run.error = QStringLiteral("cannot open the source file");
        return run;
    }
    const double cpu = cpuOf(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    try {
        s3.upload(bucket, QLatin1Char('/') + key, QVariantMap(), device, FileSize, progress);
    } catch (const NRQ::Exception::Base& error) {
        run.error = error.message();
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = cpuOf(RUSAGE_SELF) - cpu;
    return run;
}

// Runs a client program to its end; its CPU is that of the waited-for children.
Run runProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    Run run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const double cpu = cpuOf(RUSAGE_CHILDREN);
    const auto start = std::chrono::steady_clock::now();
    process.start(program, arguments);
    if (!process.waitForStarted(BenchWait::boundMs())) {
        run.error = program + QStringLiteral(" did not start: ") + process.errorString();
        return run;
    }
    if (!process.waitForFinished(BenchWait::boundMs())) {
        process.kill();
        process.waitForFinished(10000);
        run.error = BenchWait::ranOut(program);
        run.ranOut = true;
        return run;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll()).trimmed();
        return run;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.cpu = cpuOf(RUSAGE_CHILDREN) - cpu;
    return run;
}

QProcessEnvironment rcloneEnvironment()
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Debian's rclone refuses an S3 remote while a CA bundle variable is set.
    e.remove(QStringLiteral("AWS_CA_BUNDLE"));
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_TYPE"), QStringLiteral("s3"));
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_PROVIDER"), QStringLiteral("Other"));
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_ENDPOINT"), peer().endpoint());
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_ACCESS_KEY_ID"), peer().accessKey);
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_SECRET_ACCESS_KEY"), peer().secretKey);
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_REGION"), peer().region);
    e.insert(QStringLiteral("RCLONE_CONFIG_BENCH_FORCE_PATH_STYLE"), QStringLiteral("true"));
    return e;
}

Run runRclone(const QString& bucket, const QString& key, bool checksum)
{
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty())
        return Run{-1, -1, QStringLiteral("rclone is not installed (scripts/install-deps)")};
    // One PUT: the largest single-part size S3 allows, no multipart.
    QStringList arguments{QStringLiteral("copyto"), sourceFile(), QStringLiteral("bench:%1/%2").arg(bucket, key),
                          QStringLiteral("--s3-upload-cutoff"), QStringLiteral("5G"),
                          QStringLiteral("--no-check-dest"), QStringLiteral("--retries"), QStringLiteral("1")};
    if (!checksum)
        arguments << QStringLiteral("--s3-disable-checksum");
    return runProcess(rclone, arguments, rcloneEnvironment());
}

Run runS3cmd(const QString& bucket, const QString& key)
{
    const QString s3cmd = QStandardPaths::findExecutable(QStringLiteral("s3cmd"));
    if (s3cmd.isEmpty())
        return Run{-1, -1, QStringLiteral("s3cmd is not installed (scripts/install-deps)")};
    const QString configFile = workDir().path() + QStringLiteral("/s3cmd.cfg");
    QFile config(configFile);
    if (!config.exists()) {
        if (!config.open(QIODevice::WriteOnly))
            return Run{-1, -1, QStringLiteral("cannot write the s3cmd configuration")};
        const QString hostPort = peer().host + QLatin1Char(':') + peer().port;
        config.write(QStringLiteral("[default]\naccess_key = %1\nsecret_key = %2\nhost_base = %3\n"
                                    "host_bucket = %3\nuse_https = False\nsignature_v2 = False\n"
                                    "bucket_location = %4\nprogress_meter = False\n")
                         .arg(peer().accessKey, peer().secretKey, hostPort, peer().region)
                         .toUtf8());
        config.close();
    }
    return runProcess(s3cmd,
                      {QStringLiteral("-c"), configFile, QStringLiteral("--disable-multipart"),
                       QStringLiteral("put"), sourceFile(),
                       QStringLiteral("s3://%1/%2").arg(bucket, key)},
                      QProcessEnvironment::systemEnvironment());
}

bool peerAnswers()
{
    QTcpSocket socket;
    socket.connectToHost(peer().host, quint16(peer().port.toUInt()));
    return socket.waitForConnected(3000);
}

void BM_SingleV4PutVersusPeerClients(benchmark::State& state)
{
    if (!peerAnswers()) {
        state.SkipWithError("the Swift peer does not answer: bash scripts/peers/swift-start build/dev/peers/swift");
        return;
    }
    if (sourceFile().isEmpty()) {
        state.SkipWithError("cannot write the source file");
        return;
    }
    auto s3 = connection();
    const QString bucket = QStringLiteral("bench-s3upload-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    if (!s3 || !s3->createContainers(QJsonObject{{QStringLiteral("name"), bucket}})) {
        state.SkipWithError("cannot create the bucket");
        return;
    }
    const QUuid progress = qEnvironmentVariableIntValue("NRQ_BENCH_NO_PROGRESS") ? QUuid() : QUuid::createUuid();
    const int rounds = qMax(1, qEnvironmentVariableIsSet("NRQ_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("NRQ_BENCH_ROUNDS") : 3);

    // NRQ_BENCH_CLIENTS narrows the run (for profiling), e.g. "ours" or "ours,rclone".
    QStringList clients{QStringLiteral("ours"), QStringLiteral("rclone"), QStringLiteral("rclone_nosum"),
                        QStringLiteral("s3cmd")};
    if (qEnvironmentVariableIsSet("NRQ_BENCH_CLIENTS"))
        clients = qEnvironmentVariable("NRQ_BENCH_CLIENTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!clients.contains(QStringLiteral("ours")))
        clients.prepend(QStringLiteral("ours"));
    std::map<QString, Run> best;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (const QString& client : clients) {
                const QString key = client + QStringLiteral(".bin");
                Run run;
                if (client == QLatin1String("ours"))
                    run = runOurs(*s3, bucket, key, progress);
                else if (client == QLatin1String("rclone"))
                    run = runRclone(bucket, key, true);
                else if (client == QLatin1String("rclone_nosum"))
                    run = runRclone(bucket, key, false);
                else
                    run = runS3cmd(bucket, key);
                try {
                    s3->delete_(bucket, QJsonObject{{QStringLiteral("Name"), QLatin1Char('/') + key}});
                } catch (const NRQ::Exception::Base&) {
                }
                if (!run.error.isEmpty()) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(client), qPrintable(run.error));
                    if (client == QLatin1String("ours") || run.ranOut) {
                        BenchWait::fail(state, client + QStringLiteral(": ") + run.error);
                        return;
                    }
                    continue;
                }
                std::fprintf(stderr, "round %d %-13s wall %6.2f s  cpu %6.2f s\n", round + 1,
                             qPrintable(client), run.wall, run.cpu);
                auto it = best.find(client);
                if (it == best.end() || run.wall < it->second.wall)
                    best[client] = run;
            }
        }
        state.SetIterationTime(best[QStringLiteral("ours")].wall);
    }
    s3->removeContainers(bucket);

    double bestPeer = -1;
    for (const auto& entry : best) {
        const std::string name = entry.first.toStdString();
        state.counters[name + "_wall_s"] = entry.second.wall;
        state.counters[name + "_cpu_s"] = entry.second.cpu;
        if (entry.first != QLatin1String("ours") && (bestPeer < 0 || entry.second.wall < bestPeer))
            bestPeer = entry.second.wall;
    }
    const Run& ours = best[QStringLiteral("ours")];
    state.counters["ours_cpu_s_per_GiB"] = ours.cpu / (double(FileSize) / GiB);
    if (bestPeer > 0)
        state.counters["time_vs_best_peer"] = ours.wall / bestPeer;
    state.SetBytesProcessed(FileSize * state.iterations());
}

BENCHMARK(BM_SingleV4PutVersusPeerClients)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug lines cost a pass over each request; the application logs at a lower level.
    QLoggingCategory::setFilterRules(QStringLiteral("d.nrq.log.debug=false"));
    if (qEnvironmentVariableIntValue("NRQ_BENCH_NO_PROGRESS") == 0)
        NRQ::Cloud::Utility::Progress::instance();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return BenchWait::exitStatus();
}
