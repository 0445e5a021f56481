/*
 * Tests JoinStream, which presents a list of devices as one sequential, read-only stream. Opening
 * it also opens the devices that are still closed, and reads then run across the joints in list
 * order. The tests cover plain reading, the closing of used-up devices, resetting, and devices
 * that are empty, null, paused, stalled or failing. Buffers come from bufferOver, misbehaving
 * devices from scripted, and readToEnd collects data and errors in a ReadResult.
 */
#include "Stream/erroroperation.h"
#include "Stream/joinstream.h"
#include "Stream/unsupportedoperation.h"

#include "streamtestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;

class TestJoinStream : public QObject
{
    Q_OBJECT

private slots:
    void readsDevicesInOrder();
    void autoRemoveClosesUsedUpDevices();
    void emptyList();
    void refusesModesWithWriting();
    void leavesAnOpenDeviceWhereItStands();
    void refusesAWriteOnlyDevice();
    void sizeCountsEveryDevice();
    void resetStartsAgain();
    void failingDeviceThrowsWithItsText();
    void stalledDeviceFailsInsteadOfSpinning();
    void toleratesPausesAndSmallPieces();
    void peekedBytesStayReadable();
    void bigJoinAtOddReadSizes_data();
    void bigJoinAtOddReadSizes();
};

namespace {

// The devices are closed by default, so the tests also show that the join opens them.
QList<QSharedPointer<QIODevice>> devices(const QList<QByteArray>& parts, bool open = false)
{
    QList<QSharedPointer<QIODevice>> list;
    for (const QByteArray& part : parts)
        list.append(bufferOver(part, open));
    return list;
}

} // namespace

void TestJoinStream::readsDevicesInOrder()
{
    JoinStream join(devices({"AAAAA", "", "BBBBBBB"}));
    QVERIFY(join.open(QIODevice::ReadOnly));
    QVERIFY(join.isSequential());
    char buffer[8];
    // One read fills the buffer across joints: 5 bytes of A, none from the empty device and 3 of
    // B. An empty device in the middle must not look like the end.
    QCOMPARE(join.read(buffer, 8), 8);
    QCOMPARE(QByteArray(buffer, 8), QByteArray("AAAAABBB"));
    QCOMPARE(join.pos(), 8);
    QCOMPARE(join.read(buffer, 8), 4);
    QCOMPARE(QByteArray(buffer, 4), QByteArray("BBBB"));
    QVERIFY(join.atEnd());
    QCOMPARE(join.read(buffer, 8), 0);
    QVERIFY(!join.seek(0));
}

void TestJoinStream::autoRemoveClosesUsedUpDevices()
{
    const auto list = devices({"AAAAA", "", "BBBBBBB"});
    JoinStream join(list);
    join.setAutoRemove(true);
    QVERIFY(join.autoRemove());
    QVERIFY(join.open(QIODevice::ReadOnly));
    char buffer[8];
    QCOMPARE(join.read(buffer, 8), 8);
    // A device that gave bytes to a read stays open after it and is closed by the next one. The
    // empty device was only passed over, so it is closed already.
    QVERIFY(list[0]->isOpen());
    QVERIFY(!list[1]->isOpen());
    QCOMPARE(join.read(buffer, 8), 4);
    QVERIFY(!list[0]->isOpen());
    QVERIFY(list[2]->isOpen());
    // The last device gave its final 4 bytes to the previous read, so it takes this read, which
    // returns 0, to close it.
    QCOMPARE(join.read(buffer, 8), 0);
    QVERIFY(!list[2]->isOpen());
    QVERIFY(join.atEnd());
    // Starting again would need the devices that have been closed, so reset is refused.
    QVERIFY(!join.reset());
}

void TestJoinStream::emptyList()
{
    JoinStream join;
    QVERIFY(join.open(QIODevice::ReadOnly));
    QVERIFY(join.atEnd());
    QCOMPARE(join.size(), 0);
    char byte;
    QCOMPARE(join.read(&byte, 1), 0);
}

void TestJoinStream::refusesModesWithWriting()
{
    JoinStream join(devices({"a"}));
    // The expected text contains parentheses and other pattern characters, so it is escaped to
    // match literally.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(QStringLiteral(
                             "virtual bool NRQ::Stream::JoinStream::open(QIODevice::OpenMode) stream don't "
                             "support this operation"))));
    QVERIFY_EXCEPTION_THROWN(join.open(QIODevice::ReadWrite), Exception::UnsupportedOperation);
    // The mode is refused before anything is opened, so the join stays closed after the exception.
    QVERIFY(!join.isOpen());
}

// A device that is open already is read from its current position, here 6, while a closed one
// starts at its first byte. Rewinding would bring back 012345.
void TestJoinStream::leavesAnOpenDeviceWhereItStands()
{
    auto first = bufferOver("0123456789");
    first->seek(6);
    JoinStream join({first, bufferOver("xy", false)});
    QVERIFY(join.open(QIODevice::ReadOnly));
    QCOMPARE(join.readAll(), QByteArray("6789xy"));
}

void TestJoinStream::refusesAWriteOnlyDevice()
{
    auto writeOnly = QSharedPointer<QBuffer>::create();
    writeOnly->open(QIODevice::WriteOnly);
    JoinStream join({bufferOver("a", false), writeOnly});
    // An unsuitable device makes open return false, whereas an unsupported mode throws. The first
    // device is fine, so one bad entry is enough.
    QVERIFY(!join.open(QIODevice::ReadOnly));
    QVERIFY(!join.isOpen());
}

