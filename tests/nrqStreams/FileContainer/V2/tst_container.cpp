/*
 * Tests version 2 of the container, which adds wrapped key material and two MACs when a cipher is
 * used. An encrypted container holds header, 32-byte header MAC, IV, ciphertext and a 32-byte
 * trailing MAC. The header MAC lets a wrong password or a damaged header be refused at open, while
 * damage behind it, the IV included, makes the read fail. For encrypted data validate() turns true
 * only after everything has been read. With IV, salt and keys fixed, the output is compared byte
 * for byte with a container built in Python.
 */
#include "Encryption/key.h"
#include "FileContainer/V2/header.h"

#include "containertestsupport.h"

#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;
using NRQ::Core::Encryption::Algorithm;
namespace Enc = NRQ::Core::Encryption;

Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)

namespace {

constexpr int MiB = 1 << 20;
// One text covers a wrong password and a damaged header, because both show as a header MAC that
// does not match and the reader cannot tell them apart.
const QString WrongPassword = QStringLiteral("Incorrect decryption password (Container header is corrupted)");

// Builds a container from a given IV, salt and key material, with the same password the Python
// calls use. An empty result means that open() refused the arguments; the reason is then copied to
// error, if there is one to fill. On success error keeps its old content.
QByteArray reproducible(const QByteArray& content, Algorithm algorithm, bool compression, const QByteArray& iv,
                        const QByteArray& salt, const QByteArray& keys, QString* error = nullptr)
{
    FileContainer::V2::Package writer(bufferOver(content, false), content.size(), algorithm, "secret", compression, iv,
                                      salt, keys);
    if (!writer.open(QIODevice::ReadOnly)) {
        if (error)
            *error = writer.errorString();
        return QByteArray();
    }
    return readToEnd(writer, 100000).data;
}

} // namespace

class TestV2Container : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void layoutWithoutEncryption();
    void keysAndIv();
    void reproducibleOutputMatchesPython_data();
    void reproducibleOutputMatchesPython();
    void readsContainersBuiltInPython_data();
    void readsContainersBuiltInPython();
    void refusesWeakCiphersAndOddKeys();
    void wrongPasswordFailsAtOpen();
    void damagedHeaderFailsAtOpen_data();
    void damagedHeaderFailsAtOpen();
    void damagedBodyFailsTheRead_data();
    void damagedBodyFailsTheRead();
    void validateNeedsTheWholeContainer();
    void refusesAVersion1Container();
};

void TestV2Container::roundTrip_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("chunk");
    for (Algorithm algorithm : {Enc::NoCipher, Enc::Des3, Enc::Aes128, Enc::Aes192, Enc::Aes256}) {
        for (bool compression : {false, true}) {
            // Sizes 0 to 17 cover empty content and the edge of a 16-byte AES block. 3 MiB + 1
            // needs many reads at both of its chunk sizes.
            for (int size : {0, 1, 16, 17, 3 * MiB + 1}) {
                // Triple-DES is slow and its block edges are covered by the small sizes.
                if (size > 5000 && algorithm == Enc::Des3)
                    continue;
                for (qint64 chunk : size < 5000 ? QList<qint64>{1, 4093} : QList<qint64>{4093, MiB}) {
                    QTest::addRow("alg %d%s %d read %lld", int(algorithm), compression ? " gzip" : "", size, chunk)
                        << algorithm << compression << size << chunk;
                }
            }
        }
    }
}

void TestV2Container::roundTrip()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    QFETCH(int, size);
    QFETCH(qint64, chunk);
    // The parity of the size picks the content: 1, 17 and 3 MiB + 1 are random, 0 and 16
    // compressible.
    const QByteArray content = (size % 2) ? randomData(size, size) : compressibleData(size, size);
    const QByteArray container = packed(2, content, algorithm, "password", compression, chunk);
    QVERIFY(!container.isEmpty());
    const Unpacked result = unpacked(2, container, "password", chunk);
    QVERIFY2(result.opened, qPrintable(result.openError));
    QVERIFY2(!result.read.failed, qPrintable(result.read.error));
    QVERIFY(result.read.data == content);
    QCOMPARE(result.realSize, quint64(size));
    // This has to hold for the rows without a cipher too, although their containers carry no MAC.
    QVERIFY(result.valid);
}

