// The stream copy: chunks, ends, and every way a device can fail it (closed before or
// during the copy, a short or refused write, memory that runs out, an exception from
// inside a stream), driven through makeJob as a task thread would, its slices measured
// on an injected clock; then one copy through the engine with its progress.

#include "fakeclock.h"
#include "operationrun.h"
#include "operationscope.h"
#include "progresswait.h"

#include "Exception/exception.h"
#include "Foundation/Progress/progress.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Transform/streamtransformation.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <new>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::StreamTransformation;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Records the size of every write; accepts at most limit bytes in all. Past them a write
// takes what is left (a short write), fails, or throws as memory that ran out does.
class Recorder : public QIODevice
{
public:
    enum Full { TakesLess, Fails, Throws };

    explicit Recorder(qint64 limit = -1, Full full = TakesLess)
        : m_limit(limit)
        , m_full(full)
    {
        open(QIODevice::WriteOnly);
    }
    QList<qint64> writes;
    QByteArray data;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* bytes, qint64 size) override
    {
        writes << size;
        qint64 take = size;
        if (m_limit >= 0)
            take = std::min<qint64>(size, m_limit - data.size());
        if (take < size) {
            if (m_full == Throws)
                throw std::bad_alloc();
            setErrorString(QStringLiteral("disk full"));
            if (m_full == Fails)
                return -1;
        }
        data.append(bytes, int(take));
        return take;
    }

private:
    qint64 m_limit;
    Full m_full;
};

// Counts what it is given and keeps none of it, so an input that never ends costs no
// memory; every write moves the copy's clock on by stepMs. Past maxWrites it refuses,
// which ends a copy that never gives its turn back.
class Meter : public QIODevice
{
public:
    Meter(NrqTest::FakeClock& clock, qint64 stepMs, int maxWrites)
        : m_clock(clock)
        , m_stepMs(stepMs)
        , m_maxWrites(maxWrites)
    {
        open(QIODevice::WriteOnly);
    }
    int writes = 0;
    qint64 bytes = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override
    {
        if (writes == m_maxWrites) {
            setErrorString(QStringLiteral("%1 writes and the turn was not given back").arg(writes));
            return -1;
        }
        ++writes;
        bytes += size;
        m_clock.advanceMs(m_stepMs);
        return size;
    }

private:
    NrqTest::FakeClock& m_clock;
    const qint64 m_stepMs;
    const int m_maxWrites;
};

// An input that misbehaves after a number of bytes: closes itself as a failing filter
// does, fails its read, throws, or never ends.
class Faulty : public QIODevice
{
public:
    enum Fault { ClosesItself, ReadFails, Throws, Endless };

    Faulty(Fault fault, qint64 after)
        : m_fault(fault)
        , m_after(after)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    // A pull-model stream: it never ends before its fault.
    bool atEnd() const override { return false; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        if (m_fault == Endless || m_given < m_after) {
            const qint64 n = m_fault == Endless ? max : std::min(max, m_after - m_given);
            memset(out, 'f', size_t(n));
            m_given += n;
            return n;
        }
        switch (m_fault) {
        case ClosesItself:
            setErrorString(QStringLiteral("inflate: data error"));
            close();
            return 0;
        case ReadFails:
            setErrorString(QStringLiteral("decryption failed"));
            return -1;
        case Throws:
            throw NRQ::Exception::InvalidData(QStringLiteral("header checksum mismatch"));
        default:
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    Fault m_fault;
    qint64 m_after;
    qint64 m_given = 0;
};

// Runs makeJob until the copy ends (as the task thread's turns would).
void runToEnd(StreamTransformation& copy)
{
    for (int turn = 0; turn < 100 && copy.requestedState() < 3; ++turn)
        QVERIFY(copy.makeJob().isEmpty());
}

} // namespace

class TestStreamTransformation : public QObject
{
    Q_OBJECT

private slots:
    void inputAtItsEndWritesNothing()
    {
        QBuffer input;
        input.open(QIODevice::ReadOnly);
        Recorder output;
        StreamTransformation copy(&input, &output, MiB, nullptr);
        QSignalSpy finished(&copy, &IOperation::finished);
        runToEnd(copy);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", copy)));
        QCOMPARE(copy.state(), 3);
        QVERIFY(output.writes.isEmpty());
    }

