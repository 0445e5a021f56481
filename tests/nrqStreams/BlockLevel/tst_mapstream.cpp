#include "BlockLevel/mapstream.h"
#include "BlockLevel/mapstreamdata.h"
#include "BlockLevel/mapstreamheader.h"
#include "Exception/exception.h"

#include "blockleveltestsupport.h"

#include <QDataStream>
#include <QRegularExpression>

using namespace NRQ::Stream::BlockLevel;
using namespace NrqStreamTest;
namespace Enc = NRQ::Core::Encryption;
using Header = MapStream::Header;
using Data = MapStream::Data;

namespace {

QByteArray bytesOf(const Header& header)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << header;
    return bytes;
}

Header headerOf(const QByteArray& bytes)
{
    Header header;
    QDataStream in(bytes);
    in >> header;
    return header;
}

QString refusal(const QByteArray& bytes)
{
    try {
        headerOf(bytes);
    } catch (const NRQ::Exception::InvalidData& error) {
        return error.message();
    }
    return QString();
}

Data record(quint32 revision, quint64 offset, quint32 length, bool used = true)
{
    Data data;
    data.setRevision(revision);
    data.setOffset(offset);
    data.setLength(length);
    data.setUsed(used);
    data.setHash(QByteArray(16, char(revision)));
    return data;
}

// A map holding the records, written through a MapStream.
QByteArray mapWith(const QList<Data>& records, quint64 length, quint32 blockSize = 10)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    MapStream map(buffer, 7);
    map.setBlockSize(blockSize);
    if (!map.open(QIODevice::WriteOnly))
        return QByteArray();
    for (const Data& data : records) {
        map.writeRecord(data);
        map.header()->incrementBlock();
    }
    map.header()->addLengthByte(length);
    map.close();
    return buffer->data();
}

} // namespace

class TestMapStream : public QObject
{
    Q_OBJECT

private slots:
    void newHeaderLayout();
    void keyPaddingArea();
    void keyPaddingWithoutEncryption();
    void olderVersions_data();
    void olderVersions();
    void blockSizeZeroMeansDefault();
    void blockCounts();
    void codesKeepOnlyWhatTheMapRecords();
    void refusedHeaders_data();
    void refusedHeaders();
    void recordLayout();
    void writerRewritesItsHeaderAtClose();
    void writerNeedsASeekableDevice();
    void truncatedRecords();
    void resetRereadsTheHeader();
    void revisionRangeOfThePartExample();
    void revisionRangeSplitsGapsAndSkipsUnused();
    void revisionRangeOfAnEmptyMap();
};

void TestMapStream::newHeaderLayout()
{
    auto buffer = QSharedPointer<QBuffer>::create();
    MapStream map(buffer, 42);
    QVERIFY(map.open(QIODevice::WriteOnly));
    const QByteArray bytes = buffer->data();
    QCOMPARE(bytes.size(), 542);
    QCOMPARE(bytes.left(10), QByteArray("TKV_BITMAP"));
    QCOMPARE(bytes.mid(10, 4), QByteArray::fromHex("04000000"));
    QCOMPARE(bytes.mid(14, 4), QByteArray::fromHex("2a000000"));
    QCOMPARE(bytes.mid(18, 8), QByteArray(8, '\0'));
    QCOMPARE(bytes.mid(26, 4), QByteArray::fromHex("00000200"));
    QCOMPARE(bytes.mid(30), QByteArray(512, '\0'));
    QCOMPARE(buffer->pos(), 542);
    QCOMPARE(map.header()->calculateHeaderSize(), quint16(542));
}

void TestMapStream::keyPaddingArea()
{
    Header header;
    header.setEncryptionAlgorithm(Enc::Aes128);
    const QByteArray padding = randomData(48);
    header.setKeyPadding(padding);
    const QByteArray bytes = bytesOf(header);
    QCOMPARE(bytes.size(), 542);
    QCOMPARE(int(bytes[12]), 3);
    QCOMPARE(int(bytes[30]), 1);
    QCOMPARE(bytes.mid(31, 4), QByteArray::fromHex("30000000"));
    QCOMPARE(bytes.mid(35, 48), padding);
    QCOMPARE(bytes.mid(83, 203), QByteArray(203, '\0'));
    const Header read = headerOf(bytes);
    QCOMPARE(read.encryptionAlgorithm(), Enc::Aes256);
    QCOMPARE(read.keyPadding(), padding);
    QVERIFY(read.useHeaderEncryptionAes256());

    // An old map stored with code 1 was wrapped with its own algorithm.
    QByteArray old = bytes;
    old[12] = 1;
    const Header oldRead = headerOf(old);
    QCOMPARE(oldRead.encryptionAlgorithm(), Enc::Aes128);
    QVERIFY(!oldRead.useHeaderEncryptionAes256());
}