void TestV2Container::layoutWithoutEncryption()
{
    const QByteArray content = randomData(500);
    const QByteArray plain = packed(2, content, Enc::NoCipher, "pw", false);
    // The plain header is 44 bytes, 8 more than in version 1. Nothing follows the content, so
    // there is neither an IV nor a MAC without a cipher.
    QCOMPARE(plain.size(), 44 + 500);
    QCOMPARE(plain.mid(44), content);
    const QByteArray gzip = packed(2, content, Enc::NoCipher, "pw", true);
    // Compression adds one header byte, so the gzip data starts at 44 + 1 = 45.
    QCOMPARE(gzip.mid(45, 3), QByteArray::fromHex("1f8b08"));
    const Unpacked result = unpacked(2, plain, "any", 77);
    QVERIFY(result.opened && result.valid);
    QCOMPARE(result.read.data, content);
}

void TestV2Container::keysAndIv()
{
    // Without explicit values the writer makes its own IV, salt and keys; the sizes below are what
    // it must come up with for AES-192.
    FileContainer::V2::Package random(bufferOver("content", false), 7, Enc::Aes192, "pw", false);
    QVERIFY(random.open(QIODevice::ReadOnly));
    // The key material is twice the cipher's key length: 2 * 24 = 48 bytes.
    QCOMPARE(random.encryptionKey().size(), 48);
    QCOMPARE(random.salt().size(), 8);
    QCOMPARE(random.iv().size(), 16);
    // The key material is stored encrypted and padded. 48 is already a multiple of the 16-byte
    // block, so the padding adds a whole block: 48 + 16 = 64.
    QCOMPARE(random.header().encryptionInfo()->cryptedKey().size(), 64);

    const QByteArray iv = randomData(8, 1), salt = randomData(8, 2), keys = randomData(48, 3);
    // Given values must be used unchanged. Triple-DES also has 24-byte keys, hence 48 bytes again,
    // but its block and IV are 8 bytes.
    FileContainer::V2::Package given(bufferOver("content", false), 7, Enc::Des3, "pw", true, iv, salt, keys);
    QVERIFY(given.open(QIODevice::ReadOnly));
    QCOMPARE(given.encryptionKey(), keys);
    QCOMPARE(given.salt(), salt);
    QCOMPARE(given.iv(), iv);
    // The same rule with 8-byte blocks: 48 + 8 = 56.
    QCOMPARE(given.header().encryptionInfo()->cryptedKey().size(), 56);
}

void TestV2Container::reproducibleOutputMatchesPython_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    for (Algorithm algorithm : {Enc::NoCipher, Enc::Des3, Enc::Aes128, Enc::Aes192, Enc::Aes256}) {
        for (bool compression : {false, true})
            QTest::addRow("alg %d%s", int(algorithm), compression ? " gzip" : "") << algorithm << compression;
    }
}

