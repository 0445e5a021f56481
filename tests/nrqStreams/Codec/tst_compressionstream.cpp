/*
 * Checks streams that compress or decompress a source while being read, as gzip or as a sequence
 * of LZ4 blocks with small headers. Most tests go through run(), which handles both directions and
 * reports failures in a ReadResult. Separate helpers take LZ4 frames apart and write their length
 * fields, so that tests can inspect real output and build damaged input by hand. External tools
 * confirm the bytes, and the last test covers the variable-length integers on which the frame
 * headers rest.
 */
#include "Codec/Compression/compressorlz4.h"
#include "Codec/compressionstream.h"
#include "Codec/decompressionstream.h"
#include "Exception/exception.h"

#include "streamtestsupport.h"

#include <QProcess>
#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;
using NRQ::Core::Compression::Algorithm;

Q_DECLARE_METATYPE(NRQ::Core::Compression::Algorithm)

namespace {

constexpr int MiB = 1 << 20;

// Sends input through one stream in reads of chunk bytes. A stream that does not open is returned
// as a failed result, so callers have only one flag to test.
ReadResult run(bool compress, const QByteArray& input, Algorithm algorithm, qint64 chunk = 65536)
{
    // One base pointer lets both directions share the code below, and the scoped pointer frees the
    // stream on the early return as well.
    QScopedPointer<QIODevice> stream;
    if (compress)
        stream.reset(new CompressionStream(bufferOver(input, false), algorithm));
    else
        stream.reset(new DecompressionStream(bufferOver(input, false), algorithm));
    if (!stream->open(QIODevice::ReadOnly)) {
        ReadResult failed;
        failed.failed = true;
        failed.error = QStringLiteral("did not open");
        return failed;
    }
    return readToEnd(*stream, chunk);
}

// Drops the failed flag, so a failure shows only in the bytes; tests that need the reason call
// run() instead.
QByteArray compressed(const QByteArray& input, Algorithm algorithm)
{
    return run(true, input, algorithm).data;
}

// Frames of a block-LZ4 stream: (flags, raw length, payload length).
struct Frame
{
    // Bit 0 of flags says the payload is compressed, and bit 1 is the mark set by Lz4Marked. raw
    // is the length after decoding, payload the number of bytes stored in the stream.
    quint64 flags, raw, payload;
};

// Reads one header after another and skips the payloads without decoding them. It expects a whole,
// well-formed stream, as the compressor writes it, because positions are not checked against the
// end.
QList<Frame> framesOf(const QByteArray& data)
{
    QList<Frame> frames;
    int pos = 0;
    // Reads seven bits per byte, lowest group first, and moves pos along through the capture. A
    // set top bit means another byte follows: 80 80 40 gives 0x40 << 14 = 1048576.
    auto varint = [&] {
        quint64 value = 0;
        // Ten bytes are enough for 64 bits: nine carry 63 and the tenth the last one.
        for (int i = 0; i < 10; ++i) {
            const auto byte = static_cast<unsigned char>(data[pos++]);
            value |= quint64(byte & 0x7F) << (7 * i);
            if (!(byte & 0x80))
                break;
        }
        return value;
    };
    while (pos < data.size()) {
        Frame frame{};
        frame.flags = varint();
        frame.raw = varint();
        // A stored block has no payload length in its header, since it equals the raw length.
        // Reading one anyway would swallow payload bytes and throw off all later frames.
        frame.payload = (frame.flags & 1) ? varint() : frame.raw;
        pos += int(frame.payload);
        frames.append(frame);
    }
    return frames;
}

// The inverse of the reader in framesOf(). For 200 the low seven bits are 0x48; as 1 remains, the
// first byte becomes c8 and the second is 01.
QByteArray varintBytes(quint64 value)
{
    QByteArray out;
    // The body runs at least once, so that 0 is written as a single 00 byte and not as nothing.
    do {
        char byte = char(value & 0x7F);
        value >>= 7;
        if (value)
            byte = char(byte | 0x80);
        out.append(byte);
    } while (value);
    return out;
}

} // namespace

