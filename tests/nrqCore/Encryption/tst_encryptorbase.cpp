#include "Encryption/encryptoraes128.h"
#include "Encryption/encryptoraes192.h"
#include "Encryption/encryptoraes256.h"
#include "Encryption/encryptorbase.h"
#include "Encryption/encryptordes.h"
#include "Encryption/encryptordes112.h"
#include "Encryption/encryptordes3.h"

#include <crypto++/cryptlib.h>

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QtTest>

using namespace NRQ::Core::Encryption;

Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)
Q_DECLARE_METATYPE(NRQ::Core::Encryption::Type)

namespace {

const QByteArray Key8 = QByteArray::fromHex("0123456789abcdef");
const QByteArray Key16 = QByteArray::fromHex("0123456789abcdeffedcba9876543210");
const QByteArray Key24 = QByteArray::fromHex("0123456789abcdeffedcba987654321089abcdef01234567");
const QByteArray Key32 = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray Iv8 = QByteArray::fromHex("1122334455667788");
const QByteArray Iv16 = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
const QByteArray Fox = "The quick brown fox jumps over the lazy dog";

QSharedPointer<QIODevice> bufferOver(const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

EncryptorBase* ready(Algorithm algorithm, bool encrypt, Type type, const QByteArray& key,
                     const QByteArray& iv, QSharedPointer<QIODevice> source)
{
    EncryptorBase* encryptor = EncryptorBase::create(algorithm, encrypt, type);
    if (!encryptor)
        return nullptr;
    encryptor->setSource(source);
    encryptor->setIv(iv);
    encryptor->setKey(key);
    if (!encryptor->init()) {
        delete encryptor;
        return nullptr;
    }
    return encryptor;
}

// Pulls everything out with the given request size. Fails the test instead of
// spinning when the encryptor stops making progress.
QByteArray drain(EncryptorBase& encryptor, qint64 requestSize, qint64 sourceSize)
{
    QByteArray out;
    QByteArray chunk(int(requestSize), '\0');
    const qint64 callLimit = 2 * (sourceSize + 64) + 16;
    qint64 calls = 0;
    while (!encryptor.atEnd()) {
        const qint64 got = encryptor.readData(chunk.data(), requestSize);
        if (got < 0 || got > requestSize || ++calls > callLimit) {
            qWarning() << "bad read result" << got << "after calls" << calls;
            return QByteArray("<read failure>");
        }
        out.append(chunk.constData(), int(got));
    }
    return out;
}

QByteArray transform(Algorithm algorithm, bool encrypt, Type type, const QByteArray& key,
                     const QByteArray& iv, const QByteArray& input, qint64 requestSize = 4096)
{
    QScopedPointer<EncryptorBase> encryptor(ready(algorithm, encrypt, type, key, iv, bufferOver(input)));
    if (!encryptor)
        return QByteArray("<no encryptor>");
    return drain(*encryptor, requestSize, input.size());
}

void expectMisuseWarning()
{
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Encryptor read before init or without a source"));
}

int blockSizeOf(Algorithm algorithm)
{
    return algorithm <= Des3 ? 8 : 16;
}

QByteArray keyFor(Algorithm algorithm)
{
    switch (algorithm) {
    case Des:
        return Key8;
    case Des112:
        return Key16;
    case Des3:
        return Key24;
    case Aes128:
        return Key16;
    case Aes192:
        return Key24;
    default:
        return Key32;
    }
}

QByteArray ivFor(Algorithm algorithm, Type type)
{
    if (type == Ecb)
        return QByteArray();
    return algorithm <= Des3 ? Iv8 : Iv16;
}

void addAlgorithmModeRows()
{
    const struct {
        const char* name;
        Algorithm algorithm;
    } algorithms[] = {{"DES", Des},         {"DES-EDE2", Des112}, {"DES-EDE3", Des3},
                      {"AES-128", Aes128}, {"AES-192", Aes192},  {"AES-256", Aes256}};
    for (const auto& a : algorithms) {
        QTest::addRow("%s-CBC", a.name) << a.algorithm << Cbc;
        QTest::addRow("%s-ECB", a.name) << a.algorithm << Ecb;
    }
}

} // namespace

class TestEncryptorBase : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswer_data();
    void knownAnswer();
    void requestSizes_data();
    void requestSizes();
    void roundTrip_data();
    void roundTrip();
    void byteByByteReadsAtMostOneBlock_data();
    void byteByByteReadsAtMostOneBlock();
    void createPicksClass_data();
    void createPicksClass();
    void createRefusesUnknownAlgorithm_data();
    void createRefusesUnknownAlgorithm();
    void emptyIvIsGenerated_data();
    void emptyIvIsGenerated();
    void secondEmptyIvReplacesFirst_data();
    void secondEmptyIvReplacesFirst();
    void ecbKeepsGivenIv();
    void aesKeyLengthFollowsKeyNotClass();
    void unknownTypeFailsInit();
    void badKeyOrIvLengthThrowsFromInit_data();
    void badKeyOrIvLengthThrowsFromInit();
    void wrongKeyThrowsOnDecrypt_data();
    void wrongKeyThrowsOnDecrypt();
    void truncatedCiphertextThrows_data();
    void truncatedCiphertextThrows();
    void nothingReadAfterEnd();
    void readBeforeInitFails();
    void readWithoutSourceFails();
};

