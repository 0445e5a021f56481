/*
 * Writes revisions of a file, each against the map of the one before, and checks that
 * RevisionStream puts the file together again from a map and the data streams it refers to. The
 * tests follow one path: make a file, write it with writeRevision(), in some cases damage the map
 * or the data, then read it back through rebuild() or a stream built by hand. Data streams are
 * keyed by revision number, starting at 1, and the number in a block's record selects the stream
 * that block is read from. No test depends on another, so they can run in any order.
 */
#include "blockleveltestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream::BlockLevel;
using namespace NrqStreamTest;
namespace Enc = NRQ::Core::Encryption;
namespace Cmp = NRQ::Core::Compression;

// Qt Test stores column values as QVariant, so both enums have to be metatypes before addColumn()
// and QFETCH can use them.
Q_DECLARE_METATYPE(NRQ::Core::Compression::Algorithm)
Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)

namespace {

constexpr int Block = 131072;

// Successive versions of one file: blocks changed, added, removed (which
// shifts the rest), the length shrunk, and one revision without a change.
QList<QByteArray> fileHistory(int blockSize)
{
    // With blockSize 4096 the lengths run 25 blocks + 777, the same, 30 blocks + 810, 28 blocks +
    // 810, then 10 blocks + 100 twice. The fixed seeds passed to the data helpers belong to the
    // scenario: each version is made from the one before, so changing a step changes all later
    // versions too.
    QList<QByteArray> versions;
    QByteArray file = compressibleData(25 * blockSize + 777, 1) ;
    versions.append(file);
    file.replace(3 * blockSize + 9, 20, randomData(20, 2));
    file.replace(7 * blockSize, 1, "!");
    versions.append(file);
    // The old last block held only 777 bytes, so appending also fills up that block and does not
    // just add new ones after it.
    file.append(randomData(5 * blockSize + 33, 3));
    versions.append(file);
    // Two whole blocks go, but from 100 bytes inside block 10. That block becomes a mix of old
    // blocks 10 and 12, while the blocks after it keep their content and move down by two.
    file.remove(10 * blockSize + 100, 2 * blockSize);
    versions.append(file);
    file.truncate(10 * blockSize + 100);
    versions.append(file);
    versions.append(file);
    return versions;
}

// The data streams a sequential reader gets: of each revision only the
// ranges the map uses, back to back, as a download of those ranges gives.
QMap<quint32, QByteArray> temporaryStreams(const QByteArray& map, const QMap<quint32, QByteArray>& data)
{
    auto stream = mapOver(map);
    QMap<quint32, QByteArray> streams;
    if (!stream->open(QIODevice::ReadOnly))
        return streams;
    // Ranges are half-open: end - begin is the length taken. The pieces are joined in the order
    // the map stream lists them, so positions in the result no longer match the offsets in the
    // records; only a reader that consumes the ranges in sequence can use it.
    const auto ranges = MapStream::revisionRange(stream);
    for (auto it = ranges.cbegin(); it != ranges.cend(); ++it) {
        for (const auto& range : it.value())
            streams[it.key()].append(data.value(it.key()).mid(int(range.begin), int(range.end - range.begin)));
    }
    return streams;
}

// Overwrites bytes inside one block record and returns the changed copy; the map is passed by
// value, so the caller's stays whole. Records of 33 bytes follow a 542-byte header, so record 1 at
// byte 16 is map offset 542 + 33 + 16 = 591. The value replaces as many bytes as it has, which
// keeps the map's length and all later records in place.
QByteArray withRecordChanged(QByteArray map, int record, int at, const QByteArray& value)
{
    map.replace(542 + 33 * record + at, value.size(), value);
    return map;
}

} // namespace

class TestRevisionStream : public QObject
{
    Q_OBJECT

private slots:
    void everyRevisionRebuilds_data();
    void everyRevisionRebuilds();
    void blocksComeFromTheRevisionsTheirRecordsName();
    void readArithmetic();
    void checkPassword();
    void wrongPasswordFailsAtOpen();
    void damageFailsTheRead_data();
    void damageFailsTheRead();
    void resetStartsAgain();
    void beforeOpen();
};