class TestCompressionStream : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void gzipHeaderIsFixed();
    void gzipMatchesZlibAndGzipTool();
    void gzipFromPythonDecodes();
    void lz4MatchesReferenceFrames_data();
    void lz4MatchesReferenceFrames();
    void lz4FromPythonDecodes();
    void lz4FramesFollowTheBlocks();
    void lz4MarkedFramesReadByBoth();
    void lz4ShortOutputIsHandedOutFirst();
    void damagedInputFails_data();
    void damagedInputFails();
    void lz4CutBetweenFramesIsNotAnError();
    void refusedAlgorithmFailsAtConstruction_data();
    void refusedAlgorithmFailsAtConstruction();
    void varints_data();
    void varints();
};

void TestCompressionStream::roundTrip_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("chunk");

    const QList<QPair<const char*, Algorithm>> algorithms = {
        {"gzip", NRQ::Core::Compression::Gzip},
        {"lz4", NRQ::Core::Compression::Lz4},
        {"lz4-marked", NRQ::Core::Compression::Lz4Marked}};
    // The sizes surround 4096 and the LZ4 block size of 1 MiB, and the last one needs several
    // blocks plus a short one of 3 bytes.
    const QList<int> sizes = {0, 1, 4095, 4096, 4097, MiB - 1, MiB, MiB + 1, 5 * MiB + 3};
    for (const auto& algorithm : algorithms) {
        for (int size : sizes) {
            // Random bytes do not shrink and lead to stored LZ4 blocks, while the other kind leads
            // to compressed ones, so both frame forms are covered.
            for (bool random : {true, false}) {
                const QByteArray data = random ? randomData(size, size) : compressibleData(size, size);
                // Requests of 1 and 7 bytes are limited to small inputs, where they do not cost
                // millions of reads.
                const QList<qint64> chunks = size <= 5000 ? QList<qint64>{1, 7, 4093} : QList<qint64>{4093, MiB + 5};
                for (qint64 chunk : chunks)
                    QTest::addRow("%s %d %s read %lld", algorithm.first, size, random ? "random" : "text", chunk)
                        << algorithm.second << data << chunk;
            }
        }
    }
}

void TestCompressionStream::roundTrip()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(QByteArray, data);
    QFETCH(qint64, chunk);
    const ReadResult packed = run(true, data, algorithm, chunk);
    QVERIFY2(!packed.failed, qPrintable(packed.error));
    const ReadResult unpacked = run(false, packed.data, algorithm, chunk);
    QVERIFY2(!unpacked.failed, qPrintable(unpacked.error));
    QVERIFY(unpacked.data == data);
}

void TestCompressionStream::gzipHeaderIsFixed()
{
    const QByteArray packed = compressed("hello", NRQ::Core::Compression::Gzip);
    // The header holds no time stamp or file name, so equal input gives equal bytes; the
    // comparison with the reference below depends on that.
    QCOMPARE(packed.left(10), QByteArray::fromHex("1f8b08000000000000ff"));
    // Trailer: CRC-32 and length, little-endian.
    QCOMPARE(packed.right(4), QByteArray::fromHex("05000000"));
    QCOMPARE(packed.mid(packed.size() - 8, 4), QByteArray::fromHex("86a61036"));
}

void TestCompressionStream::gzipMatchesZlibAndGzipTool()
{
    NRQ_REQUIRE_REFERENCE(reference);
    for (const QByteArray& data : {QByteArray(), compressibleData(3 * MiB + 17), randomData(MiB + 1)}) {
        const QByteArray packed = compressed(data, NRQ::Core::Compression::Gzip);
        QByteArray expected;
        QVERIFY(reference.run(QStringLiteral("gzip-compress"), data, {}, &expected));
        // Equal bytes are a stricter demand than a successful round trip: a different compression
        // level or block size can fail here although the data would still decode.
        QVERIFY2(packed == expected, "differs from zlib's gzip member");

        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
        QVERIFY(gzip.waitForStarted());
        gzip.write(packed);
        // gzip finishes only when its standard input ends.
        gzip.closeWriteChannel();
        QVERIFY(gzip.waitForFinished(60000));
        QCOMPARE(gzip.exitCode(), 0);
        QVERIFY(gzip.readAllStandardOutput() == data);
    }
}