void TestEncryptorBase::knownAnswer_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Produced with `openssl enc -K -iv` (PKCS#7 padding).
    QTest::newRow("DES-CBC") << Des << Cbc << Key8 << Iv8 << Fox
        << QByteArray::fromHex("d2225e52253c7889ba2096328ceb9e8144e1c15dd62356eac764ffbf26c2096e"
                               "7b6d89f084637587f77281d5aa4c60dd");
    QTest::newRow("DES-ECB") << Des << Ecb << Key8 << QByteArray() << Fox
        << QByteArray::fromHex("a3c6e831ad654880167e47ec24f71d632c1a917234425365743a56f54ad72d0f"
                               "e0058a32a6999ca7f76382e86ca37cbd");
    QTest::newRow("DES-ECB-one-block") << Des << Ecb << Key8 << QByteArray() << QByteArray("01234567")
        << QByteArray::fromHex("fece28f58618b10a086f9a1d74c94d4e");
    QTest::newRow("DES-EDE2-CBC") << Des112 << Cbc << Key16 << Iv8 << Fox
        << QByteArray::fromHex("7ed09a95778f634313eff6d8ce163e2a8acdd99958cde38cfca4a0283309840b"
                               "63710afc6f98222b6ff41a4893c2d5be");
    QTest::newRow("DES-EDE2-ECB") << Des112 << Ecb << Key16 << QByteArray() << Fox
        << QByteArray::fromHex("ae904afd69fe1c514be1efd932e34fac4bbc5fdd3ab5e1b2cb9ae6e2d4d1c7a1"
                               "d220e6401b8e51c44510853e183b5174");
    QTest::newRow("DES-EDE3-CBC") << Des3 << Cbc << Key24 << Iv8 << Fox
        << QByteArray::fromHex("1a306529fac70d03a9491a12955e10350e7da9a8c58e1d9c2dee4b0f6459f3f4"
                               "708ab379ad3e4eae695954fdc12c35d8");
    QTest::newRow("DES-EDE3-CBC-empty") << Des3 << Cbc << Key24 << Iv8 << QByteArray()
        << QByteArray::fromHex("a47dbf9680321314");
    QTest::newRow("DES-EDE3-ECB") << Des3 << Ecb << Key24 << QByteArray() << Fox
        << QByteArray::fromHex("5de3127f7a416b4db4d2e7fe238e09eb1fc955bfe20eb75c79b3875bc403c6ea"
                               "46c57db8ae316e6f44adc7811d0a048e");
    QTest::newRow("AES-128-CBC") << Aes128 << Cbc << Key16 << Iv16 << Fox
        << QByteArray::fromHex("b52761405d2455e531044c2d385519951521016a3f8b226ca6cfc50d237e8978"
                               "de87bd1bc52a12d7dc26765f8d9ae60a");
    QTest::newRow("AES-128-CBC-one-block") << Aes128 << Cbc << Key16 << Iv16 << QByteArray("0123456789ABCDEF")
        << QByteArray::fromHex("a868c4d20a2b974f06babe8342b98738a763f1ee26f7768823314e33891770f8");
    QTest::newRow("AES-128-ECB") << Aes128 << Ecb << Key16 << QByteArray() << Fox
        << QByteArray::fromHex("30dbaa4eed1b55fce59d66deb2426594eba46d5d2d92f38cad279bfd32b47de9"
                               "804f712d9ccb2bb699902f9c6e90f9a7");
    QTest::newRow("AES-192-CBC") << Aes192 << Cbc << Key24 << Iv16 << Fox
        << QByteArray::fromHex("a4c76917517dcc757af79f7c4d32353f0d71f06605376fc955292092e99d55a0"
                               "d4a2d7256f4f77b0f02b7a3c54098c7b");
    QTest::newRow("AES-192-ECB") << Aes192 << Ecb << Key24 << QByteArray() << Fox
        << QByteArray::fromHex("03b8cbc7dd37b7748f0a2636cb4e50530221d8a0955063be607e453aba1d4c64"
                               "2f3344a9fdf731669bcf296d146b1ad3");
    QTest::newRow("AES-256-CBC") << Aes256 << Cbc << Key32 << Iv16 << Fox
        << QByteArray::fromHex("64bac78bf92341822f9cb229d5199006d90c3bab4f7eaa663a51e8c75086e82c"
                               "abdf122926fa3b24d4f3c9bafa5236b6");
    QTest::newRow("AES-256-CBC-empty") << Aes256 << Cbc << Key32 << Iv16 << QByteArray()
        << QByteArray::fromHex("600d07a3b9b2c4e4082153d6d1707aa6");
    QTest::newRow("AES-256-ECB") << Aes256 << Ecb << Key32 << QByteArray() << Fox
        << QByteArray::fromHex("bce46469e2f7ab6b7ea767bd3252529afc8479b8d96cc17664e5f0b76b9550ea"
                               "96c5a7d26b0c9efd694a096a46971a46");
}

