/*
 * Checks that a RangeStream presents a slice of its source as a device of its own, with positions
 * counted from the start of the window and the upper bound left out. The stream tests wrap a
 * buffer or a scripted source, open the window and compare what it returns with the same slice of
 * the source data. Qt Test calls the function with the _data suffix first to get the rows for the
 * seek test. The last test uses no stream and checks the Range value by itself.
 */
#include "Stream/rangestream.h"

#include "streamtestsupport.h"

using namespace NRQ::Stream;
using namespace NrqStreamTest;

class TestRangeStream : public QObject
{
    Q_OBJECT

private slots:
    void readsOnlyTheWindow();
    void seeksInsideTheWindow_data();
    void seeksInsideTheWindow();
    void sequentialSource();
    void shortSourceEndsTheWindow();
    void rangeContainsByItsFlags();
};

void TestRangeStream::readsOnlyTheWindow()
{
    const QByteArray data = randomData(1000);
    auto source = bufferOver(data, false);
    // The bounds are given in descending order, and the window is still bytes 100 to 199.
    RangeStream range(source, Extensions::Range<qint64>(200, 100));
    QVERIFY(range.open(QIODevice::ReadOnly));
    QCOMPARE(range.size(), 100);
    QCOMPARE(range.read(64), data.mid(100, 64));
    // After 64 of the 100 bytes, 36 are left, so the second read comes back short and stops at
    // source byte 199.
    QCOMPARE(range.read(64), data.mid(164, 36));
    QCOMPARE(range.pos(), 100);
    QVERIFY(range.atEnd());
    QCOMPARE(range.read(64), QByteArray());
}

void TestRangeStream::seeksInsideTheWindow_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("start") << qint64(0) << true;
    QTest::newRow("inside") << qint64(10) << true;
    // The end, one past the last byte at 99, is a valid position.
    QTest::newRow("end") << qint64(100) << true;
    QTest::newRow("past the end") << qint64(101) << false;
    QTest::newRow("before the start") << qint64(-1) << false;
}

void TestRangeStream::seeksInsideTheWindow()
{
    QFETCH(qint64, position);
    QFETCH(bool, accepted);
    const QByteArray data = randomData(1000);
    auto source = bufferOver(data);
    RangeStream range(source, Extensions::Range<qint64>(100, 200));
    QVERIFY(range.open(QIODevice::ReadOnly));
    // Leaves position 0 first, so that a refused seek can be told from one that went back to the
    // start.
    range.read(5);
    QCOMPARE(range.seek(position), accepted);
    if (!accepted) {
        QCOMPARE(range.pos(), 5);
        return;
    }
    QCOMPARE(range.pos(), position);
    // The seek moves the source too: window position 10 is source position 110.
    QCOMPARE(source->pos(), 100 + position);
    // At position 100 the expected length is min(4, 0) = 0, so the read gives nothing although the
    // source has more.
    QCOMPARE(range.read(4), data.mid(100 + position, std::min<qint64>(4, 100 - position)));
    QVERIFY(range.reset());
    QCOMPARE(source->pos(), 100);
}

void TestRangeStream::sequentialSource()
{
    // A window from byte 5 can't be opened over this source, while one from byte 0 needs no move.
    RangeStream later(scripted("0123456789", 100, true), Extensions::Range<qint64>(5, 8));
    QVERIFY(!later.open(QIODevice::ReadOnly));
    QVERIFY(!later.isOpen());

    RangeStream first(scripted("0123456789", 100, true), Extensions::Range<qint64>(0, 4));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), QByteArray("0123"));
    QVERIFY(!first.seek(0));
}

void TestRangeStream::shortSourceEndsTheWindow()
{
    // The window spans 45 bytes but the source has five after its start; running out counts as a
    // normal end.
    RangeStream range(bufferOver("0123456789"), Extensions::Range<qint64>(5, 50));
    QVERIFY(range.open(QIODevice::ReadOnly));
    const ReadResult result = readToEnd(range, 16);
    QVERIFY(!result.failed);
    QCOMPARE(result.data, QByteArray("56789"));
}

void TestRangeStream::rangeContainsByItsFlags()
{
    Extensions::Range<qint64> range(10, 20);
    QVERIFY(range.contains(10) && range.contains(20) && !range.contains(21) && !range.contains(9));
    // Both bounds belong to a fresh range; clearing the flags shuts out 10 and 20 themselves.
    range.includeBegin = false;
    range.includeEnd = false;
    QVERIFY(!range.contains(10) && !range.contains(20) && range.contains(11) && range.contains(19));
}

QTEST_GUILESS_MAIN(TestRangeStream)
#include "tst_rangestream.moc"
