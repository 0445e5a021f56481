/*
 * Checks a pair of read-through streams for HMAC-SHA256. InStream passes its source on and appends
 * the 32-byte HMAC; OutStream passes on everything but the last 32 bytes and compares those with
 * its own result. Bytes given to addData() are hashed ahead of the data but do not appear in the
 * output. The helpers keep to one order: addData(), open(), read to the end and, for OutStream,
 * validate().
 */
#include "Codec/Hmacing/instream.h"
#include "Codec/Hmacing/outstream.h"

#include "streamtestsupport.h"

using namespace NRQ::Stream;
using namespace NrqStreamTest;

namespace {

const QByteArray Key = QByteArray::fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
const QByteArray Prefix = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");

// Returns data followed by its HMAC, read in requests of chunk bytes. A stream that does not open
// gives a marker text, which cannot be mistaken for an empty result.
QByteArray appended(const QByteArray& data, const QByteArray& key, const QByteArray& prefix, qint64 chunk)
{
    Hmacing::InStream stream(bufferOver(data, false), key);
    stream.addData(prefix);
    if (!stream.open(QIODevice::ReadOnly))
        return QByteArray("<not open>");
    return readToEnd(stream, chunk).data;
}

struct Checked
{
    QByteArray data;
    // Stays false when the stream does not open, so such a case counts as invalid.
    bool valid = false;
};

Checked checked(const QByteArray& data, const QByteArray& key, const QByteArray& prefix, qint64 chunk)
{
    Hmacing::OutStream stream(bufferOver(data, false), key);
    stream.addData(prefix);
    Checked result;
    if (!stream.open(QIODevice::ReadOnly))
        return result;
    result.data = readToEnd(stream, chunk).data;
    // Asked only after the whole stream has been read, because which 32 bytes are the HMAC is
    // known only once the source has ended.
    result.valid = stream.validate();
    return result;
}

} // namespace

class TestHmacStreams : public QObject
{
    Q_OBJECT

private slots:
    void emptySourceGivesTheHmacOfThePrefix();
    void appendsTheHmacWhateverTheReadSizes_data();
    void appendsTheHmacWhateverTheReadSizes();
    void agreesWithPythonHmac();
    void checksWhatItPassesOn_data();
    void checksWhatItPassesOn();
    void damageIsFound_data();
    void damageIsFound();
    void exactlyTheHmacGivesNoData();
    void shorterThanAnHmacIsInvalid();
    void failingSourceFailsTheRead();
};