// Crosses two map kinds, three compressions and three ciphers into 18 rows.
void TestRevisionStream::everyRevisionRebuilds_data()
{
    QTest::addColumn<bool>("ibb");
    QTest::addColumn<Cmp::Algorithm>("compression");
    QTest::addColumn<Enc::Algorithm>("encryption");
    for (bool ibb : {false, true}) {
        for (Cmp::Algorithm compression : {Cmp::NoCompression, Cmp::Gzip, Cmp::Lz4}) {
            for (Enc::Algorithm encryption : {Enc::NoCipher, Enc::Aes128, Enc::Aes256}) {
                QTest::addRow("%s z%d c%d", ibb ? "ibb" : "differential", int(compression), int(encryption))
                    << ibb << compression << encryption;
            }
        }
    }
}

void TestRevisionStream::everyRevisionRebuilds()
{
    QFETCH(bool, ibb);
    QFETCH(Cmp::Algorithm, compression);
    QFETCH(Enc::Algorithm, encryption);
    RevisionOptions options;
    options.ibb = ibb;
    options.compression = compression;
    options.encryption = encryption;
    // Small blocks keep 18 rows of six revisions quick, and a chunk of 5000 is no multiple of
    // 4096, so chunk ends and block ends do not coincide.
    options.blockSize = 4096;
    options.chunk = 5000;
    const QList<QByteArray> history = fileHistory(4096);

    QMap<quint32, QByteArray> data;
    QList<QByteArray> maps;
    QByteArray previous;
    for (int i = 0; i < history.size(); ++i) {
        // Each revision is compared with the map of the previous one, so the order of the loop
        // matters: skipping one would make later records refer to the wrong state. The first gets
        // an empty map and has nothing to compare with.
        const Revision revision = writeRevision(history[i], previous, options);
        QVERIFY2(revision.opened && revision.error.isEmpty(), qPrintable(revision.error));
        data.insert(quint32(i + 1), revision.data);
        maps.append(revision.map);
        previous = revision.map;
    }
    QCOMPARE(data.value(6), QByteArray());  // nothing changed in the last revision

    for (int i = 0; i < history.size(); ++i) {
        // 1000 bytes stay below a block, while 12289 is three blocks and one byte, so each read
        // starts one byte further into a block than the last one did.
        for (qint64 chunk : {qint64(1000), qint64(3 * 4096 + 1)}) {
            const ReadResult result = rebuild(maps[i], data, "password", chunk);
            QVERIFY2(!result.failed, qPrintable(result.error));
            QVERIFY2(result.data == history[i], qPrintable(QStringLiteral("revision %1").arg(i + 1)));
        }
        // The same revision again, now from the joined ranges alone, which proves that
        // revisionRange() names all the bytes a rebuild needs, in the order it needs them.
        const ReadResult sequential = rebuild(maps[i], temporaryStreams(maps[i], data), "password", 7000, true);
        QVERIFY2(!sequential.failed, qPrintable(sequential.error));
        QVERIFY2(sequential.data == history[i], qPrintable(QStringLiteral("revision %1, sequential").arg(i + 1)));
    }
}

void TestRevisionStream::blocksComeFromTheRevisionsTheirRecordsName()
{
    RevisionOptions options;
    QByteArray file = randomData(3 * Block);
    const Revision first = writeRevision(file, QByteArray(), options);
    file.replace(Block, 10, "0123456789");
    const Revision second = writeRevision(file, first.map, options);
    const auto records = recordsOf(second.map);
    QCOMPARE(records[0].revision(), quint32(1));
    QCOMPARE(records[1].revision(), quint32(2));
    // The changed block is the first one stored by revision 2, so its offset is 0 although it is
    // the second block of the file.
    QCOMPARE(records[1].offset(), quint64(0));
    QCOMPARE(records[2].revision(), quint32(1));
    // Offsets count within the data of the named revision. Without compression or encryption
    // revision 1 stores its blocks back to back, so its third block starts at 2 * 131072 = 262144.
    QCOMPARE(records[2].offset(), quint64(2 * Block));
    QVERIFY(rebuild(second.map, {{1, first.data}, {2, second.data}}, "p").data == file);
}

