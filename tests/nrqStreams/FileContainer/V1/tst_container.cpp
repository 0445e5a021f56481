/*
 * Tests version 1 of the container: a header, an IV if a cipher is used, then the content,
 * optionally gzipped and encrypted. Package is a device whose reads yield the container's bytes;
 * packed() and unpacked() do a whole write or read in one call. The tests look separately at
 * whether opening succeeded and whether reading failed, since a bad header is refused at open
 * while a wrong password or a damaged body only shows during the read. Exchanging containers with
 * a Python implementation catches mistakes that writer and reader would otherwise share.
 */
#include "Encryption/key.h"
#include "FileContainer/V1/header.h"

#include "containertestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;
using NRQ::Core::Encryption::Algorithm;
namespace Enc = NRQ::Core::Encryption;

// Lets QTest store the enum in a data column; addColumn and QFETCH need a registered metatype.
Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)

namespace {
constexpr int MiB = 1 << 20;
}

class TestV1Container : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void layout();
    void plainContainerCarriesTheContent();
    void refusesWeakCiphersForNewData_data();
    void refusesWeakCiphersForNewData();
    void wrongPasswordFailsTheRead_data();
    void wrongPasswordFailsTheRead();
    void refusedHeaders_data();
    void refusedHeaders();
    void damagedBodyFailsTheRead_data();
    void damagedBodyFailsTheRead();
    void decodesInPython();
    void readsContainersBuiltInPython_data();
    void readsContainersBuiltInPython();
};

void TestV1Container::roundTrip_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("chunk");
    for (Algorithm algorithm : {Enc::NoCipher, Enc::Des3, Enc::Aes128, Enc::Aes192, Enc::Aes256}) {
        for (bool compression : {false, true}) {
            // The small sizes sit around the 16-byte AES block: 16 fills one exactly and 17 spills
            // into a second.
            for (int size : {0, 1, 16, 17, MiB + 1}) {
                // Triple-DES is slow and its block edges are covered by the small sizes.
                if (size > 5000 && algorithm == Enc::Des3)
                    continue;
                // Reads of a single byte are paired only with sizes below 5000, where their number
                // stays small. The large size is read in pieces of 4093 bytes and of 1 MiB.
                for (qint64 chunk : size < 5000 ? QList<qint64>{1, 4093} : QList<qint64>{4093, MiB}) {
                    QTest::addRow("alg %d%s %d read %lld", int(algorithm), compression ? " gzip" : "", size, chunk)
                        << algorithm << compression << size << chunk;
                }
            }
        }
    }
}

void TestV1Container::roundTrip()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    QFETCH(int, size);
    QFETCH(qint64, chunk);
    // Odd sizes (1, 17, MiB + 1) get random content and even ones (0, 16) compressible content, so
    // the gzip rows meet both kinds.
    const QByteArray content = (size % 2) ? randomData(size, size) : compressibleData(size, size);
    const QByteArray container = packed(1, content, algorithm, "password", compression, chunk);
    QVERIFY(!container.isEmpty());
    const Unpacked result = unpacked(1, container, "password", chunk);
    QVERIFY2(result.opened, qPrintable(result.openError));
    QVERIFY2(!result.read.failed, qPrintable(result.read.error));
    QVERIFY(result.read.data == content);
    QCOMPARE(result.realSize, quint64(size));
}

void TestV1Container::layout()
{
    // AES-256 with compression over empty content: header, IV, ciphertext of the gzip member.
    FileContainer::V1::Package writer(bufferOver(QByteArray(), false), 0, Enc::Aes256, "pw", true);
    QVERIFY(writer.open(QIODevice::ReadOnly));
    QVERIFY(writer.useCompression() && writer.useEncryption());
    const QByteArray container = readToEnd(writer, 4096).data;
    // The header grows with its options: 36 bytes when plain, 1 more for compression, 19 more for
    // encryption, which makes 56. The offsets used in the other tests follow from these sums.
    QCOMPARE(writer.header().getSize(), 56);
    QCOMPARE(container.mid(56, 16), writer.iv());
    // The 20 bytes of gzip do not fill two 16-byte AES blocks, so padding brings them to 32 and
    // the container to 104 bytes.
    QCOMPARE(container.size(), 56 + 16 + 32);  // 20-byte empty gzip member, padded
    // New data gets the stronger iteration count; the header says which.
    QCOMPARE(qFromLittleEndian<qint32>(container.constData() + 43), 50000);

    // The content size is passed apart from the source device, so it has to match: "hello" is 5
    // bytes.
    FileContainer::V1::Package gzipOnly(bufferOver("hello", false), 5, Enc::NoCipher, "pw", true);
    QVERIFY(gzipOnly.open(QIODevice::ReadOnly));
    const QByteArray compressedOnly = readToEnd(gzipOnly, 4096).data;
    // With compression but no cipher the gzip data starts at 36 + 1 = 37. 1f 8b is the gzip magic
    // and 08 the deflate method.
    QCOMPARE(compressedOnly.mid(37, 3), QByteArray::fromHex("1f8b08"));
    QVERIFY(gzipOnly.iv().isEmpty());
}

