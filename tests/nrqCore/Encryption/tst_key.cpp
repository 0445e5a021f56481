#include "Encryption/encryptorbase.h"
#include "Encryption/key.h"

#include <QBuffer>
#include <QScopedPointer>
#include <QSet>
#include <QtTest>

using namespace NRQ::Core::Encryption;

Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)

class TestKey : public QObject
{
    Q_OBJECT

private slots:
    void generateKnownAnswer_data();
    void generateKnownAnswer();
    void generateSimpleUsesZeroSaltAnd1000Iterations();
    void generateRefusesNoCipher_data();
    void generateRefusesNoCipher();
    void generateLocalKnownAnswer_data();
    void generateLocalKnownAnswer();
    void algorithmTable_data();
    void algorithmTable();
    void algorithmFromName_data();
    void algorithmFromName();
    void random_data();
    void random();
    void randomKey_data();
    void randomKey();
    void randomSalt();
    void derivedKeysFitTheirCipher_data();
    void derivedKeysFitTheirCipher();
};

void TestKey::generateKnownAnswer_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("salt");
    QTest::addColumn<int>("iterations");
    QTest::addColumn<QByteArray>("expected");

    // Produced with Python's hashlib.pbkdf2_hmac("sha1", ...); an empty salt
    // there is written as 8 zero bytes.
    QTest::newRow("AES-256 RFC 6070 4096") << Aes256 << QByteArray("password") << QByteArray("salt") << 4096
        << QByteArray::fromHex("4b007901b765489abead49d926f721d065a429c12e463f6c4cd79401085b03db");
    QTest::newRow("DES empty salt") << Des << QByteArray("password") << QByteArray() << 1
        << QByteArray::fromHex("dba7bf532948f690");
    QTest::newRow("DES-EDE2 empty password") << Des112 << QByteArray() << QByteArray() << 1000
        << QByteArray::fromHex("aec3edf65e811e1a6c07ded13e82f68b");
    QTest::newRow("AES-128 advanced count") << Aes128 << QString::fromUtf8("p\u00e4ssword").toUtf8()
        << QByteArray("0123456789abcdef") << Key::ITERATION_ADVANCED
        << QByteArray::fromHex("efca6c89fde683b2f5bcdc26aef254c5");
    QTest::newRow("DES-EDE3 two rounds") << Des3 << QByteArray("secret") << QByteArray("saltsalt") << 2
        << QByteArray::fromHex("0e49e1a8716ee4a0f6c3e8cc090c4a31149a1a6195c41b55");
    const QByteArray pw1 = QByteArray::fromHex("96009f451d9c39f5ef6cdc054447c32725844856160adf41");
    QTest::newRow("AES-192 one round") << Aes192 << QByteArray("pw") << QByteArray() << 1 << pw1;
    QTest::newRow("AES-192 zero salt") << Aes192 << QByteArray("pw") << QByteArray(8, '\0') << 1 << pw1;
    QTest::newRow("AES-192 zero rounds") << Aes192 << QByteArray("pw") << QByteArray() << 0 << pw1;
    QTest::newRow("AES-192 negative rounds") << Aes192 << QByteArray("pw") << QByteArray() << -5 << pw1;
}

void TestKey::generateKnownAnswer()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, salt);
    QFETCH(int, iterations);
    QFETCH(QByteArray, expected);

    QCOMPARE(Key::generate(algorithm, password, salt, iterations).toHex(), expected.toHex());
    QCOMPARE(Key::generateAdvanced(algorithm, password, salt, iterations).toHex(), expected.toHex());
}

void TestKey::generateSimpleUsesZeroSaltAnd1000Iterations()
{
    QCOMPARE(Key::generateSimple(Des112, QByteArray()).toHex(), QByteArray("aec3edf65e811e1a6c07ded13e82f68b"));
    QCOMPARE(Key::generateSimple(Aes256, "secret"), Key::generate(Aes256, "secret", QByteArray(8, '\0'), 1000));
    QVERIFY(Key::generateSimple(Aes256, "secret") != Key::generateSimple(Aes256, "Secret"));
}

void TestKey::generateRefusesNoCipher_data()
{
    QTest::addColumn<int>("value");
    QTest::newRow("NoCipher") << int(NoCipher);
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
}

void TestKey::generateRefusesNoCipher()
{
    QFETCH(int, value);
    const auto algorithm = static_cast<Algorithm>(value);
    QVERIFY(Key::generate(algorithm, "password", "saltsalt", 10).isEmpty());
    QVERIFY(Key::generateSimple(algorithm, "password").isEmpty());
    QVERIFY(Key::randomKey(algorithm).isEmpty());
    QCOMPARE(Key::name(algorithm), QStringLiteral("NO"));
    QCOMPARE(Key::length(algorithm), quint16(0));
    QCOMPARE(Key::ivLength(algorithm), quint16(0));
}

void TestKey::generateLocalKnownAnswer_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // SHA-1 applied 100 times to the text, first 16 bytes (Python hashlib).
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("f22745c7b597df83087c63bdcd4437a7");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray::fromHex("7646cf8e6dc86e1a21e11efde0e56ddd");
    QTest::newRow("guid") << QByteArray("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}")
                          << QByteArray::fromHex("d7d8bc2e70ac1a548081bc21563a9206");
}