void TestRevisionStream::readArithmetic()
{
    const QByteArray file = randomData(300000);
    const Revision revision = writeRevision(file, QByteArray(), RevisionOptions());
    RevisionStream stream(mapOver(revision.map), {{1, bufferOver(revision.data, false)}}, "p");
    QVERIFY(stream.open(QIODevice::ReadOnly));
    QCOMPARE(stream.size(), 300000);
    QVERIFY(stream.isSequential());
    // Even a seek to the current position is refused; going back to the start takes reset().
    QVERIFY(!stream.seek(0));
    QCOMPARE(stream.read(100), file.left(100));
    QCOMPARE(stream.pos(), 100);
    // Bytes 100 to 131171, so this read takes the rest of block 0 and the first 100 bytes of block
    // 1. The rest, 168828 bytes, has to continue from inside block 1.
    QCOMPARE(stream.read(Block), file.mid(100, Block));
    const ReadResult rest = readToEnd(stream, Block);
    QVERIFY(!rest.failed);
    QCOMPARE(rest.data, file.mid(100 + Block));
    QVERIFY(stream.atEnd());
    QCOMPARE(stream.pos(), 300000);
}

void TestRevisionStream::checkPassword()
{
    RevisionOptions plain;
    const Revision unencrypted = writeRevision(randomData(1000), QByteArray(), plain);
    auto map = mapOver(unencrypted.map);
    // Without encryption there is nothing to check the password against, so any is accepted,
    // whether or not the map is open yet.
    QCOMPARE(RevisionStream::checkPassword(map, "anything"), qMakePair(true, QString()));
    QVERIFY(map->open(QIODevice::ReadOnly));
    QCOMPARE(RevisionStream::checkPassword(map, "anything"), qMakePair(true, QString()));

    RevisionOptions options;
    options.encryption = Enc::Aes256;
    const Revision encrypted = writeRevision(randomData(1000), QByteArray(), options);
    auto secret = mapOver(encrypted.map);
    QVERIFY(secret->open(QIODevice::ReadOnly));
    QCOMPARE(RevisionStream::checkPassword(secret, "password"), qMakePair(true, QString()));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on check hmac in master password")));
    QCOMPARE(RevisionStream::checkPassword(secret, "wrong"), qMakePair(false, QStringLiteral("Error on check hmac")));
}

void TestRevisionStream::wrongPasswordFailsAtOpen()
{
    RevisionOptions options;
    options.encryption = Enc::Aes128;
    const Revision revision = writeRevision(randomData(1000), QByteArray(), options);
    // Two critical messages are expected, and the patterns keep them apart: the second one ends
    // right after "hmac", so it cannot match the first. Qt Test fails the test if either is not
    // logged.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on check hmac in master password")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^.*Error on check hmac$")));
    QString error;
    const ReadResult result = rebuild(revision.map, {{1, revision.data}}, "wrong", 1000, false, &error);
    QVERIFY(result.failed);
    QCOMPARE(error, QStringLiteral("Error on check hmac"));
}