void TestCompressionStream::gzipFromPythonDecodes()
{
    NRQ_REQUIRE_REFERENCE(reference);
    const QByteArray data = compressibleData(2 * MiB + 3);
    QByteArray packed;
    QVERIFY(reference.run(QStringLiteral("gzip-compress"), data, {}, &packed));
    // The input comes from another writer, so the decoder cannot lean on habits of this
    // compressor.
    const ReadResult result = run(false, packed, NRQ::Core::Compression::Gzip);
    QVERIFY2(!result.failed, qPrintable(result.error));
    QVERIFY(result.data == data);
}

void TestCompressionStream::lz4MatchesReferenceFrames_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("marked");
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte") << QByteArray("x") << false;
    // Splits into three full blocks and one of 5 bytes, so the reference must agree on where
    // blocks end as well as on their content.
    QTest::newRow("text 3 MiB + 5") << compressibleData(3 * MiB + 5) << false;
    QTest::newRow("random 2 MiB + 1") << randomData(2 * MiB + 1) << false;
    QTest::newRow("text marked") << compressibleData(MiB + 100) << true;
}

void TestCompressionStream::lz4MatchesReferenceFrames()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, marked);
    NRQ_REQUIRE_REFERENCE(reference);
    const Algorithm algorithm = marked ? NRQ::Core::Compression::Lz4Marked : NRQ::Core::Compression::Lz4;
    const QByteArray packed = compressed(data, algorithm);
    QByteArray expected;
    QVERIFY(reference.run(QStringLiteral("lz4-encode"), data, marked ? QStringList{QStringLiteral("marked")}
                                                                    : QStringList{}, &expected));
    QVERIFY2(packed == expected, "differs from frames rebuilt from lz4.block");
    QByteArray decoded;
    // The decoder is not told whether the frames are marked; the flags have to be enough.
    QVERIFY(reference.run(QStringLiteral("lz4-decode"), packed, {}, &decoded));
    QVERIFY(decoded == data);
}

void TestCompressionStream::lz4FromPythonDecodes()
{
    NRQ_REQUIRE_REFERENCE(reference);
    // The first two blocks consist of compressible data, while the third is 999 such bytes
    // followed by 70000 random ones.
    const QByteArray data = compressibleData(2 * MiB + 999) + randomData(70000);
    QByteArray packed;
    QVERIFY(reference.run(QStringLiteral("lz4-encode"), data, {QStringLiteral("marked")}, &packed));
    // Marked frames are read with plain Lz4 on purpose, as the reader must accept both.
    const ReadResult result = run(false, packed, NRQ::Core::Compression::Lz4);
    QVERIFY2(!result.failed, qPrintable(result.error));
    QVERIFY(result.data == data);
}

void TestCompressionStream::lz4FramesFollowTheBlocks()
{
    // Two full blocks and nothing more, even when read in small requests.
    const QList<Frame> text = framesOf(run(true, compressibleData(2 * MiB), NRQ::Core::Compression::Lz4, 1000).data);
    // Small requests must not cut blocks short, and an input that ends exactly on a block border
    // must not be followed by an empty frame.
    QCOMPARE(text.size(), 2);
    for (const Frame& frame : text) {
        QCOMPARE(frame.raw, quint64(MiB));
        QCOMPARE(frame.flags, quint64(1));
        QVERIFY(frame.payload < frame.raw);
    }
    // Incompressible blocks are stored as they are.
    const QByteArray random = randomData(MiB + 10);
    const QByteArray stored = compressed(random, NRQ::Core::Compression::Lz4);
    const QList<Frame> frames = framesOf(stored);
    QCOMPARE(frames.size(), 2);
    // Flags of 0 mean stored, so this header has no payload length.
    QCOMPARE(frames[0].flags, quint64(0));
    QCOMPARE(frames[1].raw, quint64(10));
    // The stored payload starts at offset 4, after one flag byte and the three bytes that encode 1
    // MiB.
    QCOMPARE(stored.mid(1 + varintBytes(MiB).size(), MiB), random.left(MiB));
    // No input means no frame at all, so an empty stream is valid LZ4 data here, unlike with gzip.
    QCOMPARE(compressed(QByteArray(), NRQ::Core::Compression::Lz4), QByteArray());
}

