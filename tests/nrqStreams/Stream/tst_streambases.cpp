/*
 * Checks what the stream wrappers share: which open modes they take, how they treat their source
 * on open and close, and what they answer without one. It also checks how ChunkStream joins short
 * source reads into full ones. Two small classes make the abstract read and write bases usable by
 * handing each call to the source. The refusal tests first register the expected warning through
 * expectRefusal and then make the call that must throw, an order Qt Test needs.
 */
#include "Stream/chunkstream.h"
#include "Stream/istreamread.h"
#include "Stream/istreamwrite.h"
#include "Stream/unsupportedoperation.h"

#include "streamtestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;

namespace {

// The smallest concrete read stream: passes its source through.
class PassStream : public IStreamRead
{
public:
    using IStreamRead::IStreamRead;
    using IStreamRead::writeData;

protected:
    // Returns the source's count unchanged, so short reads and errors of the source reach the
    // caller as they are.
    qint64 readData(char* data, qint64 maxlen) override { return source()->read(data, maxlen); }
};

// The counterpart for writing. Its using declaration makes readData public, so that a test can
// call it directly and not through QIODevice::read, which checks the open mode first.
class SinkStream : public IStreamWrite
{
public:
    using IStreamWrite::IStreamWrite;
    using IStreamWrite::readData;

protected:
    qint64 writeData(const char* data, qint64 len) override { return source()->write(data, len); }
};

// Call this before the refusing call: Qt Test matches messages that come later, and fails the test
// if this one doesn't come. The function text is escaped because signatures hold parentheses and
// asterisks, and the closing $ allows nothing after the message.
void expectRefusal(const char* function)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(QLatin1String(function))
                                            + QStringLiteral(" stream don't support this operation$")));
}

} // namespace

// Lets OpenMode be used as a column type in the data tables below.
Q_DECLARE_METATYPE(QIODevice::OpenMode)

class TestStreamBases : public QObject
{
    Q_OBJECT

private slots:
    void withoutSourceEverythingIsNeutral();
    void openKeepsAnOpenSourceAndAddsUnbuffered();
    void readStreamOpenModes_data();
    void readStreamOpenModes();
    void writeStreamOpenModes_data();
    void writeStreamOpenModes();
    void wrongDirectionIsRefused();
    void closingAndDestroyingCloseTheSource();
    void chunkFillsEachRequest();
    void chunkOverEmptySource();
    void chunkReportsSourcePosition();
    void chunkToleratesPausesOfItsSource();
    void chunkFailsOnStalledOrFailingSource_data();
    void chunkFailsOnStalledOrFailingSource();
    void chunkPeekedBytesAreNotTheEnd();
    void neverReadsLines();
};

void TestStreamBases::withoutSourceEverythingIsNeutral()
{
    // A null source is allowed at construction; each later call must cope with it.
    PassStream stream(QSharedPointer<QIODevice>{});
    QVERIFY(!stream.open(QIODevice::ReadOnly));
    QCOMPARE(stream.pos(), 0);
    QCOMPARE(stream.size(), 0);
    // Without a source the stream has size 0 and yet does not say that it is at its end.
    QVERIFY(!stream.atEnd());
    QVERIFY(!stream.seek(0));
    QVERIFY(!stream.reset());
    QVERIFY(!stream.isSequential());
}

void TestStreamBases::openKeepsAnOpenSourceAndAddsUnbuffered()
{
    auto source = QSharedPointer<QBuffer>::create();
    source->setData("abcdef");
    QVERIFY(source->open(QIODevice::ReadWrite));
    // Opening the stream must not rewind the source, so the read below starts at "c".
    source->seek(2);
    PassStream stream(source);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    // The source keeps its wider mode although the stream itself is read-only. The mask drops
    // other flags, such as Unbuffered, from the comparison.
    QCOMPARE(source->openMode() & QIODevice::ReadWrite, QIODevice::OpenMode(QIODevice::ReadWrite));
    QCOMPARE(stream.openMode(), QIODevice::ReadOnly | QIODevice::Unbuffered);
    QCOMPARE(stream.read(10), QByteArray("cdef"));

    // A closed source is opened with the stream's mode.
    auto closed = bufferOver("xyz", false);
    PassStream second(closed);
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(closed->openMode() & QIODevice::ReadWrite, QIODevice::OpenMode(QIODevice::ReadOnly));
}