void TestV1Container::plainContainerCarriesTheContent()
{
    const QByteArray content = randomData(1000);
    const QByteArray container = packed(1, content, Enc::NoCipher, "pw", false);
    // Without a cipher no IV is stored and nothing follows the content, so the size is exactly
    // header plus content.
    QCOMPARE(container.size(), 36 + 1000);
    QCOMPARE(container.mid(36), content);
    // The password differs from the one used for writing, yet the read succeeds, because it plays
    // no part without a cipher.
    const Unpacked result = unpacked(1, container, "anything", 100);
    QVERIFY(result.opened);
    QVERIFY(!result.read.failed);
    QCOMPARE(result.read.data, content);
}

void TestV1Container::refusesWeakCiphersForNewData_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::newRow("DES") << Enc::Des;
    QTest::newRow("DES112") << Enc::Des112;
}

void TestV1Container::refusesWeakCiphersForNewData()
{
    QFETCH(Algorithm, algorithm);
    FileContainer::V1::Package writer(bufferOver("data", false), 4, algorithm, "pw", false);
    // ignoreMessage() has to be called before the message appears. It is also a check: the test
    // fails if no such message arrives.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("too weak")));
    QVERIFY(!writer.open(QIODevice::ReadOnly));
    QCOMPARE(writer.errorString(), QStringLiteral("Encryption algorithm is too weak for new data"));
    QVERIFY(!writer.isOpen());
}

void TestV1Container::wrongPasswordFailsTheRead_data()
{
    QTest::addColumn<bool>("compression");
    QTest::newRow("encrypted") << false;
    QTest::newRow("encrypted and compressed") << true;
}

void TestV1Container::wrongPasswordFailsTheRead()
{
    QFETCH(bool, compression);
    const QByteArray container = packed(1, compressibleData(200000), Enc::Aes256, "right", compression);
    // Version 1 has nothing to check the password with before the data. What the wrong key
    // makes of it is random (salt and IV are new per container): the padding, the length or
    // the gzip header is found wrong, with one error line or more, so only the failed read
    // and its error are asked for.
    const Unpacked result = unpacked(1, container, "wrong", 4096);
    // Opening succeeds even with the wrong password, so callers must not take an open container as
    // proof that the password was right.
    QVERIFY(result.opened);
    QVERIFY2(result.read.failed, "a wrong password read as content");
    QVERIFY(!result.read.error.isEmpty());
}

void TestV1Container::refusedHeaders_data()
{
    QTest::addColumn<QByteArray>("container");
    QTest::addColumn<QString>("error");
    // With AES but no compression the header is 36 + 19 = 55 bytes and the IV covers offsets 55 to
    // 70. A cut at 40 therefore lands in the header and one at 60 in the IV.
    const QByteArray v1 = packed(1, randomData(100), Enc::Aes128, "pw", false);
    QTest::newRow("not a container") << randomData(500) << QString("CryptoContainerV1Header Signatures not equal");
    // A version 2 container gets past the signature check and is refused by its version number,
    // unlike the random bytes above.
    QTest::newRow("version 2") << packed(2, randomData(100), Enc::Aes128, "pw", false)
                               << QString("Unknown header version 2. Last known version is a 1");
    QTest::newRow("cut inside the header") << v1.left(40) << QString("Container header is truncated");
    QTest::newRow("cut inside the IV") << v1.left(60) << QString("Container header is truncated");
}

void TestV1Container::refusedHeaders()
{
    QFETCH(QByteArray, container);
    QFETCH(QString, error);
    // Some of these texts contain a full stop, which would match any character if it were not
    // escaped.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(error)));
    const Unpacked result = unpacked(1, container, "pw");
    QVERIFY(!result.opened);
    QCOMPARE(result.openError, error);
}