void TestKey::generateLocalKnownAnswer()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    QCOMPARE(Key::generateLocal(text).toHex(), expected.toHex());
    QCOMPARE(Key::generateLocal(text).toHex(), expected.toHex());
}

void TestKey::algorithmTable_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("ivLength");

    QTest::newRow("DES") << Des << "DES" << 8 << 8;
    QTest::newRow("DES-EDE2") << Des112 << "TripleDES" << 16 << 8;
    QTest::newRow("DES-EDE3") << Des3 << "TripleDES" << 24 << 8;
    QTest::newRow("AES-128") << Aes128 << "AES" << 16 << 16;
    QTest::newRow("AES-192") << Aes192 << "AES" << 24 << 16;
    QTest::newRow("AES-256") << Aes256 << "AES" << 32 << 16;
}

void TestKey::algorithmTable()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(int, ivLength);

    QCOMPARE(Key::name(algorithm), name);
    QCOMPARE(int(Key::length(algorithm)), length);
    QCOMPARE(int(Key::ivLength(algorithm)), ivLength);
    QCOMPARE(Key::generate(algorithm, "pw", "saltsalt", 1).size(), length);
    // The stored name and the key length give the algorithm back.
    QCOMPARE(Key::algorithmFromName(name, length), algorithm);
}

void TestKey::algorithmFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<Algorithm>("expected");

    QTest::newRow("AES 16") << "AES" << 16 << Aes128;
    QTest::newRow("AES 24") << "AES" << 24 << Aes192;
    QTest::newRow("AES 32") << "AES" << 32 << Aes256;
    QTest::newRow("AES 20") << "AES" << 20 << NoCipher;
    QTest::newRow("AES 8") << "AES" << 8 << NoCipher;
    QTest::newRow("DES 8") << "DES" << 8 << Des;
    QTest::newRow("DES 16") << "DES" << 16 << NoCipher;
    QTest::newRow("TripleDES 16") << "TripleDES" << 16 << Des112;
    QTest::newRow("TripleDES 24") << "TripleDES" << 24 << Des3;
    QTest::newRow("TripleDES 8") << "TripleDES" << 8 << NoCipher;
    QTest::newRow("tripledes 16") << "tripledes" << 16 << NoCipher;
    QTest::newRow("aes 16") << "aes" << 16 << NoCipher;
    QTest::newRow("NO 0") << "NO" << 0 << NoCipher;
    QTest::newRow("empty") << "" << 16 << NoCipher;
    QTest::newRow("AES with blank") << "AES " << 16 << NoCipher;
}

void TestKey::algorithmFromName()
{
    QFETCH(QString, name);
    QFETCH(int, keyLength);
    QFETCH(Algorithm, expected);
    QCOMPARE(Key::algorithmFromName(name, keyLength), expected);
}

void TestKey::random_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("8") << 8;
    QTest::newRow("65535") << 65535;
}

void TestKey::random()
{
    QFETCH(int, size);
    const QByteArray first = Key::random(quint16(size));
    const QByteArray second = Key::random(quint16(size));
    QCOMPARE(first.size(), size);
    QCOMPARE(second.size(), size);
    if (size >= 8)
        QVERIFY(first != second);
    if (size == 65535) {
        // Not all one value: the buffer was really filled.
        QSet<char> seen;
        for (char c : first)
            seen.insert(c);
        QVERIFY(seen.size() > 200);
    }
}

void TestKey::randomKey_data()
{
    algorithmTable_data();
}

void TestKey::randomKey()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(int, length);
    const QByteArray key = Key::randomKey(algorithm);
    QCOMPARE(key.size(), length);
    QVERIFY(key != Key::randomKey(algorithm));
}

void TestKey::randomSalt()
{
    const QByteArray salt = Key::randomSalt();
    QCOMPARE(salt.size(), 8);
    QVERIFY(salt != Key::randomSalt());
}

void TestKey::derivedKeysFitTheirCipher_data()
{
    algorithmTable_data();
}

void TestKey::derivedKeysFitTheirCipher()
{
    QFETCH(Algorithm, algorithm);

    for (const QByteArray& key : {Key::generateSimple(algorithm, "password"), Key::randomKey(algorithm)}) {
        auto source = QSharedPointer<QBuffer>::create();
        source->setData("payload");
        source->open(QIODevice::ReadOnly);
        QScopedPointer<EncryptorBase> encryptor(EncryptorBase::create(algorithm, true, Cbc));
        encryptor->setSource(source);
        encryptor->setIv(Key::random(Key::ivLength(algorithm)));
        encryptor->setKey(key);
        QVERIFY(encryptor->init());
        char out[64];
        QCOMPARE(encryptor->readData(out, sizeof out), qint64(Key::ivLength(algorithm) == 8 ? 8 : 16));
        QVERIFY(encryptor->atEnd());
    }
}

QTEST_GUILESS_MAIN(TestKey)
#include "tst_key.moc"
