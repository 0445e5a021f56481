/*
 * Checks streams that encrypt or decrypt a source device while being read, for the DES and AES
 * variants in CBC and ECB mode. The helpers choose a key and IV that fit the algorithm, run one
 * stream to its end and return the outcome as a ReadResult. The openssl command line tool serves
 * as an independent reference for the bytes. Bad parameters are expected to throw from the
 * constructor, while bad data or a failing source shows up only during reading.
 */
#include "Codec/decryptionstream.h"
#include "Codec/encryptionstream.h"
#include "Encryption/key.h"
#include "Exception/exception.h"
#include "Stream/erroroperation.h"

#include "streamtestsupport.h"

#include <QProcess>
#include <QRegularExpression>

using namespace NRQ::Stream;
using namespace NrqStreamTest;
using NRQ::Core::Encryption::Algorithm;
using NRQ::Core::Encryption::Type;

Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)
Q_DECLARE_METATYPE(NRQ::Core::Encryption::Type)

namespace {

constexpr int MiB = 1 << 20;
// The longest key needed; shorter ones are cut from its front.
const QByteArray Key32 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

QByteArray keyFor(Algorithm algorithm)
{
    return Key32.left(NRQ::Core::Encryption::Key::length(algorithm));
}

// ECB chains no blocks and takes no IV, so it gets an empty one. For CBC the fixed 16 bytes are
// cut to the algorithm's IV length; being fixed, they make the ciphertext repeatable and so
// comparable with openssl's.
QByteArray ivFor(Algorithm algorithm, Type type)
{
    if (type == NRQ::Core::Encryption::Ecb)
        return QByteArray();
    return QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf").left(NRQ::Core::Encryption::Key::ivLength(algorithm));
}

int blockOf(Algorithm algorithm)
{
    // Relies on the enum order: the DES variants come first, up to Des3, and have 8-byte blocks,
    // and what follows has 16. An algorithm inserted into the enum has to respect that order.
    return algorithm <= NRQ::Core::Encryption::Des3 ? 8 : 16;
}

// Encrypts data in reads of chunk bytes. A stream that does not open is reported like a failed
// read, so callers need to test only the failed flag.
ReadResult encrypt(const QByteArray& data, Algorithm algorithm, Type type, const QByteArray& key, const QByteArray& iv,
                   qint64 chunk = 65536)
{
    EncryptionStream stream(bufferOver(data, false), algorithm, key, iv, type);
    if (!stream.open(QIODevice::ReadOnly))
        return ReadResult{QByteArray(), true, QStringLiteral("did not open"), 0};
    return readToEnd(stream, chunk);
}

ReadResult decrypt(const QByteArray& data, Algorithm algorithm, Type type, const QByteArray& key, const QByteArray& iv,
                   qint64 chunk = 65536)
{
    DecryptionStream stream(bufferOver(data, false), algorithm, key, iv, type);
    if (!stream.open(QIODevice::ReadOnly))
        return ReadResult{QByteArray(), true, QStringLiteral("did not open"), 0};
    return readToEnd(stream, chunk);
}

// Gives the cipher option for `openssl enc`. The triple DES names without a mode suffix, -des-ede
// and -des-ede3, are the ECB forms.
QString opensslName(Algorithm algorithm, Type type)
{
    const bool cbc = type == NRQ::Core::Encryption::Cbc;
    switch (algorithm) {
    case NRQ::Core::Encryption::Des:
        return cbc ? QStringLiteral("-des-cbc") : QStringLiteral("-des-ecb");
    case NRQ::Core::Encryption::Des112:
        return cbc ? QStringLiteral("-des-ede-cbc") : QStringLiteral("-des-ede");
    case NRQ::Core::Encryption::Des3:
        return cbc ? QStringLiteral("-des-ede3-cbc") : QStringLiteral("-des-ede3");
    case NRQ::Core::Encryption::Aes128:
        return cbc ? QStringLiteral("-aes-128-cbc") : QStringLiteral("-aes-128-ecb");
    case NRQ::Core::Encryption::Aes192:
        return cbc ? QStringLiteral("-aes-192-cbc") : QStringLiteral("-aes-192-ecb");
    // Takes Aes256, and also whatever value has no case of its own.
    default:
        return cbc ? QStringLiteral("-aes-256-cbc") : QStringLiteral("-aes-256-ecb");
    }
}

// `openssl enc` (the legacy provider carries DES) over data; empty on failure.
bool openssl(bool encryptIt, Algorithm algorithm, Type type, const QByteArray& data, QByteArray* output)
{
    // With -K the tool uses the hex key directly, without deriving one from a password or writing
    // a salt header, so its output is bare ciphertext. Naming the legacy provider stops the
    // default one from being loaded by itself, which is why both are listed.
    QStringList args{QStringLiteral("enc"), opensslName(algorithm, type), QStringLiteral("-K"),
                     QString::fromLatin1(keyFor(algorithm).toHex()), QStringLiteral("-provider"),
                     QStringLiteral("legacy"), QStringLiteral("-provider"), QStringLiteral("default")};
    // The IV must be the one the streams use, or the CBC ciphertexts would differ from the first
    // block on.
    if (type == NRQ::Core::Encryption::Cbc)
        args << QStringLiteral("-iv") << QString::fromLatin1(ivFor(algorithm, type).toHex());
    if (!encryptIt)
        args << QStringLiteral("-d");
    QProcess process;
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForStarted())
        return false;
    process.write(data);
    // Ends the tool's standard input. Without this it would keep waiting for data and
    // waitForFinished() would run into its limit.
    process.closeWriteChannel();
    // On this path, as on the one above, output is left untouched; callers pass an empty array and
    // look at the return value.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return false;
    *output = process.readAllStandardOutput();
    return true;
}

