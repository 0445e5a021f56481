// Stopping the engine during each large transfer: a multipart upload with parts on the
// wire, an automatic upload, an automatic download mid-transfer and in its retry
// pause, and a stream copy of an input that never ends. Stop is final for a process,
// so each case runs in a child process of its own; the child fails when the stop
// waits, the operation does not end with code 21 exactly once, or (under the
// sanitizers) anything leaks.

#include "../scriptedconnection.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/cloudconfignames.h"
#include "Operation/Download/downloadauto2stream.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/operationmanager.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <memory>

using namespace NRQ::Cloud;
using NrqTest::ScriptedConnection;

namespace {

// The transfers never end and the pause lasts ten minutes: a stop that waits for either
// shows far beyond this bound, which only a loaded machine comes near.
constexpr int StopWithinMs = 60000;

std::atomic<int>& calls()
{
    static std::atomic<int> count{0};
    return count;
}

// Transfers inside untilAborted() now.
std::atomic<int>& onTheWire()
{
    static std::atomic<int> count{0};
    return count;
}

// A transfer that runs until the engine's stop aborts it, as curl's do.
QByteArray untilAborted()
{
    ++onTheWire();
    while (!Api::ClientCurl::Terminate.load())
        QThread::msleep(5);
    throw Api::Exception::Terminated();
}

QByteArray script(const QString& call, const QString& path, const QVariantMap&)
{
    ++calls();
    if (call == QLatin1String("beginMultipartUpload"))
        return "upload-id";
    if (path.contains(QLatin1String("pause")))
        throw Api::Exception::Network(7, QStringLiteral("connection refused"));
    return untilAborted();
}

// An input that always has more.
class Endless : public QIODevice
{
public:
    Endless() { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    std::atomic<qint64> given{0};

protected:
    qint64 readData(char* out, qint64 max) override
    {
        memset(out, 'e', size_t(max));
        given += max;
        return max;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
};

class Sink : public QIODevice
{
public:
    Sink() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override { return size; }
};

bool waitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The child: one case, then the stop. 0 when the stop was prompt and final.
int stopDuring(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QString which = QString::fromLatin1(argv[2]);
    OperationManager::setThreadCount(2);
    OperationManager::setConnectionFactory(&ScriptedConnection::factory);
    ScriptedConnection::setScript(&script);
    // A pause that only the stop may cut short.
    NRQ::Core::GlobalConfig::instance().setRetryTimeout(600000);
    OperationManager& engine = OperationManager::instance();
    const QVariantMap account{{Config::CloudType, ScriptedConnection::typeName()},
                              {Config::CloudId, QUuid::createUuid().toString()},
                              {Config::ContainerName, QStringLiteral("box")},
                              {Config::ChunkSize, 1000}};
    QBuffer source;
    source.setData(QByteArray(10000, 's'));
    source.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Endless endless;
    Sink sink;

    QSharedPointer<IOperation> operation;
    std::function<bool()> running = [] { return onTheWire().load() > 0; };
    // The download's clock is read once to set the retry's time and again by each check
    // whether it is due: a second reading means the pause has begun.
    auto clockReadings = std::make_shared<std::atomic<int>>(0);
    if (which == QLatin1String("multipart"))
        operation = engine.uploadMultipart(account, QStringLiteral("/m"), {}, &source, QByteArray());
    else if (which == QLatin1String("auto"))
        operation = engine.uploadAuto(account, QStringLiteral("/a"), {}, &source);
    else if (which == QLatin1String("download"))
        operation = engine.DownloadAuto2Stream(account, QStringLiteral("/d"), &out, true, 1000, 0);
    else if (which == QLatin1String("pause")) {
        operation = engine.DownloadAuto2Stream(account, QStringLiteral("/pause"), &out, true, 1000, 0);
        if (auto download = qSharedPointerDynamicCast<Operation::DownloadAuto2Stream>(operation))
            download->setClock([clockReadings] {
                ++*clockReadings;
                return Utility::MonotonicClock::steadyNow();
            });
        running = [clockReadings] { return clockReadings->load() >= 2; };
    }
    else if (which == QLatin1String("copy")) {
        operation = engine.streamTransformation(&endless, &sink, 65536);
        running = [&] { return endless.given.load() > 10 * 65536; };
    }
    if (!operation)
        return 2;
    QSignalSpy finished(operation.data(), &IOperation::finished);
    operation->exec();
    if (!waitFor(running, 60000)) {
        fprintf(stderr, "not under way within a minute: %d transfers on the wire, %d clock readings, %lld bytes read\n",
                onTheWire().load(), clockReadings->load(), static_cast<long long>(endless.given.load()));
        return 3;
    }
    if (operation->isComplite()) {
        fprintf(stderr, "ended before the stop: state %d, code %d\n", operation->state(), operation->errorCode());
        return 4;
    }

    QElapsedTimer timer;
    timer.start();
    engine.stop();
    const qint64 took = timer.elapsed();
    if (took > StopWithinMs) {
        fprintf(stderr, "the stop took %lld ms\n", static_cast<long long>(took));
        return 5;
    }
    if (!waitFor([&] { return finished.count() > 0; }, 60000)) {
        fprintf(stderr, "no finished() within a minute of the stop: state %d, requested %d\n", operation->state(),
                operation->requestedState());
        return 6;
    }
    QCoreApplication::processEvents();
    if (finished.count() != 1 || operation->state() != 4 || operation->errorCode() != ErrorCode::Terminated) {
        fprintf(stderr, "ended %d times, state %d, code %d\n", finished.count(), operation->state(),
                operation->errorCode());
        return 7;
    }
    operation->remove();
    return 0;
}

} // namespace

class TestTransferStop : public QObject
{
    Q_OBJECT

private slots:
    void stopEndsTheTransferAtOnce_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("multipart upload, a part on the wire") << "multipart";
        QTest::newRow("automatic upload, a part on the wire") << "auto";
        QTest::newRow("automatic download, mid-transfer") << "download";
        QTest::newRow("automatic download, in its retry pause") << "pause";
        QTest::newRow("stream copy of an endless input") << "copy";
    }

    void stopEndsTheTransferAtOnce()
    {
        QFETCH(QString, which);
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--stop-during"), which});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(240000);
        const QByteArray said = child.readAll();
        if (!ended || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            qWarning().noquote() << QString::fromLocal8Bit(said.right(20000));
        QVERIFY2(ended, "the child did not end: the stop waited for the transfer");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--stop-during") == 0)
        return stopDuring(argc, argv);
    QCoreApplication application(argc, argv);
    TestTransferStop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_transferstop.moc"