void TestCompressionStream::lz4MarkedFramesReadByBoth()
{
    const QByteArray data = compressibleData(100000);
    const QByteArray plain = compressed(data, NRQ::Core::Compression::Lz4);
    const QByteArray marked = compressed(data, NRQ::Core::Compression::Lz4Marked);
    QCOMPARE(plain.size(), marked.size());
    // The mark is bit 1, so flags of 1 become 3. The data fits into one block, so there is only
    // one flag byte and the rest must be identical; with more frames the next line would not hold.
    QCOMPARE(char(marked[0]), char(plain[0] | 2));
    QCOMPARE(marked.mid(1), plain.mid(1));
    for (Algorithm reader : {NRQ::Core::Compression::Lz4, NRQ::Core::Compression::Lz4Marked}) {
        QVERIFY(run(false, plain, reader).data == data);
        QVERIFY(run(false, marked, reader).data == data);
    }
}

void TestCompressionStream::lz4ShortOutputIsHandedOutFirst()
{
    const QByteArray packed = compressed("0123456789abc", NRQ::Core::Compression::Lz4);
    DecompressionStream stream(bufferOver(packed, false), NRQ::Core::Compression::Lz4);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    char buffer[10];
    QCOMPARE(stream.read(buffer, 10), 10);
    // Only 3 of the 13 bytes are left, and they are returned as a short read without an error. The
    // end shows in the following read, which gives 0.
    QCOMPARE(stream.read(buffer, 10), 3);
    QCOMPARE(QByteArray(buffer, 3), QByteArray("abc"));
    QCOMPARE(stream.read(buffer, 10), 0);
    QVERIFY(stream.atEnd());
}