void TestEncryptorBase::knownAnswer()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    QCOMPARE(transform(algorithm, true, type, key, iv, plain).toHex(), cipher.toHex());
    QCOMPARE(transform(algorithm, false, type, key, iv, cipher), plain);
}

void TestEncryptorBase::requestSizes_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<qint64>("requestSize");

    for (qint64 size : {1, 3, 15, 16, 17, 48, 4096, 1 << 20}) {
        QTest::addRow("encrypt-%lld", static_cast<long long>(size)) << true << size;
        QTest::addRow("decrypt-%lld", static_cast<long long>(size)) << false << size;
    }
}

void TestEncryptorBase::requestSizes()
{
    QFETCH(bool, encrypt);
    QFETCH(qint64, requestSize);

    const QByteArray cipher = QByteArray::fromHex(
        "b52761405d2455e531044c2d385519951521016a3f8b226ca6cfc50d237e8978"
        "de87bd1bc52a12d7dc26765f8d9ae60a");
    const QByteArray input = encrypt ? Fox : cipher;
    const QByteArray expected = encrypt ? cipher : Fox;
    QCOMPARE(transform(Aes128, encrypt, Cbc, Key16, Iv16, input, requestSize), expected);
}

void TestEncryptorBase::roundTrip_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    addAlgorithmModeRows();
}

void TestEncryptorBase::roundTrip()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);

    const int block = blockSizeOf(algorithm);
    const QByteArray key = keyFor(algorithm);
    for (int size : {0, 1, block - 1, block, block + 1, 3 * block, 70001}) {
        QByteArray plain(size, '\0');
        for (int i = 0; i < size; ++i)
            plain[i] = char(QRandomGenerator::global()->bounded(256));

        QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(algorithm, true, type));
        QVERIFY(encryptor);
        encryptor->setSource(bufferOver(plain));
        encryptor->setIv(QByteArray());
        encryptor->setKey(key);
        QVERIFY(encryptor->init());
        const QByteArray cipher = drain(*encryptor, 1000, size);

        QCOMPARE(cipher.size(), (size / block + 1) * block);
        if (size >= block)
            QVERIFY(cipher != plain.left(cipher.size()));
        QCOMPARE(transform(algorithm, false, type, key, encryptor->iv(), cipher, 333), plain);
    }
}

void TestEncryptorBase::byteByByteReadsAtMostOneBlock_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    addAlgorithmModeRows();
}