void TestRevisionStream::damageFailsTheRead_data()
{
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error");
    RevisionOptions options;
    options.encryption = Enc::Aes256;
    options.compression = Cmp::Gzip;
    // Three blocks, the last of 500 bytes, so records 0, 1 and 2 exist for the rows below to
    // damage.
    const Revision revision = writeRevision(compressibleData(2 * Block + 500), QByteArray(), options);
    QByteArray altered = revision.data;
    altered[100] = char(altered[100] ^ 1);
    QTest::newRow("ciphertext byte") << revision.map << altered << QString("Error validate block hmac");
    altered = revision.data;
    // The IV is covered by the block's HMAC as well, so a changed IV gives the same error as
    // changed ciphertext, not a wrongly decrypted block.
    altered[2] = char(altered[2] ^ 1);
    QTest::newRow("IV byte") << revision.map << altered << QString("Error validate block hmac");
    QTest::newRow("data stream cut") << revision.map << revision.data.left(revision.data.size() - 10)
                                     << QString("shorter than its map says");
    // The revision number is little-endian at byte 16 of the record, so these bytes read as 9,
    // while the test supplies a stream for revision 1 only.
    QTest::newRow("no data stream") << withRecordChanged(revision.map, 1, 16, QByteArray::fromHex("09000000"))
                                    << revision.data << QString("No data stream for revision 9");
    QTest::newRow("stored length of 4 GiB") << withRecordChanged(revision.map, 0, 29, QByteArray::fromHex("ffffffff"))
                                            << revision.data << QString("out of range");
    QTest::newRow("offset beyond the data") << withRecordChanged(revision.map, 2, 21, QByteArray::fromHex("ffffff"))
                                            << revision.data << QString("has no offset");
    // The cut leaves the header, one whole record and 20 of the 33 bytes of the next.
    QTest::newRow("map cut inside a record") << revision.map.left(542 + 33 + 20) << revision.data
                                             << QString("Map is truncated");
    // A longer file length than the blocks hold: the last block decodes short.
    QByteArray longer = revision.map;
    // The file length is little-endian at byte 18 of the header. 0x040258 is 262744, 100 more than
    // the 262644 bytes written, so the last block would have to decode to 600 bytes but holds 500.
    longer.replace(18, 8, QByteArray::fromHex("5802040000000000"));
    QTest::newRow("length beyond the blocks") << longer << revision.data << QString("decodes to");
}

void TestRevisionStream::damageFailsTheRead()
{
    QFETCH(QByteArray, map);
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    // A message handler is a plain function pointer, so the lambda cannot capture; it reaches the
    // list because that is static. It therefore outlives a row and has to be cleared for the next
    // one.
    static QStringList logged;
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg)
                logged.append(text);
        });
    const ReadResult result = rebuild(map, {{1, data}}, "password", 4096);
    // Put back before the first check, since a failing QVERIFY2 returns at once and would leave
    // this handler installed for the tests that follow.
    qInstallMessageHandler(previous);
    QVERIFY2(!logged.filter(QStringLiteral("BL revision stream error, message:")).isEmpty(), qPrintable(logged.join('\n')));
    QVERIFY2(result.failed, "damaged revision rebuilt without an error");
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
}

void TestRevisionStream::resetStartsAgain()
{
    const QByteArray file = randomData(3 * Block + 5);
    const Revision revision = writeRevision(file, QByteArray(), RevisionOptions());
    RevisionStream stream(mapOver(revision.map), {{1, bufferOver(revision.data, false)}}, "p");
    QVERIFY(stream.open(QIODevice::ReadOnly));
    // Stops 17 bytes inside block 1, so reset() has to drop a partly read block as well as the
    // position.
    QCOMPARE(stream.read(Block + 17).size(), Block + 17);
    QVERIFY(stream.reset());
    QCOMPARE(stream.pos(), 0);
    const ReadResult again = readToEnd(stream, 10000);
    QVERIFY(!again.failed);
    QVERIFY(again.data == file);
}

// A stream that was not opened reports size 0 and the end, and one without a map refuses open()
// and reset() instead of using the null pointer.
void TestRevisionStream::beforeOpen()
{
    RevisionStream stream(mapOver(QByteArray()), {}, "p");
    QCOMPARE(stream.size(), 0);
    QVERIFY(stream.atEnd());
    RevisionStream noMap(QSharedPointer<MapStream>(), {}, "p");
    QVERIFY(!noMap.open(QIODevice::ReadOnly));
    QVERIFY(!noMap.reset());
}

QTEST_GUILESS_MAIN(TestRevisionStream)
#include "tst_revisionstream.moc"