void TestMapStream::keyPaddingWithoutEncryption()
{
    Header header;
    header.setKeyPadding(randomData(48));
    const QByteArray bytes = bytesOf(header);
    QCOMPARE(bytes.mid(30, 256), QByteArray(256, '\0'));
    QCOMPARE(headerOf(bytes).keyPadding(), QByteArray(256, '\0'));
}

void TestMapStream::olderVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("size");
    QTest::newRow("0") << 0 << 284;
    QTest::newRow("1") << 1 << 284;
    QTest::newRow("2") << 2 << 285;
    QTest::newRow("3") << 3 << 541;
}

void TestMapStream::olderVersions()
{
    QFETCH(int, version);
    QFETCH(int, size);
    // Built by hand: this library writes version 4 only.
    QByteArray bytes("TKV_BITMAP");
    bytes.append(char(version)).append(char(1)).append(char(0));
    if (version >= 2)
        bytes.append(char(0));
    bytes.append(QByteArray::fromHex("05000000")).append(QByteArray::fromHex("e093040000000000"))
        .append(QByteArray::fromHex("00000200"));
    if (version >= 3)
        bytes.append(QByteArray(256, '\0'));
    bytes.append(QByteArray(255, '\0'));
    QCOMPARE(bytes.size(), size);
    Header header = headerOf(bytes + QByteArray("records"));
    QCOMPARE(header.version(), version);
    QCOMPARE(header.revision(), quint32(5));
    QCOMPARE(header.length(), quint64(300000));
    QCOMPARE(header.blockCount(), quint64(3));
    QCOMPARE(header.compressionAlgorith(), NRQ::Core::Compression::Gzip);
    QCOMPARE(header.fullBackupType(), quint32(0));
    QCOMPARE(header.keyPadding(), version == 3 ? QByteArray(256, '\0') : QByteArray());
}

void TestMapStream::blockSizeZeroMeansDefault()
{
    Header header;
    header.setBlockSize(0);
    header.addLengthByte(300000);
    const QByteArray bytes = bytesOf(header);
    QCOMPARE(bytes.mid(26, 4), QByteArray(4, '\0'));
    const Header read = headerOf(bytes);
    QCOMPARE(read.blockSize(), quint32(131072));
    QCOMPARE(read.blockCount(), quint64(3));
}

void TestMapStream::blockCounts()
{
    Header header;
    QCOMPARE(header.calculateBlockCount(), quint64(0));
    header.addLengthByte(300000);
    QCOMPARE(header.calculateBlockCount(), quint64(3));
    header.setBlockSize(100000);
    QCOMPARE(header.calculateBlockCount(), quint64(3));
    header.addLengthByte(1);
    QCOMPARE(header.calculateBlockCount(), quint64(4));
}

void TestMapStream::codesKeepOnlyWhatTheMapRecords()
{
    MapStream map(QSharedPointer<QBuffer>::create(), 0);
    map.setEncryptionAlgorithm(Enc::Des112);
    QVERIFY(!map.useEncryption());
    map.setEncryptionAlgorithm(Enc::Aes192);
    QVERIFY(map.useEncryption());
    QCOMPARE(map.encryptionAlgorith(), Enc::Aes192);
    map.header()->setCompressionAlgorithm(NRQ::Core::Compression::Lz4Marked);
    QVERIFY(!map.useCompression());
    map.header()->setCompressionAlgorithm(NRQ::Core::Compression::Lz4);
    QCOMPARE(map.compressionAlgorith(), NRQ::Core::Compression::Lz4);
}

void TestMapStream::refusedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    Header encrypted;
    encrypted.setEncryptionAlgorithm(Enc::Aes256);
    encrypted.setKeyPadding(randomData(96));
    const QByteArray good = bytesOf(encrypted);
    auto with = [](QByteArray bytes, int at, const QByteArray& value) {
        bytes.replace(at, value.size(), value);
        return bytes;
    };
    QTest::newRow("signature") << with(good, 0, "X") << QString("BitmapHeader Signatures not equal");
    QTest::newRow("version 5") << with(good, 10, "\x05")
                               << QString("Unknown header version 5. Last known version is a 4");
    QTest::newRow("version 255") << with(good, 10, "\xff")
                                 << QString("Unknown header version 255. Last known version is a 4");
    QTest::newRow("key padding 252") << with(good, 31, QByteArray::fromHex("fc000000"))
                                     << QString("Invalid key padding length 252");
    QTest::newRow("key padding -1") << with(good, 31, QByteArray::fromHex("ffffffff"))
                                    << QString("Invalid key padding length -1");
    QTest::newRow("block size 2^31") << with(good, 26, QByteArray::fromHex("00000080"))
                                     << QString("Invalid map block size 2147483648");
    for (int cut : {5, 12, 20, 29, 100, 286, 300, 541})
        QTest::addRow("cut at %d", cut) << good.left(cut)
                                        << QString(cut < 10 ? "BitmapHeader Signatures not equal"
                                                            : "Map header is truncated");
}