void TestStreamBases::readStreamOpenModes_data()
{
    QTest::addColumn<QIODevice::OpenMode>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("read-only") << QIODevice::OpenMode(QIODevice::ReadOnly) << true;
    // The read base takes a mode that includes writing as long as it includes reading; the write
    // itself is refused later, in wrongDirectionIsRefused.
    QTest::newRow("read-write") << QIODevice::OpenMode(QIODevice::ReadWrite) << true;
    QTest::newRow("write-only") << QIODevice::OpenMode(QIODevice::WriteOnly) << false;
    QTest::newRow("append") << QIODevice::OpenMode(QIODevice::WriteOnly | QIODevice::Append) << false;
}

void TestStreamBases::readStreamOpenModes()
{
    QFETCH(QIODevice::OpenMode, mode);
    QFETCH(bool, accepted);
    PassStream stream(bufferOver("data", false));
    if (accepted) {
        QVERIFY(stream.open(mode));
        return;
    }
    expectRefusal("virtual bool NRQ::Stream::IStreamRead::open(QIODevice::OpenMode)");
    QVERIFY_EXCEPTION_THROWN(stream.open(mode), Exception::UnsupportedOperation);
    // The exception must come before the stream counts as open.
    QVERIFY(!stream.isOpen());
}

void TestStreamBases::writeStreamOpenModes_data()
{
    QTest::addColumn<QIODevice::OpenMode>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("write-only") << QIODevice::OpenMode(QIODevice::WriteOnly) << true;
    // The write base takes plain WriteOnly; one extra flag is enough for a refusal.
    QTest::newRow("truncate") << QIODevice::OpenMode(QIODevice::WriteOnly | QIODevice::Truncate) << false;
    QTest::newRow("append") << QIODevice::OpenMode(QIODevice::WriteOnly | QIODevice::Append) << false;
    QTest::newRow("read-write") << QIODevice::OpenMode(QIODevice::ReadWrite) << false;
    QTest::newRow("read-only") << QIODevice::OpenMode(QIODevice::ReadOnly) << false;
}

void TestStreamBases::writeStreamOpenModes()
{
    QFETCH(QIODevice::OpenMode, mode);
    QFETCH(bool, accepted);
    auto target = QSharedPointer<QBuffer>::create();
    // The target is still closed here, so opening the stream has to open it as well.
    SinkStream stream(target);
    if (accepted) {
        QVERIFY(stream.open(mode));
        QCOMPARE(stream.write("abc"), 3);
        // The bytes are in the target while the stream is still open, with no flush or close in
        // between.
        QCOMPARE(target->data(), QByteArray("abc"));
        return;
    }
    expectRefusal("virtual bool NRQ::Stream::IStreamWrite::open(QIODevice::OpenMode)");
    QVERIFY_EXCEPTION_THROWN(stream.open(mode), Exception::UnsupportedOperation);
    QVERIFY(!stream.isOpen());
    // A refused mode leaves the target untouched too.
    QVERIFY(!target->isOpen());
}

void TestStreamBases::wrongDirectionIsRefused()
{
    PassStream reader(bufferOver("data", false));
    // ReadWrite is needed here: on a read-only device QIODevice::write gives up before it gets to
    // writeData, and nothing would be thrown.
    QVERIFY(reader.open(QIODevice::ReadWrite));
    expectRefusal("virtual qint64 NRQ::Stream::IStreamRead::writeData(const char*, qint64)");
    QVERIFY_EXCEPTION_THROWN(reader.write("x"), Exception::UnsupportedOperation);
    // The refusal throws but does not close the stream.
    QVERIFY(reader.isOpen());

    // A direct call is refused whatever the open state.
    PassStream closedReader(bufferOver("data", false));
    expectRefusal("virtual qint64 NRQ::Stream::IStreamRead::writeData(const char*, qint64)");
    QVERIFY_EXCEPTION_THROWN(closedReader.writeData("x", 1), Exception::UnsupportedOperation);

    // The writer is not opened at all, since readData is called directly.
    SinkStream writer(QSharedPointer<QBuffer>::create());
    char byte = 0;
    expectRefusal("virtual qint64 NRQ::Stream::IStreamWrite::readData(char*, qint64)");
    QVERIFY_EXCEPTION_THROWN(writer.readData(&byte, 1), Exception::UnsupportedOperation);
}