// Calls add once for each of the 6 algorithms in both modes, 12 times in all, so that several
// tests share the same table of ciphers.
void addAlgorithmRows(const std::function<void(const QByteArray&, Algorithm, Type)>& add)
{
    // The values 0 to 5 are the algorithms that have a cipher; 6 is the one the construction test
    // expects to be refused.
    for (int a = 0; a <= 5; ++a) {
        for (Type type : {NRQ::Core::Encryption::Cbc, NRQ::Core::Encryption::Ecb}) {
            const QByteArray name = NRQ::Core::Encryption::Key::name(Algorithm(a)).toLatin1() + "-"
                + QByteArray::number(NRQ::Core::Encryption::Key::length(Algorithm(a)) * 8)
                + (type == NRQ::Core::Encryption::Cbc ? "-cbc" : "-ecb");
            add(name, Algorithm(a), type);
        }
    }
}

} // namespace

class TestCipherStream : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void agreesWithOpenssl_data();
    void agreesWithOpenssl();
    void ciphertextLengths();
    void reportsTheIvInUse();
    void wrongKeyFailsTheRead();
    void ciphertextOfWrongLengthFails_data();
    void ciphertextOfWrongLengthFails();
    void refusedAlgorithmsFailAtConstruction_data();
    void refusedAlgorithmsFailAtConstruction();
    void sourceFailuresFailTheRead_data();
    void sourceFailuresFailTheRead();
    void toleratesPiecemealSources();
    void piecesAndRequestsAgreeWithOpenssl_data();
    void piecesAndRequestsAgreeWithOpenssl();
};

void TestCipherStream::roundTrip_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<qint64>("chunk");
    addAlgorithmRows([](const QByteArray& name, Algorithm algorithm, Type type) {
        // The sizes lie on and beside the 8- and 16-byte block borders, where the padding length
        // changes, with an empty input and one of several MiB added.
        for (int size : {0, 1, 7, 8, 9, 15, 16, 17, 4095, 3 * MiB + 1}) {
            // Single-byte reads are kept to the small sizes, since 3 MiB + 1 would take more than
            // three million of them. The odd sizes 13 and 4093 make requests end inside blocks.
            // That gives 9 * 3 + 2 = 29 rows for each cipher and mode.
            const QList<qint64> chunks = size < 5000 ? QList<qint64>{1, 13, 4096} : QList<qint64>{4093, MiB + 1};
            for (qint64 chunk : chunks)
                QTest::addRow("%s %d read %lld", name.constData(), size, chunk) << algorithm << type << size << chunk;
        }
    });
}

void TestCipherStream::roundTrip()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);
    QFETCH(int, size);
    QFETCH(qint64, chunk);
    const QByteArray data = randomData(size, size + 1);
    const ReadResult sealed = encrypt(data, algorithm, type, keyFor(algorithm), ivFor(algorithm, type), chunk);
    QVERIFY2(!sealed.failed, qPrintable(sealed.error));
    // Padding adds between one byte and a full block. With 16-byte blocks, 15 bytes become (0 + 1)
    // * 16 = 16, while 16 bytes become (1 + 1) * 16 = 32 and an empty input becomes 16.
    QCOMPARE(sealed.data.size(), (size / blockOf(algorithm) + 1) * blockOf(algorithm));
    const ReadResult opened = decrypt(sealed.data, algorithm, type, keyFor(algorithm), ivFor(algorithm, type), chunk);
    QVERIFY2(!opened.failed, qPrintable(opened.error));
    QVERIFY(opened.data == data);
}

