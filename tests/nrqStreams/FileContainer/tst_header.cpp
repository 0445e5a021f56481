/*
 * Checks the byte layout of version 1 and version 2 container headers: what is written, what is
 * read back, which input is refused and with which text. Most tests build a header, take its
 * byteArray, sometimes patch bytes at fixed offsets, and parse the result through readInto. A
 * version 2 header needs its wrapped key set before it is written, and its MAC is read from the
 * same stream directly after it. The offsets hold for the 8-byte Salt and shift by one when a
 * compression byte is present.
 */
#include "Encryption/key.h"
#include "Exception/exception.h"
#include "FileContainer/V1/header.h"
#include "FileContainer/V2/header.h"
#include "FileContainer/V2/headervalidate.h"

#include "streamtestsupport.h"

#include <QDataStream>
#include <QRegularExpression>

using namespace NRQ::Stream::FileContainer;
using namespace NrqStreamTest;
using NRQ::Core::Encryption::Algorithm;
namespace Enc = NRQ::Core::Encryption;

// addColumn and QFETCH store values in a QVariant, which needs the enum to be a known metatype.
Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)

namespace {

// Its 8 bytes are part of the sizes and offsets used below; another length would move the wrapped
// key and all that follows it.
const QByteArray Salt = QByteArray::fromHex("0102030405060708");

// Parses from the start of bytes. An InvalidData exception from the header passes through to the
// caller, which is how invalidDataOf sees it.
template <typename H>
void readInto(const QByteArray& bytes, H& header)
{
    QDataStream in(bytes);
    in >> header;
}

// A version-2 header of the algorithm with its wrapped key set as a writer would.
QByteArray v2Bytes(Algorithm algorithm, bool compression, const QByteArray& password = "pw")
{
    V2::Header header(algorithm, Salt, compression, 1000, password);
    // Without a cipher there is no encryptionInfo, so there is no key to set. Otherwise the key
    // length must come from the algorithm, as the reader works out from it how many bytes to take.
    if (header.encryptionInfo())
        header.encryptionInfo()->setCryptedKey(QByteArray(V1::EncryptionInfo::getKeyLength(*header.encryptionInfo()), 'w'));
    return header.byteArray();
}

// Gives an empty string when nothing was thrown, so comparing with an expected text also fails if
// bad input is accepted. Exceptions of other types are not caught here.
QString invalidDataOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const NRQ::Exception::InvalidData& error) {
        return error.message();
    }
    return QString();
}

} // namespace

class TestHeader : public QObject
{
    Q_OBJECT

private slots:
    void knownBytes();
    void sizes_data();
    void sizes();
    void writeThenRead_data();
    void writeThenRead();
    void keyBitsPickTheKeySize_data();
    void keyBitsPickTheKeySize();
    void saltLengths();
    void otherFlagBitsAreIgnored();
    void refusedHeaders_data();
    void refusedHeaders();
    void headerMac();
    void headerMacFindsEveryChange_data();
    void headerMacFindsEveryChange();
};

void TestHeader::knownBytes()
{
    // After the signature come version 1, flags 6 (bits 2 and 4, as compression and encryption are
    // both on), four zero bytes and the content size 1000 as e803 in 8 bytes. The compression type
    // is at 36, the encryption type at 37, the mode at 38, the key bits 256 at 40, the iteration
    // count 1000 at 43, the salt length at 47 and the salt from 48.
    const V1::Header header(Enc::Aes256, Salt, true, 1000, "pw");
    QCOMPARE(header.byteArray(),
             QByteArray::fromHex("5175696c6c6d61727368446174612020" "01000000" "06000000" "00000000"
                                 "e803000000000000" "01" "03" "01" "02" "0001" "01" "e8030000" "08"
                                 "0102030405060708"));
    // Without cipher and compression, version 2 differs from version 1 in its layout only by 8
    // more zero bytes at the end: 36 + 8 = 44.
    const V2::Header plain(Enc::NoCipher, QByteArray(), false, 5, "pw");
    QCOMPARE(plain.byteArray(), QByteArray::fromHex("5175696c6c6d61727368446174612020" "02000000" "00000000"
                                                    "00000000" "0500000000000000" "0000000000000000"));
}