    void copiesInChunks()
    {
        const QByteArray bytes(int(5 * MiB / 2), 'c');
        QBuffer input;
        input.setData(bytes);
        input.open(QIODevice::ReadOnly);
        Recorder output;
        StreamTransformation copy(&input, &output, MiB, nullptr);
        runToEnd(copy);
        QCOMPARE(copy.requestedState(), 3);
        QCOMPARE(output.writes, (QList<qint64>{MiB, MiB, MiB / 2}));
        QVERIFY(output.data == bytes);
    }

    void chunkSizeIsBounded()
    {
        const QByteArray bytes(int(StreamTransformation::MaxChunkSize + 10), 'b');
        QBuffer input;
        input.setData(bytes);
        input.open(QIODevice::ReadOnly);
        Recorder output;
        StreamTransformation copy(&input, &output, quint64(1) << 40, nullptr);
        runToEnd(copy);
        QCOMPARE(output.writes, (QList<qint64>{qint64(StreamTransformation::MaxChunkSize), 10}));
    }

    void deviceClosedBeforeTheStartIsAnInvalidStream()
    {
        QBuffer input;
        input.setData("never read");
        input.open(QIODevice::ReadOnly);
        Recorder output;
        StreamTransformation copy(&input, &output, MiB, nullptr);
        input.close();
        QSignalSpy finished(&copy, &IOperation::finished);
        runToEnd(copy);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", copy)));
        QCOMPARE(copy.state(), 4);
        QCOMPARE(copy.errorCode(), 15);
        QCOMPARE(copy.errorMessage(), QStringLiteral("Invalid data stream"));
        QVERIFY(output.writes.isEmpty());
    }

    void shortWriteEndsTheCopyWithTheOutputsText()
    {
        QBuffer input;
        input.setData(QByteArray(int(3 * MiB), 'w'));
        input.open(QIODevice::ReadOnly);
        Recorder output(MiB + 5);
        StreamTransformation copy(&input, &output, MiB, nullptr);
        QSignalSpy finished(&copy, &IOperation::finished);
        runToEnd(copy);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", copy)));
        QCOMPARE(copy.errorCode(), 15);
        QCOMPARE(copy.errorMessage(), QStringLiteral("disk full"));
        // The rest of a short write is asked for once; taking nothing, it ends the copy.
        QCOMPARE(output.writes, (QList<qint64>{MiB, MiB, MiB - 5}));
        QCOMPARE(output.data.size(), int(MiB + 5));
    }

    void failingInputIsAFailureNotAnEnd_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("closes itself") << int(Faulty::ClosesItself) << "inflate: data error";
        QTest::newRow("read fails") << int(Faulty::ReadFails) << "decryption failed";
        QTest::newRow("throws") << int(Faulty::Throws) << "header checksum mismatch";
    }