void TestEncryptorBase::byteByByteReadsAtMostOneBlock()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);

    const int block = blockSizeOf(algorithm);
    const QByteArray key = keyFor(algorithm);
    const QByteArray iv = ivFor(algorithm, type);
    const QByteArray cipher = transform(algorithm, true, type, key, iv, Fox);

    for (bool encrypt : {true, false}) {
        const QByteArray input = encrypt ? Fox : cipher;
        QSharedPointer<QIODevice> source = bufferOver(input);
        QScopedPointer<EncryptorBase> encryptor(ready(algorithm, encrypt, type, key, iv, source));
        QVERIFY(encryptor);

        QByteArray out;
        int calls = 0;
        while (!encryptor->atEnd()) {
            QVERIFY(++calls < 10 * input.size());
            const qint64 before = source->pos();
            char byte = 0;
            const qint64 got = encryptor->readData(&byte, 1);
            QVERIFY(got == 0 || got == 1);
            QVERIFY(source->pos() - before <= block);
            if (got == 1)
                out.append(byte);
        }
        QCOMPARE(out, encrypt ? cipher : Fox);
        char byte = 0;
        QCOMPARE(encryptor->readData(&byte, 1), qint64(0));
    }
}

void TestEncryptorBase::createPicksClass_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    addAlgorithmModeRows();
}

void TestEncryptorBase::createPicksClass()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);

    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(algorithm, true, type));
    QVERIFY(encryptor);
    QCOMPARE(encryptor->algorithm(), algorithm);
    EncryptorBase* e = encryptor.data();
    bool rightClass = false;
    switch (algorithm) {
    case Des:
        rightClass = dynamic_cast<EncryptorDes*>(e);
        break;
    case Des112:
        rightClass = dynamic_cast<EncryptorDes112*>(e);
        break;
    case Des3:
        rightClass = dynamic_cast<EncryptorDes3*>(e);
        break;
    case Aes128:
        rightClass = dynamic_cast<EncryptorAes128*>(e);
        break;
    case Aes192:
        rightClass = dynamic_cast<EncryptorAes192*>(e);
        break;
    case Aes256:
        rightClass = dynamic_cast<EncryptorAes256*>(e);
        break;
    case NoCipher:
        break;
    }
    QVERIFY(rightClass);
    // Nothing has been read yet, so the stream is not at its end.
    QVERIFY(!encryptor->atEnd());
}

void TestEncryptorBase::createRefusesUnknownAlgorithm_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("NoCipher") << int(NoCipher);
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
}

void TestEncryptorBase::createRefusesUnknownAlgorithm()
{
    QFETCH(int, value);
    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(static_cast<Algorithm>(value), true, Cbc));
    QVERIFY(!encryptor);
}

void TestEncryptorBase::emptyIvIsGenerated_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<int>("ivLength");
    QTest::newRow("DES") << Des << 8;
    QTest::newRow("DES-EDE2") << Des112 << 8;
    QTest::newRow("DES-EDE3") << Des3 << 8;
    QTest::newRow("AES-128") << Aes128 << 16;
    QTest::newRow("AES-192") << Aes192 << 16;
    QTest::newRow("AES-256") << Aes256 << 16;
}

void TestEncryptorBase::emptyIvIsGenerated()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(int, ivLength);

    QScopedPointer<EncryptorBase> first(EncryptorBase::create(algorithm, true, Cbc));
    QScopedPointer<EncryptorBase> second(EncryptorBase::create(algorithm, true, Cbc));
    first->setIv(QByteArray());
    second->setIv(QByteArray());
    QCOMPARE(first->iv().size(), ivLength);
    QCOMPARE(second->iv().size(), ivLength);
    QVERIFY(first->iv() != second->iv());

    // The generated IV is the one the cipher uses.
    first->setSource(bufferOver(Fox));
    first->setKey(keyFor(algorithm));
    QVERIFY(first->init());
    const QByteArray cipher = drain(*first, 64, Fox.size());
    QCOMPARE(cipher, transform(algorithm, true, Cbc, keyFor(algorithm), first->iv(), Fox));
}

void TestEncryptorBase::secondEmptyIvReplacesFirst_data()
{
    emptyIvIsGenerated_data();
}