void TestV2Container::reproducibleOutputMatchesPython()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    NRQ_REQUIRE_REFERENCE(reference);
    const QByteArray content = compressibleData(MiB + 5);
    const bool encrypted = algorithm != Enc::NoCipher;
    // The lengths come from the cipher, since a wrong length is refused at open. Without a cipher
    // both IV and keys stay empty.
    const QByteArray iv = encrypted ? randomData(Enc::Key::ivLength(algorithm), 4) : QByteArray();
    const QByteArray salt = randomData(8, 5);
    const QByteArray keys = encrypted ? randomData(2 * Enc::Key::length(algorithm), 6) : QByteArray();
    const QByteArray first = reproducible(content, algorithm, compression, iv, salt, keys);
    QVERIFY(!first.isEmpty());
    // Two runs are compared before Python is involved, so anything random or time-dependent left
    // in the output is reported as such and not as a format difference.
    QVERIFY2(first == reproducible(content, algorithm, compression, iv, salt, keys), "two runs differ");

    QByteArray expected;
    QString error;
    // The arguments must mirror what the writer does on its own: 50000 is its iteration count, and
    // another value would change the output. Without a cipher the script expects -1 as algorithm
    // and "-" as salt.
    QVERIFY2(reference.run(QStringLiteral("pack"), content,
                           {QStringLiteral("2"), QString::number(encrypted ? int(algorithm) : -1), hex("secret"),
                            compression ? QStringLiteral("1") : QStringLiteral("0"), hex(iv),
                            encrypted ? hex(salt) : QStringLiteral("-"), hex(keys), QStringLiteral("50000")},
                           &expected, &error),
             qPrintable(error));
    // Equality covers the gzip bytes too, so the compressed stream, its header included, has to
    // match what Python produces and not merely decompress to the same content.
    QVERIFY2(first == expected, "differs from the container built in Python");
    QByteArray decoded;
    QVERIFY2(reference.run(QStringLiteral("unpack"), first, {hex("secret")}, &decoded, &error), qPrintable(error));
    QVERIFY(decoded == content);
}

void TestV2Container::readsContainersBuiltInPython_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("compression");
    // Starts at 0, so there is no row without a cipher; the test derives IV and key lengths from
    // the algorithm number.
    for (int algorithm = 0; algorithm <= 5; ++algorithm) {
        for (bool compression : {false, true})
            QTest::addRow("alg %d%s", algorithm, compression ? " gzip" : "") << algorithm << compression;
    }
}

void TestV2Container::readsContainersBuiltInPython()
{
    QFETCH(int, algorithm);
    QFETCH(bool, compression);
    NRQ_REQUIRE_REFERENCE(reference);
    // DES and two-key Triple-DES are read although no longer written.
    const QByteArray content = randomData(400003);
    const Algorithm cipher = Algorithm(algorithm);
    QByteArray container;
    // Key material and IV are sized for the cipher under test, as the writer would do, so the DES
    // rows get shorter values than the AES rows.
    QVERIFY(reference.run(QStringLiteral("pack"), content,
                          {QStringLiteral("2"), QString::number(algorithm), hex("secret"),
                           compression ? QStringLiteral("1") : QStringLiteral("0"),
                           hex(randomData(Enc::Key::ivLength(cipher), 7)), hex(randomData(8, 8)),
                           hex(randomData(2 * Enc::Key::length(cipher), 9)), QStringLiteral("50000")},
                          &container));
    const Unpacked result = unpacked(2, container, "secret", 6000);
    QVERIFY2(result.opened, qPrintable(result.openError));
    QVERIFY2(!result.read.failed, qPrintable(result.read.error));
    QVERIFY(result.read.data == content);
    QVERIFY(result.valid);
}

void TestV2Container::refusesWeakCiphersAndOddKeys()
{
    for (Algorithm weak : {Enc::Des, Enc::Des112}) {
        QString error;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("too weak")));
        // The cipher is refused although IV, salt and keys are left empty, so its strength alone
        // decides here.
        QVERIFY(reproducible("x", weak, false, QByteArray(), QByteArray(), QByteArray(), &error).isEmpty());
        QCOMPARE(error, QStringLiteral("Encryption algorithm is too weak for new data"));
    }
    QString error;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Key material")));
    // AES-256 needs 2 * 32 = 64 bytes of key material, so 40 is refused.
    QVERIFY(reproducible("x", Enc::Aes256, false, QByteArray(), QByteArray(), randomData(40), &error).isEmpty());
    QVERIFY(error.contains(QStringLiteral("Key material")));
    // Each call accounts for one message, so a refused IV length is expected to log two critical
    // lines.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    // 5 bytes cannot be an IV for AES, which needs 16. The old text in error cannot hide a
    // success, because the result would then not be empty and this line would fail first.
    QVERIFY(reproducible("x", Enc::Aes256, false, randomData(5), QByteArray(), QByteArray(), &error).isEmpty());
    QVERIFY(!error.isEmpty());
}