void TestJoinStream::sizeCountsEveryDevice()
{
    JoinStream join(devices({"abc", "", "defg"}));
    QVERIFY(join.open(QIODevice::ReadOnly));
    QCOMPARE(join.size(), 7);
    join.read(5);
    // The size is the total of the devices, 3 + 0 + 4, and not what is left after reading 5 bytes.
    QCOMPARE(join.size(), 7);
}

void TestJoinStream::resetStartsAgain()
{
    JoinStream join(devices({"abc", "def"}));
    QVERIFY(join.open(QIODevice::ReadOnly));
    QCOMPARE(join.readAll(), QByteArray("abcdef"));
    QVERIFY(join.reset());
    QCOMPARE(join.pos(), 0);
    QCOMPARE(join.readAll(), QByteArray("abcdef"));

    // A null entry is skipped when opening and reading, but it makes reset fail.
    JoinStream withNull({bufferOver("abc", false), QSharedPointer<QIODevice>()});
    QVERIFY(withNull.open(QIODevice::ReadOnly));
    QCOMPARE(withNull.readAll(), QByteArray("abc"));
    QVERIFY(!withNull.reset());
}

// A read error in a device becomes an exception that carries the device's own text, even though
// the same read could already have returned the bytes of head. The text stays available in
// errorString.
void TestJoinStream::failingDeviceThrowsWithItsText()
{
    auto failing = scripted(randomData(100), 16);
    failing->failAfter = 50;
    JoinStream join({bufferOver("head", false), failing});
    QVERIFY(join.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("JoinStream: read stream return error!")));
    QByteArray buffer(200, '\0');
    try {
        join.read(buffer.data(), buffer.size());
        QFAIL("no exception");
    } catch (const Exception::ErrorOperation& error) {
        QCOMPARE(error.message(), QStringLiteral("scripted read failure"));
    }
    QCOMPARE(join.errorString(), QStringLiteral("scripted read failure"));
}

// A device that gives nothing and is not at its end could keep a reading loop busy forever. The
// join has to give up and report an error, which must not be taken for a normal end of data.
void TestJoinStream::stalledDeviceFailsInsteadOfSpinning()
{
    auto stalled = scripted("abc");
    stalled->stallForever = true;
    JoinStream join({stalled});
    QVERIFY(join.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("JoinStream: read stream return error!")));
    const ReadResult result = readToEnd(join, 16);
    QVERIFY(result.failed);
    QCOMPARE(result.data, QByteArray());
    QVERIFY2(result.error.contains(QStringLiteral("no data before its end")), qPrintable(result.error));
}

void TestJoinStream::toleratesPausesAndSmallPieces()
{
    const QByteArray a = randomData(777, 1);
    const QByteArray b = randomData(1234, 2);
    auto first = scripted(a, 10, true);
    // A few empty reads are only a pause. Together with the stalled device above, this fixes both
    // sides of the rule: wait for a while, but not without limit.
    first->zeroReads = 2;
    JoinStream join({first, scripted(b, 333)});
    QVERIFY(join.open(QIODevice::ReadOnly));
    const ReadResult result = readToEnd(join, 500);
    QVERIFY2(!result.failed, qPrintable(result.error));
    QCOMPARE(result.data, a + b);
}

void TestJoinStream::peekedBytesStayReadable()
{
    JoinStream join(devices({"ab", "c"}));
    QVERIFY(join.open(QIODevice::ReadOnly));
    // Peeking drains both devices into the read buffer of QIODevice, so pos and atEnd must go by
    // what the caller has read and not by the state of the devices. CheckVersion relies on this
    // when it probes a join.
    QCOMPARE(join.peek(10), QByteArray("abc"));
    QCOMPARE(join.pos(), 0);
    QVERIFY(!join.atEnd());
    QCOMPARE(join.read(2), QByteArray("ab"));
    QCOMPARE(join.pos(), 2);
    QCOMPARE(join.readAll(), QByteArray("c"));
    QVERIFY(join.atEnd());
}

void TestJoinStream::bigJoinAtOddReadSizes_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("1") << 1;
    QTest::newRow("4093") << 4093;
    // Three such reads cover 3 MiB + 3 bytes, so the third one crosses the joint and takes its
    // last 3 bytes from the second device.
    QTest::newRow("1 MiB + 1") << (1 << 20) + 1;
}

void TestJoinStream::bigJoinAtOddReadSizes()
{
    QFETCH(int, chunk);
    // Reading byte by byte uses only 8001 bytes to stay quick; the larger chunks run over 4 MiB -
    // 1 bytes, which neither of them divides evenly.
    const QByteArray a = randomData(chunk == 1 ? 5000 : 3 << 20, 3);
    const QByteArray b = randomData(chunk == 1 ? 3001 : (1 << 20) - 1, 4);
    JoinStream join(devices({a, QByteArray(), b}));
    QVERIFY(join.open(QIODevice::ReadOnly));
    const ReadResult result = readToEnd(join, chunk);
    QVERIFY(!result.failed);
    QVERIFY(result.data == a + b);
}

// Provides a main with QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestJoinStream)
#include "tst_joinstream.moc"
