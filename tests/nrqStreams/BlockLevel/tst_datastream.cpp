#include "BlockLevel/ivsequencerandomaccessgenerator.h"

#include "blockleveltestsupport.h"

#include <QCryptographicHash>
#include <QRegularExpression>

using namespace NRQ::Stream::BlockLevel;
using namespace NrqStreamTest;
namespace Enc = NRQ::Core::Encryption;
namespace Cmp = NRQ::Core::Compression;

namespace {

constexpr int Block = 131072;

QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

// A file source that marks every block whose index is in `unused` as unused
// through the "IS_USED" property, set as each block is read.
class MarkingSource : public QBuffer
{
public:
    MarkingSource(const QByteArray& data, QList<int> unused)
        : m_unused(std::move(unused))
    {
        setData(data);
    }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        const int block = int(pos() / Block);
        setProperty("IS_USED", m_unused.contains(block) ? 0 : 1);
        return QBuffer::readData(data, maxlen);
    }

private:
    QList<int> m_unused;
};

} // namespace

class TestDataStream : public QObject
{
    Q_OBJECT

private slots:
    void fullRunStoresEveryBlock_data();
    void fullRunStoresEveryBlock();
    void incrementalRunStoresChangedBlocks_data();
    void incrementalRunStoresChangedBlocks();
    void grownAndShrunkFiles();
    void changedCompressionDoesAFullRun();
    void encryptionSwitchedOnOrOffDoesAFullRun();
    void wrongPasswordStartsANewKey();
    void changedKeyLengthDoesAFullRun();
    void encryptedBlockLayout();
    void unusedBlocksAreRecordedNotStored();
    void readsNeverExceedTheRequest_data();
    void readsNeverExceedTheRequest();
    void refusesWhatTheMapCannotRecord();
    void refusesRewinding();
    void ivSequence_data();
    void ivSequence();
};

void TestDataStream::fullRunStoresEveryBlock_data()
{
    QTest::addColumn<bool>("ibb");
    QTest::newRow("differential") << false;
    QTest::newRow("ibb") << true;
}

void TestDataStream::fullRunStoresEveryBlock()
{
    QFETCH(bool, ibb);
    const QByteArray file = randomData(300000);
    RevisionOptions options;
    options.ibb = ibb;
    const Revision revision = writeRevision(file, QByteArray(), options);
    QVERIFY2(revision.opened, qPrintable(revision.error));
    QVERIFY(revision.data == file);
    const auto records = recordsOf(revision.map);
    QCOMPARE(records.size(), 3);
    const QList<quint64> offsets{0, 131072, 262144};
    const QList<quint32> lengths{131072, 131072, 37856};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(records[i].offset(), offsets[i]);
        QCOMPARE(records[i].length(), lengths[i]);
        QCOMPARE(records[i].hash(), md5(file.mid(int(offsets[i]), int(lengths[i]))));
        QCOMPARE(records[i].revision(), quint32(1));
        QVERIFY(records[i].isUsed());
    }
    auto map = mapOver(revision.map);
    QVERIFY(map->open(QIODevice::ReadOnly));
    QCOMPARE(map->length(), quint64(300000));
    QCOMPARE(map->blockCount(), quint64(3));
}

void TestDataStream::incrementalRunStoresChangedBlocks_data()
{
    QTest::addColumn<bool>("ibb");
    QTest::newRow("differential") << false;
    QTest::newRow("ibb") << true;
}

void TestDataStream::incrementalRunStoresChangedBlocks()
{
    QFETCH(bool, ibb);
    RevisionOptions options;
    options.ibb = ibb;
    QByteArray file = randomData(300000);
    const Revision first = writeRevision(file, QByteArray(), options);
    file[Block + 5] = char(file[Block + 5] ^ 0xff);
    const Revision second = writeRevision(file, first.map, options);
    QVERIFY2(second.opened, qPrintable(second.error));
    QCOMPARE(second.data, file.mid(Block, Block));
    const auto before = recordsOf(first.map);
    const auto after = recordsOf(second.map);
    QVERIFY(after[0] == before[0]);
    QVERIFY(after[2] == before[2]);
    QCOMPARE(after[1].revision(), quint32(2));
    QCOMPARE(after[1].offset(), quint64(0));
    auto map = mapOver(second.map);
    QVERIFY(map->open(QIODevice::ReadOnly));
    QCOMPARE(map->revision(), quint32(2));
}