void TestV2Container::wrongPasswordFailsAtOpen()
{
    const QByteArray container = packed(2, randomData(1000), Enc::Aes256, "right", true);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Container header is corrupted")));
    // The parentheses in this text would form a group in a regular expression, hence the escape.
    // The text also contains the shorter one above, so the more general pattern is registered
    // first, for the message that comes first.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(WrongPassword)));
    const Unpacked result = unpacked(2, container, "wrong");
    QVERIFY(!result.opened);
    QCOMPARE(result.openError, WrongPassword);
}

void TestV2Container::damagedHeaderFailsAtOpen_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<int>("cutTo");
    QTest::addColumn<QString>("error");
    // The header size adds up as 44 plain, 1 for compression, 19 for encryption as in version 1,
    // and 80 for the wrapped key (64 bytes of key material plus a block of padding), which gives
    // 144.
    const QString truncated = QStringLiteral("Container header is truncated");
    // AES-256 with compression: header 144 bytes, header MAC 144..175, IV 176..191.
    QTest::newRow("content size") << 28 << -1 << WrongPassword;
    QTest::newRow("salt") << 50 << -1 << WrongPassword;
    QTest::newRow("wrapped key") << 100 << -1 << WrongPassword;
    QTest::newRow("header MAC") << 160 << -1 << WrongPassword;
    // The iteration count feeds the key derivation, so changing it has the same effect as a wrong
    // password.
    QTest::newRow("iteration count") << 43 << -1 << WrongPassword;
    QTest::newRow("cut inside the header") << -1 << 100 << truncated;
    // A cut inside the MAC is reported as a wrong password and not as truncation. Only cuts in the
    // header itself or in the IV give the truncation text.
    QTest::newRow("cut inside the header MAC") << -1 << 150 << WrongPassword;
    QTest::newRow("cut inside the IV") << -1 << 180 << truncated;
}

void TestV2Container::damagedHeaderFailsAtOpen()
{
    QFETCH(int, flipAt);
    QFETCH(int, cutTo);
    QFETCH(QString, error);
    // The offsets in the rows hold only for this combination of AES-256 and compression; another
    // cipher would move the MAC and the IV.
    QByteArray container = packed(2, compressibleData(10000), Enc::Aes256, "pw", true);
    if (flipAt >= 0)
        container[flipAt] = char(container[flipAt] ^ 0x04);
    if (cutTo >= 0)
        container.truncate(cutTo);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    // A failed header MAC logs two messages and a truncation one. Registering two for both would
    // fail the truncation rows, because an expected message that never comes is an error.
    if (error == WrongPassword)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    const Unpacked result = unpacked(2, container, "pw");
    QVERIFY(!result.opened);
    QCOMPARE(result.openError, error);
}