void TestEncryptorBase::secondEmptyIvReplacesFirst()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(int, ivLength);

    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(algorithm, true, Cbc));
    encryptor->setIv(QByteArray());
    const QByteArray firstIv = encryptor->iv();
    encryptor->setIv(QByteArray());
    QCOMPARE(encryptor->iv().size(), ivLength);
    QVERIFY(encryptor->iv() != firstIv);

    encryptor->setSource(bufferOver(Fox));
    encryptor->setKey(keyFor(algorithm));
    QVERIFY(encryptor->init());
    const QByteArray cipher = drain(*encryptor, 64, Fox.size());
    QCOMPARE(transform(algorithm, false, Cbc, keyFor(algorithm), encryptor->iv(), cipher), Fox);
}

void TestEncryptorBase::ecbKeepsGivenIv()
{
    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(Aes256, true, Ecb));
    encryptor->setIv(QByteArray());
    QVERIFY(encryptor->iv().isEmpty());
    encryptor->setIv("ignored");
    QCOMPARE(encryptor->iv(), QByteArray("ignored"));
    encryptor->setSource(bufferOver(Fox));
    encryptor->setKey(Key32);
    QVERIFY(encryptor->init());
    QCOMPARE(drain(*encryptor, 64, Fox.size()), transform(Aes256, true, Ecb, Key32, QByteArray(), Fox));
}

void TestEncryptorBase::aesKeyLengthFollowsKeyNotClass()
{
    EncryptorAes128 encryptor(true, Cbc);
    encryptor.setSource(bufferOver(Fox));
    encryptor.setIv(Iv16);
    encryptor.setKey(Key32);
    QVERIFY(encryptor.init());
    QCOMPARE(encryptor.algorithm(), Aes128);
    QCOMPARE(drain(encryptor, 64, Fox.size()), transform(Aes256, true, Cbc, Key32, Iv16, Fox));
}

void TestEncryptorBase::unknownTypeFailsInit()
{
    for (Algorithm algorithm : {Des, Des112, Des3, Aes128, Aes192, Aes256}) {
        QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(algorithm, true, static_cast<Type>(2)));
        QVERIFY(encryptor);
        encryptor->setSource(bufferOver(Fox));
        encryptor->setIv(ivFor(algorithm, Cbc));
        encryptor->setKey(keyFor(algorithm));
        QVERIFY(!encryptor->init());
        char buffer[16];
        expectMisuseWarning();
        QCOMPARE(encryptor->readData(buffer, sizeof buffer), qint64(-1));
    }
}

void TestEncryptorBase::badKeyOrIvLengthThrowsFromInit_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<Type>("type");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("iv");

    QTest::newRow("DES-key-7") << Des << true << Cbc << Key8.left(7) << Iv8;
    QTest::newRow("DES-key-16") << Des << false << Ecb << Key16 << QByteArray();
    QTest::newRow("DES-EDE2-key-24") << Des112 << true << Ecb << Key24 << QByteArray();
    QTest::newRow("DES-EDE2-key-8") << Des112 << false << Cbc << Key8 << Iv8;
    QTest::newRow("DES-EDE3-key-16") << Des3 << true << Cbc << Key16 << Iv8;
    QTest::newRow("AES-key-20") << Aes256 << true << Cbc << Key24.left(20) << Iv16;
    QTest::newRow("AES-key-empty") << Aes128 << false << Ecb << QByteArray() << QByteArray();
    QTest::newRow("AES-iv-8") << Aes128 << true << Cbc << Key16 << Iv8;
    QTest::newRow("AES-iv-17") << Aes128 << false << Cbc << Key16 << (Iv16 + "x");
    QTest::newRow("DES-iv-16") << Des << true << Cbc << Key8 << Iv16;
}

void TestEncryptorBase::badKeyOrIvLengthThrowsFromInit()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(bool, encrypt);
    QFETCH(Type, type);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, iv);

    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(algorithm, encrypt, type));
    encryptor->setSource(bufferOver(Fox));
    encryptor->setIv(iv);
    encryptor->setKey(key);
    QVERIFY_EXCEPTION_THROWN(encryptor->init(), CryptoPP::InvalidArgument);
    char buffer[16];
    expectMisuseWarning();
    QCOMPARE(encryptor->readData(buffer, sizeof buffer), qint64(-1));
}

void TestEncryptorBase::wrongKeyThrowsOnDecrypt_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    addAlgorithmModeRows();
}