void TestHeader::sizes_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<int>("size");
    // The fixed part is 36 bytes. Compression adds 1, and encryption adds 11 bytes of fields plus
    // the 8-byte salt: 36 + 19 = 55, or 56 with both. The salt passed without a cipher is not
    // written.
    QTest::newRow("v1 plain") << 1 << Enc::NoCipher << false << 36;
    QTest::newRow("v1 compressed") << 1 << Enc::NoCipher << true << 37;
    QTest::newRow("v1 AES-256") << 1 << Enc::Aes256 << false << 55;
    QTest::newRow("v1 AES-256 compressed") << 1 << Enc::Aes256 << true << 56;
    QTest::newRow("v2 plain") << 2 << Enc::NoCipher << false << 44;
    QTest::newRow("v2 compressed") << 2 << Enc::NoCipher << true << 45;
    // Version 2 adds the wrapped key and 8 reserved bytes: 36 + 19 + 80 + 8 = 143 for AES-256.
    QTest::newRow("v2 AES-256") << 2 << Enc::Aes256 << false << 143;
    QTest::newRow("v2 AES-256 compressed") << 2 << Enc::Aes256 << true << 144;
    QTest::newRow("v2 DES3") << 2 << Enc::Des3 << false << 44 + 19 + 56;
}

void TestHeader::sizes()
{
    QFETCH(int, version);
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    QFETCH(int, size);
    if (version == 1) {
        const V1::Header header(algorithm, Salt, compression, 1, "pw");
        QCOMPARE(header.getSize(), size);
        QCOMPARE(header.byteArray().size(), size);
        return;
    }
    const QByteArray bytes = v2Bytes(algorithm, compression);
    QCOMPARE(bytes.size(), size);
    // The size is asked of a header that was read, so it must follow from the parsed fields and
    // not from constructor arguments.
    V2::Header read("pw");
    readInto(bytes, read);
    QCOMPARE(read.getSize(), size);
}

void TestHeader::writeThenRead_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<int>("wrappedLength");
    // Wrapped key lengths indexed by the numeric value of Algorithm, so the order must match the
    // enum. The last entry is 0 because there is no key to wrap.
    const int wrapped[] = {24, 40, 56, 48, 64, 80, 0};
    for (int a = 0; a <= 6; ++a) {
        for (bool compression : {false, true})
            QTest::addRow("%d%s", a, compression ? " compressed" : "") << Algorithm(a) << compression << wrapped[a];
    }
}

void TestHeader::writeThenRead()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    QFETCH(int, wrappedLength);
    // A size above 32 bits shows that all 8 bytes of the field are written and read.
    const V1::Header v1(algorithm, Salt, compression, 123456789012LL, "pw");
    V1::Header v1Read("pw");
    readInto(v1.byteArray(), v1Read);
    QVERIFY(v1Read == v1);
    QCOMPARE(v1Read.fileSize(), quint64(123456789012LL));

    V2::Header v2(algorithm, Salt, compression, 77, "pw");
    if (v2.encryptionInfo()) {
        QCOMPARE(V1::EncryptionInfo::getKeyLength(*v2.encryptionInfo()), wrappedLength);
        v2.encryptionInfo()->setCryptedKey(randomData(wrappedLength));
        // Version 2 headers use 50000 iterations, while version 1 headers use 1000; the master key
        // comparisons below depend on these counts.
        QCOMPARE(v2.encryptionInfo()->kdfIteration(), 50000);
    }
    V2::Header v2Read("pw");
    readInto(v2.byteArray(), v2Read);
    QVERIFY(v2Read == v2);
    if (v2.encryptionInfo())
        QCOMPARE(v2Read.encryptionInfo()->cryptedKey(), v2.encryptionInfo()->cryptedKey());
    QCOMPARE(v2Read.isEncrypted(), algorithm != Enc::NoCipher);
}