// flipFromEnd counts back from the end, where 1 is the last byte; 0 means no flip and -1 selects
// the IV. cutBy removes bytes when positive and appends one when negative.
void TestV2Container::damagedBodyFailsTheRead_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("compression");
    QTest::addColumn<int>("flipFromEnd");
    QTest::addColumn<int>("cutBy");
    QTest::addColumn<qint64>("chunk");
    for (bool compression : {false, true}) {
        const char* name = compression ? "gzip" : "plain";
        QTest::addRow("%s: trailing MAC flipped", name) << Enc::Aes256 << compression << 1 << 0 << qint64(4096);
        QTest::addRow("%s: trailing MAC flipped, reads of 1", name) << Enc::Aes256 << compression << 5 << 0 << qint64(1);
        // The MAC takes the last 32 bytes and the last AES block the 16 before it, so 40 from the
        // end falls in that block.
        QTest::addRow("%s: last ciphertext block flipped", name) << Enc::Aes256 << compression << 40 << 0 << qint64(4096);
        // The container must stay longer than 3000 bytes even when compressed, or the index would
        // fall outside it.
        QTest::addRow("%s: ciphertext flipped", name) << Enc::Aes256 << compression << 3000 << 0 << qint64(4096);
        QTest::addRow("%s: IV flipped", name) << Enc::Aes256 << compression << -1 << 0 << qint64(4096);
        QTest::addRow("%s: cut by 1", name) << Enc::Aes256 << compression << 0 << 1 << qint64(4096);
        QTest::addRow("%s: cut by the MAC", name) << Enc::Aes256 << compression << 0 << 32 << qint64(4096);
        // 32 for the MAC plus one block of 16. What remains is still whole blocks, so the length
        // of the ciphertext does not reveal the cut.
        QTest::addRow("%s: cut by MAC and a block", name) << Enc::Aes256 << compression << 0 << 48 << qint64(4096);
        QTest::addRow("%s: byte appended", name) << Enc::Aes256 << compression << 0 << -1 << qint64(4096);
        // The only kind of row without a MAC: the loss has to be noticed from the content size or
        // the end of the gzip data.
        QTest::addRow("%s: no cipher, cut by 1", name) << Enc::NoCipher << compression << 0 << 1 << qint64(4096);
    }
}

void TestV2Container::damagedBodyFailsTheRead()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, compression);
    QFETCH(int, flipFromEnd);
    QFETCH(int, cutBy);
    QFETCH(qint64, chunk);
    // Reading byte by byte is slow, so that row uses a shorter content. Its flip at 5 from the end
    // still lands in the MAC.
    QByteArray container = packed(2, compressibleData(chunk == 1 ? 5000 : 100000), algorithm, "pw", compression);
    if (flipFromEnd > 0)
        container[container.size() - flipFromEnd] = char(container[container.size() - flipFromEnd] ^ 0x01);
    if (flipFromEnd < 0) {
        // Skips the header and its 32-byte MAC, then goes to the fourth byte of the IV: 144 + 32 +
        // 3 = 179, or 178 without compression.
        const int ivAt = (compression ? 144 : 143) + 32 + 3;
        container[ivAt] = char(container[ivAt] ^ 0x01);
    }
    if (cutBy > 0)
        container.chop(cutBy);
    if (cutBy < 0)
        container.append('x');
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    const Unpacked result = unpacked(2, container, "pw", chunk);
    // The damage lies behind the header MAC, so opening must still succeed.
    QVERIFY(result.opened);
    QVERIFY2(result.read.failed, "damaged container read as whole");
    // Without a cipher there is no MAC to contradict the data, so valid may be true there and only
    // the failed read counts.
    QVERIFY(!result.valid || algorithm == Enc::NoCipher);
}

void TestV2Container::validateNeedsTheWholeContainer()
{
    const QByteArray content = randomData(100000);
    FileContainer::V2::Unpackage reader(bufferOver(packed(2, content, Enc::Aes128, "pw", false), false), "pw");
    QVERIFY(reader.open(QIODevice::ReadOnly));
    QVERIFY(reader.useEncryption() && !reader.useCompression());
    QCOMPARE(reader.iv().size(), 16);
    QVERIFY(!reader.read(1000).isEmpty());
    // Data has already been handed out, but the trailing MAC has not been reached, so the content
    // is not confirmed yet. Asking early must not disturb the stream: the read goes on below and
    // ends in a valid state.
    QVERIFY(!reader.validate());
    const ReadResult rest = readToEnd(reader, 999);
    QVERIFY(!rest.failed);
    QVERIFY(reader.validate());
}

void TestV2Container::refusesAVersion1Container()
{
    const QString error = QStringLiteral("Unknown header version 1. Last known version is a 2");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(error)));
    // The password is the right one, so the version number is the only reason left for the
    // refusal.
    const Unpacked result = unpacked(2, packed(1, randomData(10), Enc::Aes256, "pw", false), "pw");
    QVERIFY(!result.opened);
    QCOMPARE(result.openError, error);
}

QTEST_GUILESS_MAIN(TestV2Container)
#include "tst_container.moc"