void TestHmacStreams::emptySourceGivesTheHmacOfThePrefix()
{
    const QByteArray out = appended(QByteArray(), Key, Prefix, 64);
    QCOMPARE(out, QMessageAuthenticationCode::hash(Prefix, Key, QCryptographicHash::Sha256));
    // RFC 4231 test case 2, with no prefix.
    QCOMPARE(appended("what do ya want for nothing?", "Jefe", QByteArray(), 1000).right(32),
             QByteArray::fromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

void TestHmacStreams::appendsTheHmacWhateverTheReadSizes_data()
{
    QTest::addColumn<qint64>("chunk");
    // The output is 132 bytes. With requests of 7, the fifteenth covers bytes 98 to 104 and so
    // spans the border between data and HMAC at 100; a request of 1000 asks for more than there
    // is.
    QTest::newRow("7") << qint64(7);
    QTest::newRow("1") << qint64(1);
    QTest::newRow("1000") << qint64(1000);
}

void TestHmacStreams::appendsTheHmacWhateverTheReadSizes()
{
    QFETCH(qint64, chunk);
    const QByteArray data = randomData(100);
    const QByteArray out = appended(data, Key, Prefix, chunk);
    QCOMPARE(out.size(), 132);
    QCOMPARE(out.left(100), data);
    QCOMPARE(out.right(32), QMessageAuthenticationCode::hash(Prefix + data, Key, QCryptographicHash::Sha256));
}

void TestHmacStreams::agreesWithPythonHmac()
{
    NRQ_REQUIRE_REFERENCE(reference);
    const QByteArray data = randomData(3 * (1 << 20) + 5);
    QByteArray expected;
    // The prefix is simply the start of the hashed message, so the reference gets it joined to the
    // data.
    QVERIFY(reference.run(QStringLiteral("hmac"), Prefix + data, {hex(Key)}, &expected));
    QCOMPARE(appended(data, Key, Prefix, 4093).right(32), expected);
}

void TestHmacStreams::checksWhatItPassesOn_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("chunk");
    QTest::newRow("0 bytes") << 0 << qint64(16);
    QTest::newRow("1 byte, reads of 1") << 1 << qint64(1);
    QTest::newRow("1000 bytes, reads of 1") << 1000 << qint64(1);
    QTest::newRow("1000 bytes, reads of 33") << 1000 << qint64(33);
    // The parentheses keep 2 << 20 a shift; without them 2 and 23 would be streamed as two
    // separate columns.
    QTest::newRow("2 MiB + 3, reads of 4093") << (2 << 20) + 3 << qint64(4093);
}

void TestHmacStreams::checksWhatItPassesOn()
{
    QFETCH(int, size);
    QFETCH(qint64, chunk);
    const QByteArray data = randomData(size);
    const Checked result = checked(appended(data, Key, Prefix, 65536), Key, Prefix, chunk);
    QVERIFY(result.data == data);
    QVERIFY(result.valid);
}

void TestHmacStreams::damageIsFound_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("first data byte") << 0 << Key << Prefix;
    QTest::newRow("last data byte") << 99 << Key << Prefix;
    // Of the 132 sealed bytes, 0 to 99 are data and 100 to 131 the HMAC. Rows with -1 leave the
    // bytes alone and change the key or prefix instead.
    QTest::newRow("HMAC byte") << 120 << Key << Prefix;
    QTest::newRow("other key") << -1 << QByteArray("other") << Prefix;
    QTest::newRow("other prefix") << -1 << Key << QByteArray("other");
}

void TestHmacStreams::damageIsFound()
{
    QFETCH(int, flipAt);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, prefix);
    QByteArray sealed = appended(randomData(100), Key, Prefix, 4096);
    if (flipAt >= 0)
        sealed[flipAt] = char(sealed[flipAt] ^ 0x01);
    const Checked result = checked(sealed, key, prefix, 17);
    // All 100 bytes are handed out even though the check fails. A reader must therefore hold back
    // from acting on them until validate() has returned true.
    QCOMPARE(result.data.size(), 100);
    QVERIFY(!result.valid);
}

void TestHmacStreams::exactlyTheHmacGivesNoData()
{
    const QByteArray mac = QMessageAuthenticationCode::hash(Prefix, Key, QCryptographicHash::Sha256);
    const Checked result = checked(mac, Key, Prefix, 64);
    QCOMPARE(result.data, QByteArray());
    QVERIFY(result.valid);
}

void TestHmacStreams::shorterThanAnHmacIsInvalid()
{
    // One byte less than an HMAC: nothing may be passed on as data, and the check must fail rather
    // than compare a part.
    const Checked result = checked(QByteArray(31, 'x'), Key, Prefix, 64);
    QCOMPARE(result.data, QByteArray());
    QVERIFY(!result.valid);
}

void TestHmacStreams::failingSourceFailsTheRead()
{
    auto source = scripted(randomData(500), 50);
    source->failAfter = 100;
    Hmacing::InStream in(source, Key);
    QVERIFY(in.open(QIODevice::ReadOnly));
    // The error must reach the reader. Taken for an ordinary end, it would make InStream append a
    // matching HMAC to truncated data.
    QVERIFY(readToEnd(in, 64).failed);

    auto second = scripted(randomData(500), 50);
    second->failAfter = 100;
    Hmacing::OutStream out(second, Key);
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Here an error taken for the end would turn the last 32 bytes received into the supposed
    // HMAC.
    QVERIFY(readToEnd(out, 64).failed);
}

QTEST_GUILESS_MAIN(TestHmacStreams)
#include "tst_hmacstreams.moc"