void TestCipherStream::agreesWithOpenssl_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    addAlgorithmRows([](const QByteArray& name, Algorithm algorithm, Type type) {
        QTest::newRow(name.constData()) << algorithm << type;
    });
}

void TestCipherStream::agreesWithOpenssl()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);
    // 100003 leaves 3 bytes over for both block sizes, so the last block mixes data and padding.
    const QByteArray data = randomData(100003, 5);
    const ReadResult sealed = encrypt(data, algorithm, type, keyFor(algorithm), ivFor(algorithm, type), 4000);
    QVERIFY(!sealed.failed);
    QByteArray expected;
    QVERIFY2(openssl(true, algorithm, type, data, &expected), "openssl enc failed");
    QVERIFY2(sealed.data == expected, "ciphertext differs from openssl's");
    QByteArray opened;
    // The other direction: the tool must accept the stream's padding and return the data.
    QVERIFY(openssl(false, algorithm, type, sealed.data, &opened));
    QVERIFY(opened == data);
}

void TestCipherStream::ciphertextLengths()
{
    const Type cbc = NRQ::Core::Encryption::Cbc;
    // An empty input gives just one block of padding. The IV argument is empty too, and the length
    // of 16 rather than 32 shows that the IV is not written in front of the ciphertext.
    QCOMPARE(encrypt(QByteArray(), NRQ::Core::Encryption::Aes256, cbc, Key32, QByteArray()).data.size(), 16);
    QCOMPARE(encrypt(QByteArray(), NRQ::Core::Encryption::Des3, cbc, Key32.left(24), QByteArray()).data.size(), 8);
    QCOMPARE(encrypt(QByteArray(), NRQ::Core::Encryption::Des, cbc, Key32.left(8), QByteArray()).data.size(), 8);
    QCOMPARE(encrypt(QByteArray(32, 'x'), NRQ::Core::Encryption::Aes128, cbc, Key32.left(16), QByteArray()).data.size(),
             48);
}

void TestCipherStream::reportsTheIvInUse()
{
    const Type cbc = NRQ::Core::Encryption::Cbc;
    // Given an empty IV in CBC mode, the stream chooses one itself. The caller has to fetch it
    // through iv() and store it, because it is not in the output and decryption needs it.
    EncryptionStream first(bufferOver("x"), NRQ::Core::Encryption::Aes256, Key32, QByteArray(), cbc);
    EncryptionStream second(bufferOver("x"), NRQ::Core::Encryption::Aes256, Key32, QByteArray(), cbc);
    QCOMPARE(first.iv().size(), 16);
    // Two streams over the same key and text must not share an IV, or equal plaintexts would give
    // equal ciphertexts.
    QVERIFY(first.iv() != second.iv());
    EncryptionStream des(bufferOver("x"), NRQ::Core::Encryption::Des3, Key32.left(24), QByteArray(), cbc);
    QCOMPARE(des.iv().size(), 8);
    const QByteArray given = ivFor(NRQ::Core::Encryption::Aes128, cbc);
    // An IV passed in is reported unchanged.
    DecryptionStream decrypting(bufferOver("x"), NRQ::Core::Encryption::Aes128, Key32.left(16), given, cbc);
    QCOMPARE(decrypting.iv(), given);
    EncryptionStream ecb(bufferOver("x"), NRQ::Core::Encryption::Aes128, Key32.left(16), QByteArray(),
                         NRQ::Core::Encryption::Ecb);
    QCOMPARE(ecb.iv(), QByteArray());
}