void TestMapStream::refusedHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    QCOMPARE(refusal(bytes), error);
}

void TestMapStream::recordLayout()
{
    Data data = record(9, 0x0102030405060708ULL, 0x11223344);
    data.setHash(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << data;
    }
    QCOMPARE(bytes.size(), int(Data::calculateDataBlockSize()));
    QCOMPARE(bytes, QByteArray::fromHex("000102030405060708090a0b0c0d0e0f" "09000000" "01" "0807060504030201"
                                        "44332211"));
    Data read;
    QDataStream in(bytes);
    in >> read;
    QVERIFY(read == data);
}

void TestMapStream::writerRewritesItsHeaderAtClose()
{
    const QList<Data> records{record(1, 0, 10), record(1, 10, 10), record(1, 20, 5, false)};
    const QByteArray bytes = mapWith(records, 25);
    QCOMPARE(bytes.size(), 542 + 3 * 33);
    auto map = mapOver(bytes);
    QVERIFY(map->open(QIODevice::ReadOnly));
    QCOMPARE(map->revision(), quint32(7));
    QCOMPARE(map->length(), quint64(25));
    QCOMPARE(map->blockSize(), quint32(10));
    QCOMPARE(map->blockCount(), quint64(3));
    for (const Data& expected : records)
        QVERIFY(map->readRecord() == expected);
}

void TestMapStream::writerNeedsASeekableDevice()
{
    MapStream map(scripted(QByteArray(), 100, true), 1);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("on write map header")));
    QVERIFY(!map.open(QIODevice::ReadWrite));
    QVERIFY(!map.isOpen());
}

void TestMapStream::truncatedRecords()
{
    const QByteArray bytes = mapWith({record(1, 0, 10), record(1, 10, 10)}, 20);
    auto map = mapOver(bytes.left(bytes.size() - 3));
    QVERIFY(map->open(QIODevice::ReadOnly));
    map->readRecord();
    QVERIFY_EXCEPTION_THROWN(map->readRecord(), NRQ::Exception::InvalidData);
}

void TestMapStream::resetRereadsTheHeader()
{
    const QByteArray bytes = mapWith({record(3, 0, 10), record(3, 10, 10)}, 20);
    auto map = mapOver(bytes);
    QVERIFY(map->open(QIODevice::ReadOnly));
    map->readRecord();
    QVERIFY(map->reset());
    QVERIFY(map->readRecord() == record(3, 0, 10));
}

void TestMapStream::revisionRangeOfThePartExample()
{
    const QByteArray bytes =
        mapWith({record(2, 0, 10), record(2, 10, 20), record(5, 0, 7), record(2, 30, 4)}, 40);
    auto map = mapOver(bytes);
    QVERIFY(map->open(QIODevice::ReadOnly));
    const auto ranges = MapStream::revisionRange(map);
    QCOMPARE(ranges.keys(), (QList<quint32>{2, 5}));
    QCOMPARE(ranges[2].size(), 2);
    QCOMPARE(ranges[2][0].begin, quint64(0));
    QCOMPARE(ranges[2][0].end, quint64(30));
    QCOMPARE(ranges[2][1].begin, quint64(30));
    QCOMPARE(ranges[2][1].end, quint64(34));
    QCOMPARE(ranges[5][0].begin, quint64(0));
    QCOMPARE(ranges[5][0].end, quint64(7));
    // The end is the first byte after the range.
    QVERIFY(ranges[2][0].contains(29) && !ranges[2][0].contains(30));
    QVERIFY(ranges[2][1].contains(30) && !ranges[2][1].contains(34));
    QVERIFY(ranges[5][0].contains(0) && !ranges[5][0].contains(7));
}

void TestMapStream::revisionRangeSplitsGapsAndSkipsUnused()
{
    const QByteArray bytes =
        mapWith({record(1, 0, 10), record(4, 0, 0, false), record(1, 10, 10), record(1, 50, 10)}, 40);
    auto map = mapOver(bytes);
    QVERIFY(map->open(QIODevice::ReadOnly));
    const auto ranges = MapStream::revisionRange(map);
    QCOMPARE(ranges.keys(), (QList<quint32>{1}));
    QCOMPARE(ranges[1].size(), 2);
    QCOMPARE(ranges[1][0].end, quint64(20));
    QCOMPARE(ranges[1][1].begin, quint64(50));
    QCOMPARE(ranges[1][1].end, quint64(60));
}

void TestMapStream::revisionRangeOfAnEmptyMap()
{
    auto map = mapOver(mapWith({}, 0));
    QVERIFY(map->open(QIODevice::ReadOnly));
    QVERIFY(MapStream::revisionRange(map).isEmpty());
    QVERIFY(MapStream::revisionRange(QSharedPointer<MapStream>()).isEmpty());
}

QTEST_GUILESS_MAIN(TestMapStream)
#include "tst_mapstream.moc"