// The stored key bits select the variant within a cipher type. For Triple-DES, 112 and 128 give
// the two-key form and the other values here the three-key form, even 100. AES falls back to 128
// for an unknown 200, and DES ignores the number.
void TestHeader::keyBitsPickTheKeySize_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("keyBits");
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<int>("wrappedLength");
    QTest::newRow("Triple-DES 128") << 2 << 128 << Enc::Des112 << 40;
    QTest::newRow("Triple-DES 112") << 2 << 112 << Enc::Des112 << 40;
    QTest::newRow("Triple-DES 192") << 2 << 192 << Enc::Des3 << 56;
    QTest::newRow("Triple-DES 168") << 2 << 168 << Enc::Des3 << 56;
    QTest::newRow("Triple-DES 100") << 2 << 100 << Enc::Des3 << 56;
    QTest::newRow("AES 200") << 3 << 200 << Enc::Aes128 << 48;
    QTest::newRow("AES 192") << 3 << 192 << Enc::Aes192 << 64;
    QTest::newRow("DES 999") << 1 << 999 << Enc::Des << 24;
}

void TestHeader::keyBitsPickTheKeySize()
{
    QFETCH(int, type);
    QFETCH(int, keyBits);
    QFETCH(Algorithm, algorithm);
    QFETCH(int, wrappedLength);
    // Without compression the encryption fields start at 36, one byte earlier than in the
    // compressed headers of the other tests.
    QByteArray bytes = v2Bytes(Enc::Aes256, false);
    // Type byte at 36, key bits at 39; the wrapped key follows the 8-byte salt.
    bytes[36] = char(type);
    // The key bits are little-endian: 999 is 0x03E7, stored as E7 and then 03.
    bytes[39] = char(keyBits & 0xFF);
    bytes[40] = char(keyBits >> 8);
    // The AES-256 key of 80 bytes is swapped for one of the expected length. If the reader chose
    // another length, the bytes after the key would be misread; for 112 bits the header shrinks
    // from 143 to 103 bytes.
    bytes.remove(55, 80);
    bytes.insert(55, QByteArray(wrappedLength, 'k'));
    V2::Header header("pw");
    readInto(bytes, header);
    QCOMPARE(header.encryptionInfo()->algorythm(), algorithm);
    QCOMPARE(header.encryptionInfo()->cryptedKey(), QByteArray(wrappedLength, 'k'));
    QCOMPARE(header.getSize(), bytes.size());
}

// The salt length is stored in one byte, so 0 and 255 are its limits. With 255 the header is 36 +
// 11 + 255 = 302 bytes.
void TestHeader::saltLengths()
{
    for (int length : {0, 255}) {
        const QByteArray salt = randomData(length);
        V1::Header header(Enc::Aes128, salt, false, 1, "pw");
        QCOMPARE(header.getSize(), 36 + 11 + length);
        V1::Header read("pw");
        readInto(header.byteArray(), read);
        QCOMPARE(read.encryptionInfo()->kdfSalt(), salt);
        // The key is derived from the password and the salt that was read, so it also shows that
        // the salt came back whole.
        QCOMPARE(read.encryptionInfo()->masterKey(), Enc::Key::generateAdvanced(Enc::Aes128, "pw", salt, 1000));
    }
}

void TestHeader::otherFlagBitsAreIgnored()
{
    QByteArray bytes = V1::Header(Enc::NoCipher, QByteArray(), true, 9, "pw").byteArray();
    // Offset 20 is the lowest byte of the little-endian flags. The added bit must neither cause a
    // refusal nor switch encryption on.
    bytes[20] = char(bytes[20] | 0x10);
    V1::Header header("pw");
    readInto(bytes, header);
    QVERIFY(header.compressionInfo());
    QVERIFY(!header.encryptionInfo());
}