    void failingInputIsAFailureNotAnEnd()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        Faulty input(Faulty::Fault(fault), 3 * MiB / 2);
        Recorder output;
        StreamTransformation copy(&input, &output, MiB, nullptr);
        QSignalSpy finished(&copy, &IOperation::finished);
        runToEnd(copy);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", copy)));
        QCOMPARE(copy.state(), 4);
        QCOMPARE(copy.errorCode(), 15);
        QCOMPARE(copy.errorMessage(), message);
        QCOMPARE(output.data.size(), int(3 * MiB / 2));
    }

    void endlessInputGivesTheTurnBack()
    {
        // Each chunk takes a quarter of a slice on the copy's clock: a turn is four chunks.
        constexpr int ChunksPerTurn = 4;
        constexpr qint64 Chunk = 64 * 1024;
        NrqTest::FakeClock clock;
        Faulty input(Faulty::Endless, 0);
        Meter output(clock, StreamTransformation::SliceMs / ChunksPerTurn, 1000);
        StreamTransformation copy(&input, &output, Chunk, nullptr);
        copy.setClock(clock.now());
        for (int turn = 1; turn <= 3; ++turn) {
            QVERIFY(copy.makeJob().isEmpty());
            const int requested = copy.requestedState();
            // An end is applied by this thread's events; then its message can be read.
            QCoreApplication::processEvents();
            QVERIFY2(requested == 0, qPrintable(QStringLiteral("turn %1 ended the copy in state %2: %3")
                                                    .arg(turn)
                                                    .arg(requested)
                                                    .arg(copy.errorMessage())));
            QCOMPARE(output.writes, ChunksPerTurn * turn);
        }
        QCOMPARE(output.bytes, 3 * ChunksPerTurn * Chunk);
    }

    void refusedWriteEndsTheCopyWithItsCause_data()
    {
        QTest::addColumn<int>("full");
        QTest::addColumn<QString>("message");
        QTest::newRow("write fails") << int(Recorder::Fails) << "disk full";
        QTest::newRow("memory runs out") << int(Recorder::Throws) << "Not enough memory to copy the stream";
    }

    void refusedWriteEndsTheCopyWithItsCause()
    {
        QFETCH(int, full);
        QFETCH(QString, message);
        QBuffer input;
        input.setData(QByteArray(int(3 * MiB), 'r'));
        input.open(QIODevice::ReadOnly);
        Recorder output(MiB, Recorder::Full(full));
        StreamTransformation copy(&input, &output, MiB, nullptr);
        QSignalSpy finished(&copy, &IOperation::finished);
        runToEnd(copy);
        QVERIFY2(finished.wait(60000), qPrintable(QStringLiteral("no finished(); requested state %1")
                                                       .arg(copy.requestedState())));
        QCOMPARE(copy.state(), 4);
        QCOMPARE(copy.errorCode(), 15);
        QCOMPARE(copy.errorMessage(), message);
        // Nothing is read past the chunk that could not be written.
        QCOMPARE(output.writes, (QList<qint64>{MiB, MiB}));
        QCOMPARE(input.pos(), 2 * MiB);
    }

    void zeroChunkSizeIsRefused()
    {
        QBuffer input;
        input.setData("x");
        input.open(QIODevice::ReadOnly);
        Recorder output;
        QVERIFY(!OperationManager::instance().streamTransformation(&input, &output, 0));
        QVERIFY(!OperationManager::instance().streamTransformation(&input, &output, -1));
        StreamTransformation copy(&input, &output, 0, nullptr);
        runToEnd(copy);
        QCOMPARE(copy.requestedState(), 4);
        QCOMPARE(copy.errorCode(), 15);
    }

    void copiesThroughTheEngineWithItsProgress()
    {
        QTemporaryDir folder;
        NrqTest::OperationScope scope;
        const QByteArray bytes(int(5 * MiB + 3), 'e');
        QFile& in = scope.make<QFile>(folder.filePath(QStringLiteral("in")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(bytes);
        in.close();
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile& out = scope.make<QFile>(folder.filePath(QStringLiteral("out")));
        QVERIFY(out.open(QIODevice::WriteOnly));

        Utility::Progress& progress = *Utility::Progress::instance();
        Utility::ProgressReporter reporter;
        const auto copy = scope.watch(OperationManager::instance().streamTransformation(&in, &out, MiB));
        QVERIFY(copy);
        QCOMPARE(copy->type(), QStringLiteral("StreamTransformation"));
        QVERIFY(NrqTest::waitForProgressRecord(reporter, progress, copy->id(), QStringLiteral("copy"), bytes.size(),
                                               false));
        QSignalSpy finished(copy.data(), &IOperation::finished);
        copy->exec();
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", *copy)));
        QCOMPARE(copy->state(), 3);
        out.close();
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.readAll() == bytes);
        QVERIFY(NrqTest::waitForProgressCount(progress, QStringLiteral("copy"), bytes.size()));
        copy->remove();
    }

    void cleanupTestCase() { OperationManager::instance().stop(); }
};

QTEST_GUILESS_MAIN(TestStreamTransformation)
#include "tst_streamtransformation.moc"