void TestDataStream::grownAndShrunkFiles()
{
    RevisionOptions options;
    const QByteArray file = randomData(2 * Block);
    const Revision first = writeRevision(file, QByteArray(), options);
    const QByteArray grown = file + randomData(Block / 2, 99);
    const Revision second = writeRevision(grown, first.map, options);
    QCOMPARE(second.data, grown.mid(2 * Block));
    QCOMPARE(recordsOf(second.map).size(), 3);
    const Revision third = writeRevision(file.left(Block), second.map, options);
    QCOMPARE(third.data, QByteArray());
    QCOMPARE(recordsOf(third.map).size(), 1);
}

void TestDataStream::changedCompressionDoesAFullRun()
{
    RevisionOptions options;
    const QByteArray file = compressibleData(3 * Block);
    const Revision first = writeRevision(file, QByteArray(), options);
    options.compression = Cmp::Gzip;
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("BL modification is changed, do full")));
    const Revision second = writeRevision(file, first.map, options);
    const auto records = recordsOf(second.map);
    QCOMPARE(records.size(), 3);
    for (const auto& record : records)
        QCOMPARE(record.revision(), quint32(2));
    QVERIFY(second.data.size() < file.size() / 2);
}

void TestDataStream::encryptionSwitchedOnOrOffDoesAFullRun()
{
    const QByteArray file = randomData(2 * Block + 7);
    RevisionOptions plain;
    RevisionOptions encrypted;
    encrypted.encryption = Enc::Aes256;
    for (const auto& order : {qMakePair(plain, encrypted), qMakePair(encrypted, plain)}) {
        const Revision first = writeRevision(file, QByteArray(), order.first);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("do full")));
        const Revision second = writeRevision(file, first.map, order.second);
        for (const auto& record : recordsOf(second.map))
            QCOMPARE(record.revision(), quint32(2));
        auto map = mapOver(second.map);
        QVERIFY(map->open(QIODevice::ReadOnly));
        // The new map describes its blocks as they are stored.
        QCOMPARE(map->useEncryption(), order.second.encryption != Enc::NoCipher);
        QVERIFY(rebuild(second.map, {{2, second.data}}, "password").data == file);
    }
}

void TestDataStream::wrongPasswordStartsANewKey()
{
    RevisionOptions options;
    options.encryption = Enc::Aes256;
    const QByteArray file = randomData(2 * Block);
    const Revision first = writeRevision(file, QByteArray(), options);
    options.password = "another";
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on check hmac in master password")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on init master password")));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Init new encryption, and do full")));
    const Revision second = writeRevision(file, first.map, options);
    for (const auto& record : recordsOf(second.map))
        QCOMPARE(record.revision(), quint32(2));
    QVERIFY(mapOver(first.map)->open(QIODevice::ReadOnly));
    auto before = mapOver(first.map);
    auto after = mapOver(second.map);
    QVERIFY(before->open(QIODevice::ReadOnly) && after->open(QIODevice::ReadOnly));
    QVERIFY(before->keyPadding() != after->keyPadding());
    QVERIFY(rebuild(second.map, {{2, second.data}}, "another").data == file);
}

void TestDataStream::changedKeyLengthDoesAFullRun()
{
    RevisionOptions options;
    options.encryption = Enc::Aes128;
    const QByteArray file = randomData(Block + 1);
    const Revision first = writeRevision(file, QByteArray(), options);
    options.encryption = Enc::Aes256;
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Encryption algorithm is changed! do FULL!")));
    const Revision second = writeRevision(file, first.map, options);
    for (const auto& record : recordsOf(second.map))
        QCOMPARE(record.revision(), quint32(2));
    QVERIFY(rebuild(second.map, {{2, second.data}}, "password").data == file);
}

void TestDataStream::encryptedBlockLayout()
{
    RevisionOptions options;
    options.encryption = Enc::Aes256;
    const QByteArray file = randomData(Block);
    const Revision revision = writeRevision(file, QByteArray(), options);
    QCOMPARE(revision.data.size(), 16 + 131088 + 32);
    const auto records = recordsOf(revision.map);
    QCOMPARE(records[0].length(), quint32(131136));
    QCOMPARE(records[0].hash(), md5(file));
    auto map = mapOver(revision.map);
    QVERIFY(map->open(QIODevice::ReadOnly));
    QCOMPARE(map->keyPadding().size(), 96);
}