void TestStreamBases::closingAndDestroyingCloseTheSource()
{
    auto source = bufferOver("data", false);
    PassStream stream(source);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    stream.close();
    QVERIFY(!stream.isOpen());
    QVERIFY(!source->isOpen());

    // This source was opened by the test and not by the stream, and destroying the stream closes
    // it all the same. Whoever shares a source with a stream must expect that.
    auto shared = bufferOver("data");
    {
        PassStream destroyed(shared);
        QVERIFY(destroyed.open(QIODevice::ReadOnly));
    }
    QVERIFY(!shared->isOpen());
}

void TestStreamBases::chunkFillsEachRequest()
{
    // The source gives at most 4 bytes for a read, so filling a request for 8 takes two of them.
    auto source = scripted("0123456789", 4);
    ChunkStream chunk(source);
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    QCOMPARE(chunk.read(8), QByteArray("01234567"));
    // Each source read asks for the whole request.
    QCOMPARE(source->requests, (QList<qint64>{8, 8}));
    QVERIFY(!chunk.atEnd());
    // Two bytes are left, and at the real end of the data a short result is right.
    QCOMPARE(chunk.read(8), QByteArray("89"));
    QVERIFY(chunk.atEnd());
}

void TestStreamBases::chunkOverEmptySource()
{
    ChunkStream chunk(bufferOver(QByteArray()));
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    char buffer[4];
    QCOMPARE(chunk.read(buffer, 4), 0);
    // The end is known once a read has found nothing.
    QVERIFY(chunk.atEnd());
}

void TestStreamBases::chunkReportsSourcePosition()
{
    auto source = bufferOver("0123456789");
    ChunkStream chunk(source);
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    QCOMPARE(chunk.read(3), QByteArray("012"));
    QCOMPARE(chunk.pos(), 3);
}

void TestStreamBases::chunkToleratesPausesOfItsSource()
{
    const QByteArray data = randomData(1000);
    auto source = scripted(data, 64, true);
    // The source will answer some reads with no bytes although it has more. Taking such an answer
    // for the end would cut the data short.
    source->zeroReads = 3;
    ChunkStream chunk(source);
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    const ReadResult result = readToEnd(chunk, 300);
    QVERIFY2(!result.failed, qPrintable(result.error));
    QCOMPARE(result.data, data);
}

void TestStreamBases::chunkFailsOnStalledOrFailingSource_data()
{
    QTest::addColumn<bool>("stall");
    QTest::newRow("stalls before its end") << true;
    QTest::newRow("fails after 40 bytes") << false;
}

void TestStreamBases::chunkFailsOnStalledOrFailingSource()
{
    // Either way the request for 200 bytes is larger than the 100 the source holds, so a source
    // without trouble would end it with a short read. Here the read must fail.
    QFETCH(bool, stall);
    auto source = scripted(randomData(100), 16);
    if (stall)
        source->stallForever = true;
    else
        source->failAfter = 40;
    ChunkStream chunk(source);
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    // Registered before the read, because the message is logged during it.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("ChunkStream: read source error")));
    QByteArray buffer(200, '\0');
    // A short chunk would pass for the end of the data: the read fails instead.
    QCOMPARE(chunk.read(buffer.data(), 200), -1);
    QVERIFY(!chunk.errorString().isEmpty());
}

void TestStreamBases::chunkPeekedBytesAreNotTheEnd()
{
    // The piece limit is far above three bytes, so one source read can take all the data.
    auto source = scripted("abc", 1 << 20, true);
    ChunkStream chunk(source);
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    QCOMPARE(chunk.peek(3), QByteArray("abc"));
    // The peek has emptied the source, and its bytes now wait in the buffer of the chunk stream.
    // Asking the source alone would report the end too early and lose them.
    QVERIFY(source->atEnd());
    QVERIFY(!chunk.atEnd());
    QCOMPARE(chunk.readAll(), QByteArray("abc"));
    QVERIFY(chunk.atEnd());
}

void TestStreamBases::neverReadsLines()
{
    ChunkStream chunk(bufferOver("one\ntwo\n"));
    QVERIFY(chunk.open(QIODevice::ReadOnly));
    // False even though the data holds complete lines.
    QVERIFY(!chunk.canReadLine());
    PassStream pass(bufferOver("one\ntwo\n"));
    QVERIFY(pass.open(QIODevice::ReadOnly));
    QVERIFY(!pass.canReadLine());
}

QTEST_GUILESS_MAIN(TestStreamBases)
#include "tst_streambases.moc"