void TestHeader::refusedHeaders_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray v1 = V1::Header(Enc::Aes256, Salt, true, 1000, "pw").byteArray();
    const QByteArray v2 = v2Bytes(Enc::Aes256, true);
    // Overwrites as many bytes as value has, so the length and the later offsets stay the same. A
    // zero byte has to be passed as QByteArray(n, '\0'), since a literal "\0" would convert to an
    // empty array and change nothing.
    auto with = [](QByteArray bytes, int at, const QByteArray& value) {
        bytes.replace(at, value.size(), value);
        return bytes;
    };
    const QString truncated = QStringLiteral("Container header is truncated");
    QTest::newRow("no signature") << 1 << QByteArray("QuillmarshData!!").append(v1.mid(16))
                                  << QString("CryptoContainerV1Header Signatures not equal");
    // With no bytes at all the signature comparison fails first, so the text is not the one for
    // truncation. The version 2 reader reports it with the same V1 wording.
    QTest::newRow("empty") << 2 << QByteArray() << QString("CryptoContainerV1Header Signatures not equal");
    QTest::newRow("version 3") << 2 << with(v2, 16, QByteArray::fromHex("03000000"))
                               << QString("Unknown header version 3. Last known version is a 2");
    QTest::newRow("version 2 to the v1 reader") << 1 << v2 << QString("Unknown header version 2. Last known version is a 1");
    QTest::newRow("version 1 to the v2 reader") << 2 << v1 << QString("Unknown header version 1. Last known version is a 2");
    // The version is shown as unsigned, so four ff bytes appear as 4294967295 and not as -1.
    QTest::newRow("negative version") << 1 << with(v1, 16, QByteArray::fromHex("ffffffff"))
                                      << QString("Unknown header version 4294967295. Last known version is a 1");
    QTest::newRow("compression type 2") << 1 << with(v1, 36, "\x02")
                                        << QString("Unsupported compression type 2. Supported version is a 1");
    QTest::newRow("encryption type 4") << 1 << with(v1, 37, "\x04") << QString("Unsupported encryption type 4");
    QTest::newRow("mode 2") << 1 << with(v1, 38, "\x02") << QString("Unsupported encryption mode type 2");
    QTest::newRow("iterations 0") << 1 << with(v1, 43, QByteArray(4, '\0'))
                                  << QString("Unsupported key derivation iteration count 0");
    QTest::newRow("iterations 2^31-1") << 1 << with(v1, 43, QByteArray::fromHex("ffffff7f"))
                                       << QString("Unsupported key derivation iteration count 2147483647");
    // Keeps the header up to its compression byte and puts 0 in place of the encryption type at
    // 37, while the flags still announce encryption.
    QTest::newRow("encrypted flag without a cipher") << 2 << with(v2.left(37) + QByteArray(1, '\0')
                                                                  + QByteArray(8, '\0'), 20, "\x06")
                                                     << QString("Container header announces encryption without a cipher");
    // The cuts begin at 17, where the signature is whole, and fall in different fields. At 135 the
    // last byte of the wrapped key (56 to 135) is gone, at 140 half of the reserved bytes.
    for (int cut : {17, 20, 24, 30, 36, 37, 40, 50, 60, 135, 140}) {
        QTest::addRow("v2 cut at %d", cut) << 2 << v2.left(cut) << truncated;
    }
    // In version 1, 36 drops the compression byte, 47 the salt length and 55 the last byte of the
    // salt.
    for (int cut : {30, 36, 47, 55}) {
        QTest::addRow("v1 cut at %d", cut) << 1 << v1.left(cut) << truncated;
    }
}

void TestHeader::refusedHeaders()
{
    QFETCH(int, version);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString message = invalidDataOf([&] {
        if (version == 1) {
            V1::Header header("pw");
            readInto(bytes, header);
        } else {
            V2::Header header("pw");
            readInto(bytes, header);
        }
    });
    QCOMPARE(message, error);
}

