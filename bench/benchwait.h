#pragma once

// Every wait of a benchmark has a bound: one that runs out fails its benchmark with what it
// waited for, and the program then ends with status 1, so that a run which would hang ends
// and says where. The bound is NRQ_BENCH_WAIT_S seconds, 600 unless set.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>

namespace BenchWait {

inline int boundMs()
{
    const int seconds = qEnvironmentVariableIntValue("NRQ_BENCH_WAIT_S");
    return (seconds > 0 ? seconds : 600) * 1000;
}

inline std::atomic<bool>& anyFailed()
{
    static std::atomic<bool> failed{false};
    return failed;
}

/// Fails the benchmark with the text. Inside the state's loop the caller breaks out.
inline void fail(benchmark::State& state, const QString& what)
{
    anyFailed().store(true);
    state.SkipWithError(what.toUtf8().constData());
}

/// The program's exit status: 1 when any benchmark failed.
inline int exitStatus()
{
    return anyFailed().load() ? 1 : 0;
}

/// The text of a wait that ran out.
inline QString ranOut(const QString& what)
{
    return QStringLiteral("waited %1 s for %2").arg(boundMs() / 1000).arg(what);
}

/// Runs this thread's event loop until done() holds, looked at every intervalMs; false when
/// the bound passed first.
inline bool until(const std::function<bool()>& done, int intervalMs = 10, int ms = boundMs())
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    bool reached = false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        reached = done();
        if (reached || clock.elapsed() >= ms)
            loop.quit();
    });
    poll.start(intervalMs);
    loop.exec();
    return reached;
}

/// Runs the loop, which the caller has connected to what ends it, until it quits; false when
/// the bound passed first.
inline bool exec(QEventLoop& loop, int ms = boundMs())
{
    bool ranOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        ranOut = true;
        loop.quit();
    });
    bound.start(ms);
    loop.exec();
    return !ranOut;
}

/// Runs a program to its end with its output on this one's; false when it did not start,
/// ran past the bound (it is then killed) or ended with another status than 0.
inline bool run(const QString& program, const QStringList& arguments, int ms = boundMs())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(ms))
        return false;
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(10000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace BenchWait
