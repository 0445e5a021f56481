/*
 * Checks that a ReadFixedSizeStream shows a fixed number of bytes from where its source stands
 * when opened, and ends there or at the end of the source. Each test wraps a buffer, opens the
 * stream and compares reads and positions, which count from 0 at that starting place.
 */
#include "Stream/readfixedsizestream.h"

#include "streamtestsupport.h"

using namespace NRQ::Stream;
using namespace NrqStreamTest;

class TestReadFixedSizeStream : public QObject
{
    Q_OBJECT

private slots:
    void showsSizeBytesFromTheSourcePosition();
    void shortSourceEnds();
    void seeksWithinTheSize();
    void doesNotReopenAnOpenSource();
};

void TestReadFixedSizeStream::showsSizeBytesFromTheSourcePosition()
{
    const QByteArray data = randomData(100);
    auto source = bufferOver(data);
    // The stream starts here, so its position 0 is source byte 30.
    source->seek(30);
    ReadFixedSizeStream fixed(source, 10);
    QVERIFY(fixed.open(QIODevice::ReadOnly));
    QCOMPARE(fixed.size(), 10);
    QCOMPARE(fixed.read(4), data.mid(30, 4));
    // Six of the ten bytes are left, so a request for 100 stops at source byte 39.
    QCOMPARE(fixed.read(100), data.mid(34, 6));
    QVERIFY(fixed.atEnd());
    QCOMPARE(fixed.pos(), 10);
}

void TestReadFixedSizeStream::shortSourceEnds()
{
    ReadFixedSizeStream fixed(bufferOver("abcd", false), 10);
    QVERIFY(fixed.open(QIODevice::ReadOnly));
    // Pieces of 3 give three bytes, then one; the missing six are no error.
    const ReadResult result = readToEnd(fixed, 3);
    QVERIFY(!result.failed);
    QCOMPARE(result.data, QByteArray("abcd"));
    QVERIFY(fixed.atEnd());
}

void TestReadFixedSizeStream::seeksWithinTheSize()
{
    const QByteArray data = randomData(20);
    ReadFixedSizeStream fixed(bufferOver(data, false), 10);
    QVERIFY(fixed.open(QIODevice::ReadOnly));
    QVERIFY(fixed.seek(10));
    QVERIFY(fixed.atEnd());
    QVERIFY(!fixed.seek(11));
    QVERIFY(!fixed.seek(-1));
    // Refused seeks leave the position where the last good one put it.
    QCOMPARE(fixed.pos(), 10);
    QVERIFY(fixed.reset());
    QCOMPARE(fixed.read(3), data.left(3));
}

void TestReadFixedSizeStream::doesNotReopenAnOpenSource()
{
    auto source = bufferOver("0123456789");
    // Reopening the source would put it back at 0 and the result would be "012".
    source->seek(4);
    ReadFixedSizeStream fixed(source, 3);
    QVERIFY(fixed.open(QIODevice::ReadOnly));
    QCOMPARE(fixed.readAll(), QByteArray("456"));
}

QTEST_GUILESS_MAIN(TestReadFixedSizeStream)
#include "tst_readfixedsizestream.moc"