void TestCipherStream::wrongKeyFailsTheRead()
{
    const Type cbc = NRQ::Core::Encryption::Cbc;
    const QByteArray iv = ivFor(NRQ::Core::Encryption::Aes256, cbc);
    const QByteArray sealed = encrypt(randomData(1000), NRQ::Core::Encryption::Aes256, cbc, Key32, iv).data;
    QByteArray wrongKey = Key32;
    // A single changed bit in the key is enough to garble every decrypted block.
    wrongKey[0] = char(wrongKey[0] ^ 1);
    DecryptionStream stream(bufferOver(sealed), NRQ::Core::Encryption::Aes256, wrongKey, iv, cbc);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    // The ciphertext carries no checksum, so the wrong key is noticed only at the last block,
    // where the padding makes no sense. Blocks before it may already have been handed out as
    // garbage.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("invalid PKCS #7 block padding")));
    QByteArray buffer(4096, '\0');
    // Reads directly instead of through readToEnd() in order to check the type and message of the
    // exception itself.
    try {
        while (!stream.atEnd())
            stream.read(buffer.data(), buffer.size());
        QFAIL("wrong key read without an error");
    } catch (const Exception::ErrorOperation& error) {
        QCOMPARE(error.message(), QStringLiteral("Incorrect decryption password"));
    }
    // The message also stays on the stream, for callers that look there after the exception.
    QCOMPARE(stream.errorString(), QStringLiteral("Incorrect decryption password"));
}

void TestCipherStream::ciphertextOfWrongLengthFails_data()
{
    QTest::addColumn<QByteArray>("ciphertext");
    // Even an empty plaintext encrypts to one block, so ciphertext of length 0 must be refused and
    // not read as empty data.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("17 bytes") << randomData(17);
    // 40 bytes are two AES blocks and half of a third; it would be whole for the 8-byte blocks of
    // DES.
    QTest::newRow("one block short of a whole") << randomData(40);
}

void TestCipherStream::ciphertextOfWrongLengthFails()
{
    QFETCH(QByteArray, ciphertext);
    // The pattern matches any text that is not empty: a critical message has to be logged, but its
    // wording, unlike that of the error below, is left open.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    const ReadResult result = decrypt(ciphertext, NRQ::Core::Encryption::Aes128, NRQ::Core::Encryption::Cbc,
                                      Key32.left(16), ivFor(NRQ::Core::Encryption::Aes128, NRQ::Core::Encryption::Cbc));
    QVERIFY(result.failed);
    QCOMPARE(result.error, QStringLiteral("Incorrect decryption password"));
}

void TestCipherStream::refusedAlgorithmsFailAtConstruction_data()
{
    // Held as plain int so that rows can carry values outside the enums; the test casts them on
    // use.
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    // Each row spoils one argument and keeps the others usable: 6 and 9 as algorithm, 2 as mode, a
    // key of 10 bytes, and an IV of 5 bytes where DES needs 8.
    QTest::newRow("no cipher") << 6 << 0 << Key32 << QByteArray(16, 'i');
    QTest::newRow("beyond the table") << 9 << 0 << Key32 << QByteArray(16, 'i');
    QTest::newRow("unknown mode") << 5 << 2 << Key32 << QByteArray(16, 'i');
    QTest::newRow("AES key of 10 bytes") << 5 << 0 << Key32.left(10) << QByteArray(16, 'i');
    QTest::newRow("DES IV of 5 bytes") << 0 << 0 << Key32.left(8) << QByteArray(5, 'i');
}

void TestCipherStream::refusedAlgorithmsFailAtConstruction()
{
    QFETCH(int, algorithm);
    QFETCH(int, type);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    auto source = bufferOver("plain");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    QVERIFY_EXCEPTION_THROWN(EncryptionStream(source, Algorithm(algorithm), key, iv, Type(type)),
                             NRQ::Exception::InvalidData);
    // Each ignoreMessage() covers a single message, so the second constructor needs its own.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    QVERIFY_EXCEPTION_THROWN(DecryptionStream(source, Algorithm(algorithm), key, iv, Type(type)),
                             NRQ::Exception::InvalidData);
    // Neither failed constructor may close the device, which still belongs to the caller.
    QVERIFY(source->isOpen());
}

void TestCipherStream::sourceFailuresFailTheRead_data()
{
    QTest::addColumn<bool>("stall");
    QTest::newRow("source stalls") << true;
    QTest::newRow("source fails") << false;
}

void TestCipherStream::sourceFailuresFailTheRead()
{
    QFETCH(bool, stall);
    auto source = scripted(randomData(1000), 100);
    // Both kinds of trouble must end in a failed read. A source that delivers nothing may neither
    // be waited for endlessly nor be taken as finished, since padding would then close a truncated
    // ciphertext that looks whole.
    if (stall)
        source->stallForever = true;
    else
        source->failAfter = 300;
    EncryptionStream stream(source, NRQ::Core::Encryption::Aes256, Key32, QByteArray(), NRQ::Core::Encryption::Cbc);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".")));
    const ReadResult result = readToEnd(stream, 256);
    QVERIFY(result.failed);
    QVERIFY(!result.error.isEmpty());
    QVERIFY(!stream.errorString().isEmpty());
}