// The MAC is an HMAC-SHA256 over the whole header, keyed with the SHA-256 of the key derived from
// the password. The test computes it independently, so a change of key, hash or covered bytes
// shows up even if writer and reader still agree.
void TestHeader::headerMac()
{
    V2::Header written(Enc::Aes192, Salt, true, 99, "pw");
    // Must precede the MAC, as the wrapped key is among the bytes it covers.
    written.encryptionInfo()->setCryptedKey(randomData(64));
    const QByteArray mac = V2::HeaderValidate(&written).byteArray();
    QCOMPARE(mac.size(), 32);
    const QByteArray key = QCryptographicHash::hash(
        Enc::Key::generateAdvanced(Enc::Aes192, "pw", Salt, 50000), QCryptographicHash::Sha256);
    QCOMPARE(mac, QMessageAuthenticationCode::hash(written.byteArray(), key, QCryptographicHash::Sha256));

    const QByteArray stored = written.byteArray() + mac;
    V2::Header read("pw");
    QDataStream in(stored);
    in >> read;
    // Takes its key and bytes from the header it points to, so the header has to be read first.
    // That also leaves the stream at the MAC. Acceptance is silent; a mismatch would throw.
    V2::HeaderValidate check(&read);
    in >> check;

    V2::Header wrong("other");
    QDataStream again(stored);
    // A wrong password does not disturb the parsing, since the header fields are stored in the
    // clear. It shows only when the MAC is checked, with the same text as a damaged header.
    again >> wrong;
    V2::HeaderValidate refuse(&wrong);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Container header is corrupted")));
    QCOMPARE(invalidDataOf([&] { again >> refuse; }),
             QStringLiteral("Incorrect decryption password (Container header is corrupted)"));
}

// A value of -1 switches that kind of damage off. With compression and AES-256 the salt is at 48
// to 55, the wrapped key at 56 to 135, the reserved bytes at 136 to 143 and the MAC at 144 to 175.
void TestHeader::headerMacFindsEveryChange_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<int>("cutTo");
    QTest::newRow("content size") << 28 << -1;
    QTest::newRow("salt") << 49 << -1;
    QTest::newRow("wrapped key") << 70 << -1;
    QTest::newRow("reserved64") << 137 << -1;
    QTest::newRow("MAC") << 150 << -1;
    // Offset 21 is the second flags byte, so its lowest bit is flag bit 8. The reader accepts it,
    // but the MAC must still notice it.
    QTest::newRow("flag bit 8") << 21 << -1;
    // Cutting at 170 leaves 26 of the 32 MAC bytes, and 144 leaves none. Both count as corruption,
    // not as a truncated header.
    QTest::newRow("MAC cut") << -1 << 170;
    QTest::newRow("MAC missing") << -1 << 144;
}

void TestHeader::headerMacFindsEveryChange()
{
    QFETCH(int, flipAt);
    QFETCH(int, cutTo);
    V2::Header written(Enc::Aes256, Salt, true, 99, "pw");
    written.encryptionInfo()->setCryptedKey(randomData(80));
    QByteArray stored = written.byteArray() + V2::HeaderValidate(&written).byteArray();
    QCOMPARE(stored.size(), 176);
    if (flipAt >= 0)
        stored[flipAt] = char(stored[flipAt] ^ 0x01);
    if (cutTo >= 0)
        stored.truncate(cutTo);
    // The changes were chosen so that this step succeeds; an exception here would fail the test
    // before the MAC is checked.
    V2::Header read("pw");
    QDataStream in(stored);
    in >> read;
    V2::HeaderValidate check(&read);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Container header is corrupted")));
    QCOMPARE(invalidDataOf([&] { in >> check; }),
             QStringLiteral("Incorrect decryption password (Container header is corrupted)"));
}

QTEST_GUILESS_MAIN(TestHeader)
#include "tst_header.moc"