void TestDataStream::unusedBlocksAreRecordedNotStored()
{
    const QByteArray file = randomData(3 * Block);
    RevisionOptions options;
    options.ibb = true;
    const Revision revision = writeRevision(file, QByteArray(), options,
                                            QSharedPointer<MarkingSource>::create(file, QList<int>{1}));
    QCOMPARE(revision.data, file.left(Block) + file.mid(2 * Block));
    const auto records = recordsOf(revision.map);
    QVERIFY(!records[1].isUsed());
    QCOMPARE(records[1].offset(), quint64(0));
    QCOMPARE(records[1].length(), quint32(0));
    QCOMPARE(records[1].hash(), QByteArray(16, '\0'));
    QCOMPARE(records[2].offset(), quint64(Block));
    auto map = mapOver(revision.map);
    QVERIFY(map->open(QIODevice::ReadOnly));
    QCOMPARE(map->length(), quint64(3 * Block));
    // The unused block reads back as zeros.
    QVERIFY(rebuild(revision.map, {{1, revision.data}}, "x").data
            == file.left(Block) + QByteArray(Block, '\0') + file.mid(2 * Block));
}

void TestDataStream::readsNeverExceedTheRequest_data()
{
    QTest::addColumn<bool>("ibb");
    QTest::addColumn<qint64>("chunk");
    for (bool ibb : {false, true}) {
        for (qint64 chunk : {qint64(100), qint64(Block - 1), qint64(Block + 1)})
            QTest::addRow("%s %lld", ibb ? "ibb" : "differential", chunk) << ibb << chunk;
    }
}

void TestDataStream::readsNeverExceedTheRequest()
{
    QFETCH(bool, ibb);
    QFETCH(qint64, chunk);
    // Encrypted blocks are longer than a block: they wait for the next reads.
    RevisionOptions options;
    options.ibb = ibb;
    options.encryption = Enc::Aes192;
    options.chunk = chunk;
    const QByteArray file = randomData(2 * Block + 3);
    const Revision revision = writeRevision(file, QByteArray(), options);
    QVERIFY2(revision.error.isEmpty(), qPrintable(revision.error));
    QCOMPARE(revision.data.size(), 2 * (16 + Block + 16 + 32) + 16 + 16 + 32);
    QVERIFY(rebuild(revision.map, {{1, revision.data}}, "password").data == file);
}

void TestDataStream::refusesWhatTheMapCannotRecord()
{
    for (auto choice : {qMakePair(Cmp::Lz4Marked, Enc::NoCipher), qMakePair(Cmp::NoCompression, Enc::Des3),
                        qMakePair(Cmp::Gzip, Enc::Des)}) {
        RevisionOptions options;
        options.compression = choice.first;
        options.encryption = choice.second;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot record")));
        const Revision revision = writeRevision("data", QByteArray(), options);
        QVERIFY(!revision.opened);
        QVERIFY(revision.error.contains(QStringLiteral("cannot record")));
    }
}

void TestDataStream::refusesRewinding()
{
    auto out = QSharedPointer<MapStream>::create(QSharedPointer<QBuffer>::create(), 1);
    DifferentialFileDataStream stream(bufferOver("data", false), out, {}, Cmp::NoCompression, Enc::NoCipher, "p");
    QVERIFY(stream.open(QIODevice::ReadOnly));
    QVERIFY(!stream.reset());
}

void TestDataStream::ivSequence_data()
{
    QTest::addColumn<quint64>("number");
    QTest::addColumn<int>("size");
    QTest::newRow("255") << quint64(255) << 1;
    QTest::newRow("256") << quint64(256) << 2;
    QTest::newRow("2^32") << (quint64(1) << 32) << 5;
    QTest::newRow("2^40") << (quint64(1) << 40) << 7;
    QTest::newRow("2^56") << (quint64(1) << 56) << 8;
}

void TestDataStream::ivSequence()
{
    QFETCH(quint64, number);
    QFETCH(int, size);
    const IvSequenceRandomAccessGenerator generator(QByteArray(16, '\0'));
    QCOMPARE(generator.numberSize(number), size);
    QCOMPARE(generator.generateIv(0x0102), QByteArray(14, '\0') + QByteArray::fromHex("0102"));
    const IvSequenceRandomAccessGenerator short4(QByteArray::fromHex("ffffffff"));
    QCOMPARE(short4.generateIv(0x0102030405ULL), QByteArray::fromHex("fdfcfbfa"));
}

QTEST_GUILESS_MAIN(TestDataStream)
#include "tst_datastream.moc"
