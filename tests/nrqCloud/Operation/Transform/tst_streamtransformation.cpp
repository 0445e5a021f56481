// The stream copy: chunks, ends, and every way a device can fail it (closed before or
// during the copy, a short write, an exception from inside a stream), driven through
// makeJob as a task thread would; then one copy through the engine with its progress.

#include "progresswait.h"

#include "Exception/exception.h"
#include "Foundation/Progress/progress.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Transform/streamtransformation.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::StreamTransformation;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Records the size of every write; accepts at most limit bytes in all.
class Recorder : public QIODevice
{
public:
    explicit Recorder(qint64 limit = -1)
        : m_limit(limit)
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
        if (take < size)
            setErrorString(QStringLiteral("disk full"));
        data.append(bytes, int(take));
        return take;
    }

private:
    qint64 m_limit;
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
        QVERIFY(finished.wait(60000));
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
        QVERIFY(finished.wait(60000));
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
        QVERIFY(finished.wait(60000));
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
        QVERIFY(finished.wait(60000));
        QCOMPARE(copy.state(), 4);
        QCOMPARE(copy.errorCode(), 15);
        QCOMPARE(copy.errorMessage(), message);
        QCOMPARE(output.data.size(), int(3 * MiB / 2));
    }

    void endlessInputGivesTheTurnBack()
    {
        Faulty input(Faulty::Endless, 0);
        Recorder output;
        StreamTransformation copy(&input, &output, 64 * 1024, nullptr);
        QElapsedTimer turn;
        turn.start();
        QVERIFY(copy.makeJob().isEmpty());
        QVERIFY(turn.elapsed() < 10 * StreamTransformation::SliceMs);
        QCOMPARE(copy.requestedState(), 0);
        QVERIFY(!output.writes.isEmpty());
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
        const QByteArray bytes(int(5 * MiB + 3), 'e');
        QFile in(folder.filePath(QStringLiteral("in")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(bytes);
        in.close();
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile out(folder.filePath(QStringLiteral("out")));
        QVERIFY(out.open(QIODevice::WriteOnly));

        Utility::Progress& progress = *Utility::Progress::instance();
        Utility::ProgressReporter reporter;
        const auto copy = OperationManager::instance().streamTransformation(&in, &out, MiB);
        QVERIFY(copy);
        QCOMPARE(copy->type(), QStringLiteral("StreamTransformation"));
        QVERIFY(NrqTest::waitForProgressRecord(reporter, progress, copy->id(), QStringLiteral("copy"), bytes.size(),
                                               false));
        QSignalSpy finished(copy.data(), &IOperation::finished);
        copy->exec();
        QVERIFY(finished.wait(60000));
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