void TestCompressionStream::damagedInputFails_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<QByteArray>("input");
    // A part of the expected message, compared without regard to case.
    QTest::addColumn<QString>("error");

    const QByteArray text = compressibleData(300000);
    const QByteArray gzip = compressed(text, NRQ::Core::Compression::Gzip);
    // Takes the array by value, so the intact original stays available for the other rows.
    auto flipped = [](QByteArray data, int at) {
        data[at] = char(data[at] ^ 0x20);
        return data;
    };
    const Algorithm Gzip = NRQ::Core::Compression::Gzip;
    QTest::newRow("gzip cut by one byte") << Gzip << gzip.left(gzip.size() - 1) << QString("gzip");
    QTest::newRow("gzip cut in the middle") << Gzip << gzip.left(gzip.size() / 2) << QString("gzip");
    QTest::newRow("gzip cut after the header") << Gzip << gzip.left(10) << QString("gzip");
    QTest::newRow("gzip body byte flipped") << Gzip << flipped(gzip, gzip.size() / 3) << QString("gzip");
    // The checksum fills bytes size - 8 to size - 5, so size - 6 hits it and leaves the compressed
    // body and the length intact.
    QTest::newRow("gzip checksum flipped") << Gzip << flipped(gzip, gzip.size() - 6) << QString("checksum");
    QTest::newRow("gzip empty") << Gzip << QByteArray() << QString("gzip");
    // Bytes after the end of the gzip data are an error and are not silently dropped.
    QTest::newRow("gzip trailing garbage") << Gzip << gzip + QByteArray("garbage") << QString("gzip");
    QTest::newRow("not gzip") << Gzip << text.left(1000) << QString("gzip");

    const Algorithm Lz4 = NRQ::Core::Compression::Lz4;
    const QByteArray lz4 = compressed(compressibleData(MiB + 500), Lz4);
    const QList<Frame> frames = framesOf(lz4);
    // Length of the first frame: one flag byte, which is what 3 - 2 leaves, the two length fields
    // and the payload.
    const int firstFrame = int(3 + varintBytes(frames[0].raw).size() + varintBytes(frames[0].payload).size()
                               - 2 + frames[0].payload);
    QTest::newRow("lz4 cut inside a payload") << Lz4 << lz4.left(lz4.size() - 5)
                                              << QString("Error in decompressed block data");
    // The cut keeps the first frame and the flag byte of the second, so a header has begun but its
    // lengths are missing.
    QTest::newRow("lz4 cut after the flags") << Lz4 << lz4.left(firstFrame + 1)
                                             << QString("Error in decompressed block data");
    // Keeps the flag byte and the first of the three bytes that encode 1 MiB. That byte announces
    // a further one, so the failure arises inside the integer and carries a different message.
    QTest::newRow("lz4 cut inside a varint") << Lz4 << lz4.left(2)
                                             << QString("DecompressionStream: (de)compressor return stream error");
    QTest::newRow("lz4 raw length 0") << Lz4 << QByteArray::fromHex("0000") << QString("out of range");
    // The payload really has the stated length, leaving the limit of 1 MiB as the only rule
    // broken. The explicit length 1 is needed because a literal starting with a zero byte would
    // otherwise give an empty array.
    QTest::newRow("lz4 raw length over 1 MiB")
        << Lz4 << QByteArray("\x00", 1) + varintBytes(MiB + 1) + QByteArray(MiB + 1, 'x') << QString("out of range");
    // As a signed number 2^63 is negative and would slip under an upper limit, so the range has to
    // be tested on the unsigned value.
    QTest::newRow("lz4 raw length of 2^63")
        << Lz4 << QByteArray("\x01", 1) + varintBytes(quint64(1) << 63) + varintBytes(5) + "abcde"
        << QString("out of range");
    // LZ4 needs at most 100 + 100 / 255 + 16 = 116 bytes for 100 raw ones, so a payload of 200
    // cannot be genuine and is refused by its length alone.
    QTest::newRow("lz4 payload over the bound")
        << Lz4 << QByteArray("\x01", 1) + varintBytes(100) + varintBytes(200) + QByteArray(200, 'x')
        << QString("out of range");
    QTest::newRow("lz4 payload shorter than it claims")
        << Lz4 << QByteArray("\x00", 1) + varintBytes(100) + QByteArray(60, 'x')
        << QString("Error in decompressed block data");
    // A valid block that decodes to fewer bytes than its frame states.
    QByteArray shortFrame = compressed(compressibleData(1000), Lz4);
    const QList<Frame> one = framesOf(shortFrame);
    // Puts a new header claiming 2000 raw bytes before the unchanged payload, which decodes to
    // 1000. The payload is the tail of the frame, so right() cuts it out exactly.
    shortFrame = QByteArray("\x01", 1) + varintBytes(2000) + varintBytes(one[0].payload)
        + shortFrame.right(int(one[0].payload));
    QTest::newRow("lz4 frame decodes short") << Lz4 << shortFrame << QString("Error in decompressed block data");
    QTest::newRow("lz4 garbage payload")
        << Lz4 << QByteArray("\x01", 1) + varintBytes(1000) + varintBytes(10) + QByteArray(10, '\xff')
        << QString("Error in decompressed block data");
}

