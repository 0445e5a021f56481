#include "Utility/streamcopy.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtTest>

using NRQ::Utility::StreamCopy;

namespace {

// Source that serves a fixed text and records how much each read asked for.
class RecordingSource : public QIODevice
{
public:
    explicit RecordingSource(const QByteArray& data, bool sequential = false)
        : m_data(data), m_sequential(sequential)
    {
    }

    bool isSequential() const override { return m_sequential; }
    bool atEnd() const override
    {
        return !m_stallForever && pending.isEmpty() && m_pos >= m_data.size();
    }
    // Data that "arrives" one piece per wait.
    bool waitForReadyRead(int) override
    {
        ++waits;
        if (pending.isEmpty())
            return false;
        m_data.append(pending.takeFirst());
        return true;
    }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

    QList<qint64> requests;
    QList<QByteArray> pending;
    int waits = 0;
    bool m_stallForever = false;
    bool m_failRead = false;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        requests.append(maxSize);
        if (m_failRead)
            return -1;
        if (m_pos >= m_data.size())
            return 0;
        const qint64 n = qMin<qint64>(maxSize, m_data.size() - m_pos);
        memcpy(data, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    bool m_sequential;
};

// Destination that takes at most a fixed number of bytes in total.
class ShortSink : public QIODevice
{
public:
    explicit ShortSink(qint64 capacity) : m_capacity(capacity) {}
    QByteArray received;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 n = qMin(size, m_capacity - received.size());
        received.append(data, static_cast<int>(n));
        return n;
    }

private:
    qint64 m_capacity;
};

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

} // namespace

class TestStreamCopy : public QObject
{
    Q_OBJECT

private slots:
    void copies_data()
    {
        QTest::addColumn<int>("sourceSize");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("size 0 copies until end") << 100000 << qint64(16384) << qint64(0) << qint64(100000);
        QTest::newRow("limit below source") << 100 << qint64(16) << qint64(33) << qint64(33);
        QTest::newRow("limit above source") << 20 << qint64(8) << qint64(50) << qint64(20);
        QTest::newRow("exact chunk multiple") << 64 << qint64(16) << qint64(64) << qint64(64);
        QTest::newRow("empty source") << 0 << qint64(16) << qint64(0) << qint64(0);
        QTest::newRow("chunk bigger than source") << 10 << qint64(16384) << qint64(0) << qint64(10);
        QTest::newRow("negative size copies nothing") << 10 << qint64(4) << qint64(-3) << qint64(0);
    }
    void copies()
    {
        QFETCH(int, sourceSize);
        QFETCH(qint64, chunk);
        QFETCH(qint64, size);
        QFETCH(qint64, expected);

        QByteArray input = pattern(sourceSize);
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray output;
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly));

        QCOMPARE(StreamCopy(chunk).exec(destination, source, size), expected);
        QCOMPARE(output, input.left(static_cast<int>(expected)));
        QCOMPARE(source.pos(), expected);
    }

    void readsInChunksUpToTheLimit()
    {
        RecordingSource source(pattern(100));
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray output;
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly));

        QCOMPARE(StreamCopy(4).exec(destination, source, 10), qint64(10));
        QCOMPARE(source.requests, (QList<qint64>{4, 4, 2}));
        QCOMPARE(output, pattern(100).left(10));
    }

    void devicesNotOpenForTheirDirection_data()
    {
        QTest::addColumn<int>("sourceMode");
        QTest::addColumn<int>("destinationMode");
        QTest::newRow("source write-only") << int(QIODevice::WriteOnly | QIODevice::Unbuffered) << int(QIODevice::WriteOnly);
        QTest::newRow("source closed") << int(QIODevice::NotOpen) << int(QIODevice::WriteOnly);
        QTest::newRow("destination read-only") << int(QIODevice::ReadOnly | QIODevice::Unbuffered) << int(QIODevice::ReadOnly);
        QTest::newRow("destination closed") << int(QIODevice::ReadOnly | QIODevice::Unbuffered) << int(QIODevice::NotOpen);
    }
    void devicesNotOpenForTheirDirection()
    {
        QFETCH(int, sourceMode);
        QFETCH(int, destinationMode);
        RecordingSource source(pattern(10));
        if (sourceMode != QIODevice::NotOpen)
            QVERIFY(source.open(QIODevice::OpenMode(sourceMode)));
        QByteArray output;
        QBuffer destination(&output);
        if (destinationMode != QIODevice::NotOpen)
            QVERIFY(destination.open(QIODevice::OpenMode(destinationMode)));

        QCOMPARE(StreamCopy(4).exec(destination, source, 0), qint64(-1));
        QVERIFY(source.requests.isEmpty());
        QVERIFY(output.isEmpty());
    }

    void shortWriteFails()
    {
        QByteArray input = pattern(20);
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        ShortSink destination(6);
        QVERIFY(destination.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("StreamCopy: error write to destination stream$"));
        QCOMPARE(StreamCopy(4).exec(destination, source, 0), qint64(-1));
        QCOMPARE(destination.received, input.left(6));
    }

    void readErrorFails()
    {
        RecordingSource source(pattern(20));
        source.m_failRead = true;
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray output;
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("StreamCopy: error read from source stream"));
        QCOMPARE(StreamCopy(4).exec(destination, source, 0), qint64(-1));
        QVERIFY(output.isEmpty());
    }

    // A source that stays open but never delivers must not hang the copy.
    void stalledSourceGivesUp_data()
    {
        QTest::addColumn<bool>("sequential");
        QTest::newRow("random access") << false;
        QTest::newRow("sequential") << true;
    }
    void stalledSourceGivesUp()
    {
        QFETCH(bool, sequential);
        RecordingSource source(pattern(6), sequential);
        source.m_stallForever = true;
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray output;
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("StreamCopy: no data from source stream$"));
        QCOMPARE(StreamCopy(4).exec(destination, source, 0), qint64(-1));
        QCOMPARE(output, pattern(6));
    }

    // Data of a sequential source arrives late; the copy waits for it.
    void waitsForSlowSequentialSource()
    {
        RecordingSource source("abc", true);
        source.pending = {"de", "fgh", "ijk"};
        QVERIFY(source.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        QByteArray output;
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly));

        QCOMPARE(StreamCopy(2).exec(destination, source, 8), qint64(8));
        QCOMPARE(output, QByteArray("abcdefgh"));
        QCOMPARE(source.waits, 2);
    }

    void invalidChunkSize_data()
    {
        QTest::addColumn<qint64>("chunk");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-16);
    }
    void invalidChunkSize()
    {
        QFETCH(qint64, chunk);
        QByteArray input = pattern(10);
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray output;
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly));

        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("StreamCopy: invalid chunk size"));
        QCOMPARE(StreamCopy(chunk).exec(destination, source, 0), qint64(-1));
        QVERIFY(output.isEmpty());
    }

    void appendsAtDestinationPosition()
    {
        QByteArray input("tail");
        QBuffer source(&input);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray output("head-");
        QBuffer destination(&output);
        QVERIFY(destination.open(QIODevice::WriteOnly | QIODevice::Append));

        QCOMPARE(StreamCopy(3).exec(destination, source, 0), qint64(4));
        QCOMPARE(output, QByteArray("head-tail"));
    }
};

QTEST_GUILESS_MAIN(TestStreamCopy)
#include "tst_streamcopy.moc"