void TestEncryptorBase::wrongKeyThrowsOnDecrypt()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);

    const QByteArray key = keyFor(algorithm);
    const QByteArray iv = ivFor(algorithm, type);
    const QByteArray cipher = transform(algorithm, true, type, key, iv, Fox);
    QByteArray wrongKey = key;
    for (char& c : wrongKey)
        c = char(c ^ 0x5a);

    QScopedPointer<EncryptorBase> decryptor(ready(algorithm, false, type, wrongKey, iv, bufferOver(cipher)));
    QVERIFY(decryptor);
    QByteArray buffer(4096, '\0');
    QVERIFY_EXCEPTION_THROWN(decryptor->readData(buffer.data(), buffer.size()), CryptoPP::InvalidCiphertext);
    // A failed stream never turns into a clean end.
    QVERIFY(!decryptor->atEnd());
    QVERIFY_EXCEPTION_THROWN(decryptor->readData(buffer.data(), buffer.size()), CryptoPP::InvalidCiphertext);
    QVERIFY(!decryptor->atEnd());
}

void TestEncryptorBase::truncatedCiphertextThrows_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("cut");

    const struct {
        const char* name;
        Algorithm algorithm;
    } algorithms[] = {{"DES", Des}, {"DES-EDE3", Des3}, {"AES-128", Aes128}, {"AES-256", Aes256}};
    for (const auto& a : algorithms) {
        for (Type type : {Cbc, Ecb}) {
            const char* mode = type == Cbc ? "CBC" : "ECB";
            QTest::addRow("%s-%s-one-byte", a.name, mode) << a.algorithm << type << 1;
            QTest::addRow("%s-%s-one-block", a.name, mode) << a.algorithm << type << blockSizeOf(a.algorithm);
        }
    }
}

void TestEncryptorBase::truncatedCiphertextThrows()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(Type, type);
    QFETCH(int, cut);

    const QByteArray key = keyFor(algorithm);
    const QByteArray iv = ivFor(algorithm, type);
    QByteArray cipher = transform(algorithm, true, type, key, iv, Fox);
    cipher.chop(cut);

    QScopedPointer<EncryptorBase> decryptor(ready(algorithm, false, type, key, iv, bufferOver(cipher)));
    QVERIFY(decryptor);
    QByteArray buffer(16, '\0');
    bool thrown = false;
    try {
        for (int calls = 0; calls < 100 && !decryptor->atEnd(); ++calls)
            decryptor->readData(buffer.data(), buffer.size());
    } catch (const CryptoPP::InvalidCiphertext&) {
        thrown = true;
    }
    QVERIFY(thrown);
}

void TestEncryptorBase::nothingReadAfterEnd()
{
    // A source that grows after the end went to the cipher must not start a
    // second message behind the padding.
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->buffer() = Fox;
    buffer->open(QIODevice::ReadOnly);
    QScopedPointer<EncryptorBase> encryptor(ready(Aes128, true, Cbc, Key16, Iv16, buffer));
    QVERIFY(encryptor);
    const QByteArray cipher = drain(*encryptor, 4096, Fox.size());
    QCOMPARE(cipher, transform(Aes128, true, Cbc, Key16, Iv16, Fox));

    buffer->buffer().append("more data that arrived late");
    QVERIFY(!buffer->atEnd());
    char out[64];
    QCOMPARE(encryptor->readData(out, sizeof out), qint64(0));
    QVERIFY(encryptor->atEnd());
    QCOMPARE(buffer->pos(), qint64(Fox.size()));
}

void TestEncryptorBase::readBeforeInitFails()
{
    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(Aes128, true, Cbc));
    encryptor->setSource(bufferOver(Fox));
    encryptor->setIv(Iv16);
    encryptor->setKey(Key16);
    char out[16];
    expectMisuseWarning();
    QCOMPARE(encryptor->readData(out, sizeof out), qint64(-1));
    QVERIFY(!encryptor->atEnd());
}

void TestEncryptorBase::readWithoutSourceFails()
{
    QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(Des, false, Ecb));
    encryptor->setKey(Key8);
    QVERIFY(encryptor->init());
    char out[16];
    expectMisuseWarning();
    QCOMPARE(encryptor->readData(out, sizeof out), qint64(-1));
    QVERIFY(!encryptor->atEnd());
}

QTEST_GUILESS_MAIN(TestEncryptorBase)
#include "tst_encryptorbase.moc"