void TestCipherStream::toleratesPiecemealSources()
{
    const QByteArray data = randomData(50000);
    const QByteArray iv = ivFor(NRQ::Core::Encryption::Aes192, NRQ::Core::Encryption::Cbc);
    // Pieces of 5 bytes going in and requests of 7 coming out both miss the 16-byte block size, so
    // the stream has to carry part blocks on one side and unread output on the other.
    auto source = scripted(data, 5, true);
    source->zeroReads = 1;
    EncryptionStream stream(source, NRQ::Core::Encryption::Aes192, Key32.left(24), iv, NRQ::Core::Encryption::Cbc);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    const ReadResult sealed = readToEnd(stream, 7);
    QVERIFY2(!sealed.failed, qPrintable(sealed.error));
    // Decrypted from an ordinary buffer with large reads, so only the encrypting side is put under
    // strain.
    QVERIFY(decrypt(sealed.data, NRQ::Core::Encryption::Aes192, NRQ::Core::Encryption::Cbc, Key32.left(24), iv).data
            == data);
}

void TestCipherStream::piecesAndRequestsAgreeWithOpenssl_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    QTest::addColumn<qint64>("piece");
    QTest::addColumn<qint64>("request");
    // Pieces and requests off the block grid leave part blocks and waiting output
    // between reads; requests of whole blocks take the bytes in the caller's buffer.
    const struct {
        const char* name;
        Algorithm algorithm;
        Type type;
    } ciphers[] = {{"aes-256-cbc", NRQ::Core::Encryption::Aes256, NRQ::Core::Encryption::Cbc},
                   {"aes-128-ecb", NRQ::Core::Encryption::Aes128, NRQ::Core::Encryption::Ecb},
                   {"des-ede3-cbc", NRQ::Core::Encryption::Des3, NRQ::Core::Encryption::Cbc}};
    for (const auto& cipher : ciphers) {
        // 1 << 30 is larger than any input used here, so the source can deliver everything at
        // once; 5 and 4099 are odd and keep ending inside blocks.
        for (qint64 piece : {qint64(1) << 30, qint64(5), qint64(4099)}) {
            // 4096 and MiB are whole numbers of blocks for both block sizes. 17 and MiB - 191 are
            // one byte past: 1048385 = 65524 * 16 + 1. With 3 ciphers and 3 pieces this makes 45
            // rows.
            for (qint64 request : {qint64(1), qint64(17), qint64(4096), qint64(MiB - 191), qint64(MiB)})
                QTest::addRow("%s-piece%lld-request%lld", cipher.name, static_cast<long long>(piece),
                              static_cast<long long>(request))
                    << cipher.algorithm << cipher.type << piece << request;
        }
    }
}

void TestCipherStream::piecesAndRequestsAgreeWithOpenssl()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);
    QFETCH(qint64, piece);
    QFETCH(qint64, request);
    // Tiny pieces get less data to keep the number of source reads down: 20011 bytes in pieces of
    // 5 are about 4000 reads, 300007 would be about 60000.
    const QByteArray data = randomData(piece < 100 ? 20011 : 300007, 9);
    const QByteArray key = keyFor(algorithm);
    const QByteArray iv = ivFor(algorithm, type);
    QByteArray expected;
    QVERIFY2(openssl(true, algorithm, type, data, &expected), "openssl enc failed");

    EncryptionStream sealing(scripted(data, piece), algorithm, key, iv, type);
    QVERIFY(sealing.open(QIODevice::ReadOnly));
    const ReadResult sealed = readToEnd(sealing, request);
    QVERIFY2(!sealed.failed, qPrintable(sealed.error));
    QVERIFY2(sealed.data == expected, "ciphertext differs from openssl's");

    // Starts from openssl's ciphertext, so decryption is measured against the tool and not merely
    // against this project's own encryption.
    DecryptionStream opening(scripted(expected, piece), algorithm, key, iv, type);
    QVERIFY(opening.open(QIODevice::ReadOnly));
    const ReadResult opened = readToEnd(opening, request);
    QVERIFY2(!opened.failed, qPrintable(opened.error));
    QVERIFY(opened.data == data);
}

QTEST_GUILESS_MAIN(TestCipherStream)
#include "tst_cipherstream.moc"