void TestCompressionStream::damagedInputFails()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    auto source = bufferOver(input, false);
    DecompressionStream stream(source, algorithm);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    const ReadResult result = readToEnd(stream, 4096);
    QVERIFY2(result.failed, "damaged data read as if whole");
    QVERIFY2(result.error.contains(error, Qt::CaseInsensitive), qPrintable(result.error));
    // A failed read closes the stream and its source, unlike a refused constructor, which leaves
    // the source open.
    QVERIFY(!stream.isOpen());
    QVERIFY(!source->isOpen());
}

void TestCompressionStream::lz4CutBetweenFramesIsNotAnError()
{
    // The framing has no end mark: whole frames are whole data.
    const QByteArray data = randomData(MiB + 10);
    const QByteArray packed = compressed(data, NRQ::Core::Compression::Lz4);
    // The random block is stored, so its frame is 1 + 3 + 1048576 = 1048580 bytes long.
    const int first = 1 + varintBytes(MiB).size() + MiB;
    const ReadResult result = run(false, packed.left(first), NRQ::Core::Compression::Lz4);
    // A caller cannot learn from this stream that later frames are gone; if that matters, the
    // expected length has to be known from elsewhere.
    QVERIFY(!result.failed);
    QVERIFY(result.data == data.left(MiB));
}

void TestCompressionStream::refusedAlgorithmFailsAtConstruction_data()
{
    QTest::addColumn<int>("algorithm");
    // Plain integers, because these values are not supported algorithms; they are cast only when
    // handed to the constructors.
    QTest::newRow("0") << 0;
    QTest::newRow("2") << 2;
    QTest::newRow("5") << 5;
}

void TestCompressionStream::refusedAlgorithmFailsAtConstruction()
{
    QFETCH(int, algorithm);
    auto source = bufferOver("data");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Unsupported compression algorithm")));
    QVERIFY_EXCEPTION_THROWN(CompressionStream(source, Algorithm(algorithm)), NRQ::Exception::InvalidData);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Unsupported compression algorithm")));
    QVERIFY_EXCEPTION_THROWN(DecompressionStream(source, Algorithm(algorithm)), NRQ::Exception::InvalidData);
    // The caller's source is left as it was.
    QVERIFY(source->isOpen());
}

void TestCompressionStream::varints_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << quint64(0) << QByteArray::fromHex("00");
    // 127 is the largest value that fits in one byte and 128 the first to need two. The maximum
    // takes ten, nine of ff and a final 01 for bit 63.
    QTest::newRow("127") << quint64(127) << QByteArray::fromHex("7f");
    QTest::newRow("128") << quint64(128) << QByteArray::fromHex("8001");
    QTest::newRow("1 MiB") << quint64(MiB) << QByteArray::fromHex("808040");
    QTest::newRow("max") << ~quint64(0) << QByteArray::fromHex("ffffffffffffffffff01");
}

void TestCompressionStream::varints()
{
    QFETCH(quint64, value);
    QFETCH(QByteArray, bytes);
    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        Compression::CompressorLz4::writeInt(out, value);
    }
    QCOMPARE(written, bytes);
    QDataStream in(bytes);
    // Starts at 1 so that the row for 0 passes only if the value is really written.
    quint64 read = 1;
    QVERIFY(Compression::CompressorLz4::tryReadInt(in, read));
    QCOMPARE(read, value);
    // The braces matter: with parentheses the line would declare a function instead of a stream.
    QDataStream empty(QByteArray{});
    // No bytes at all is reported as false, whereas a number that breaks off throws below. This
    // difference lets a reader tell the regular end between frames from a truncated header.
    QVERIFY(!Compression::CompressorLz4::tryReadInt(empty, read));
    // Single-byte values are left out, since cutting them leaves an empty array, which is the case
    // just tested.
    if (bytes.size() > 1) {
        QDataStream cut(bytes.left(bytes.size() - 1));
        QVERIFY_EXCEPTION_THROWN(Compression::CompressorLz4::tryReadInt(cut, read), std::exception);
    }
}

QTEST_GUILESS_MAIN(TestCompressionStream)
#include "tst_compressionstream.moc"