// cutBy removes that many bytes from the end when positive and appends one byte when negative.
// flipAt is an offset from the start, with -1 for no flip; it must lie inside the container, since
// the test does not check it.
void TestV1Container::damagedBodyFailsTheRead_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<int>("cutBy");
    QTest::addColumn<int>("flipAt");
    QTest::newRow("plain, cut by 1") << Enc::NoCipher << false << 1 << -1;
    // The content itself is intact here. The surplus byte is an error because more data follows
    // than the header announced.
    QTest::newRow("plain, one byte more") << Enc::NoCipher << false << -1 << -1;
    QTest::newRow("gzip, cut by 1") << Enc::NoCipher << true << 1 << -1;
    // Offset 500 is well past the 37-byte header, so the flip hits compressed data and the header
    // still opens.
    QTest::newRow("gzip, flipped") << Enc::NoCipher << true << 0 << 500;
    // A cut of 16 leaves whole cipher blocks, so the ciphertext length alone gives nothing away.
    // The cut by 3 below leaves a partial block instead.
    QTest::newRow("AES, cut by a block") << Enc::Aes256 << false << 16 << -1;
    QTest::newRow("AES, cut by 3") << Enc::Aes256 << false << 3 << -1;
    QTest::newRow("AES+gzip, cut by a block") << Enc::Aes256 << true << 16 << -1;
    QTest::newRow("AES+gzip, flipped") << Enc::Aes256 << true << 0 << 2000;
}

void TestV1Container::damagedBodyFailsTheRead()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    QFETCH(int, cutBy);
    QFETCH(int, flipAt);
    QByteArray container = packed(1, compressibleData(100000), algorithm, "pw", compression);
    if (cutBy > 0)
        container.chop(cutBy);
    if (cutBy < 0)
        container.append('x');
    // XOR with a single bit changes the byte whatever its value was; writing a fixed value could
    // leave it the same.
    if (flipAt >= 0)
        container[flipAt] = char(container[flipAt] ^ 0x10);
    // The wording differs from row to row, so the pattern accepts any non-empty critical message.
    // It is registered after packed(), so a message from building the container cannot satisfy it.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    const Unpacked result = unpacked(1, container, "pw", 4096);
    QVERIFY(result.opened);
    QVERIFY2(result.read.failed, "damaged container read as whole");
}

void TestV1Container::decodesInPython()
{
    NRQ_REQUIRE_REFERENCE(reference);
    for (Algorithm algorithm : {Enc::NoCipher, Enc::Des3, Enc::Aes128, Enc::Aes256}) {
        for (bool compression : {false, true}) {
            const QByteArray content = compressibleData(MiB + 7);
            QByteArray decoded;
            QString error;
            // The password goes to the script as hex. Its non-ASCII letter makes the row depend on
            // both sides deriving the same bytes from the text.
            QVERIFY2(reference.run(QStringLiteral("unpack"), packed(1, content, algorithm, "pässword", compression),
                                   {hex("pässword")}, &decoded, &error),
                     qPrintable(error));
            QVERIFY(decoded == content);
        }
    }
}

void TestV1Container::readsContainersBuiltInPython_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("compression");
    // The script takes -1 for no cipher, so the column is a plain int rather than an Algorithm.
    // The range also includes DES and DES112, which the writer refuses, so reading them can only
    // be tested with containers made elsewhere.
    for (int algorithm = -1; algorithm <= 5; ++algorithm) {
        for (bool compression : {false, true})
            QTest::addRow("alg %d%s", algorithm, compression ? " gzip" : "") << algorithm << compression;
    }
}

void TestV1Container::readsContainersBuiltInPython()
{
    QFETCH(int, algorithm);
    QFETCH(bool, compression);
    NRQ_REQUIRE_REFERENCE(reference);
    const QByteArray content = randomData(300001);
    // The IV is one cipher block long: 16 bytes for the AES values from 3 upwards, 8 for the DES
    // family. With -1 the script gets 8 bytes as well.
    const QByteArray iv = algorithm >= 3 ? randomData(16, 3) : randomData(8, 3);
    QByteArray container;
    // "-" stands where the version 2 call passes its key material, which version 1 does not have.
    // The last argument is an iteration count of 1000; the writer uses 50000, so this passes only
    // if the reader takes the count from the header.
    QVERIFY(reference.run(QStringLiteral("pack"), content,
                          {QStringLiteral("1"), QString::number(algorithm), hex("secret"),
                           compression ? QStringLiteral("1") : QStringLiteral("0"), hex(iv), hex(randomData(8, 9)),
                           QStringLiteral("-"), QStringLiteral("1000")},
                          &container));
    const Unpacked result = unpacked(1, container, "secret", 5000);
    QVERIFY2(result.opened, qPrintable(result.openError));
    QVERIFY2(!result.read.failed, qPrintable(result.read.error));
    QVERIFY(result.read.data == content);
}

QTEST_GUILESS_MAIN(TestV1Container)
#include "tst_container.moc"
