/*
 * Checks the wrapping of a data key under a password. An encryptor is built from an algorithm and
 * a password; toStream() returns the wrapped key and fromStream() undoes it. The lengths expected
 * here add up as IV, then padded ciphertext, then a 32-byte HMAC. Unwrapping reports trouble
 * through an empty result together with errorString(), whereas an algorithm with no cipher is
 * refused by an exception from the constructor.
 */
#include "Codec/Encryption/passwordbasedmasterkeyencryptor.h"
#include "Encryption/key.h"
#include "Exception/exception.h"

#include "streamtestsupport.h"

#include <QRegularExpression>

using NRQ::Encryption::PasswordBasedMasterKeyEncryptor;
using NRQ::Core::Encryption::Algorithm;
namespace Key = NRQ::Core::Encryption;

// Lets the enum travel through QTest::addColumn and QFETCH, which store values as QVariant.
Q_DECLARE_METATYPE(NRQ::Core::Encryption::Algorithm)

class TestPasswordBasedMasterKeyEncryptor : public QObject
{
    Q_OBJECT

private slots:
    void sameInputsSameKey();
    void wrapsAndUnwraps_data();
    void wrapsAndUnwraps();
    void wrongPasswordIsRefused();
    void damageIsRefusedBeforeDecryption_data();
    void damageIsRefusedBeforeDecryption();
    void successClearsTheError();
    void emptyDataKey();
    void refusesAlgorithmsWithoutCipher();
};

void TestPasswordBasedMasterKeyEncryptor::sameInputsSameKey()
{
    PasswordBasedMasterKeyEncryptor a(Key::Aes256, "secret");
    PasswordBasedMasterKeyEncryptor b(Key::Aes256, "secret");
    PasswordBasedMasterKeyEncryptor c(Key::Aes256, "Secret");
    QCOMPARE(a.key().size(), 32);
    QCOMPARE(a.key(), b.key());
    QVERIFY(a.key() != c.key());
}

void TestPasswordBasedMasterKeyEncryptor::wrapsAndUnwraps_data()
{
    QTest::addColumn<Algorithm>("algorithm");
    QTest::addColumn<int>("dataKeyLength");
    QTest::addColumn<int>("wrappedLength");
    // The sum is streamed as one int because + binds tighter than <<. A 32-byte key grows to 48
    // since padding adds a whole block to input that already fills its blocks, giving 16 + 48 + 32
    // = 96.
    QTest::newRow("AES-256, 32-byte key") << Key::Aes256 << 32 << 16 + 48 + 32;
    QTest::newRow("AES-128, 16-byte key") << Key::Aes128 << 16 << 16 + 32 + 32;
    QTest::newRow("DES3, 24-byte key") << Key::Des3 << 24 << 8 + 32 + 32;
    QTest::newRow("DES, 8-byte key") << Key::Des << 8 << 8 + 16 + 32;
}

void TestPasswordBasedMasterKeyEncryptor::wrapsAndUnwraps()
{
    QFETCH(Algorithm, algorithm);
    QFETCH(int, dataKeyLength);
    QFETCH(int, wrappedLength);
    PasswordBasedMasterKeyEncryptor encryptor(algorithm, "password");
    const QByteArray dataKey = NrqStreamTest::randomData(dataKeyLength);
    const QByteArray first = encryptor.toStream(dataKey);
    const QByteArray second = encryptor.toStream(dataKey);
    QCOMPARE(first.size(), wrappedLength);
    // Wrapping the same key twice must give different bytes, so nothing may compare or look up
    // wrapped keys by their content.
    QVERIFY(first != second);
    QCOMPARE(encryptor.fromStream(first), dataKey);
    // A new object with the same algorithm and password opens the result, so unwrapping depends on
    // no state kept in the object that wrapped it.
    QCOMPARE(PasswordBasedMasterKeyEncryptor(algorithm, "password").fromStream(second), dataKey);
    QVERIFY(encryptor.errorString().isEmpty());
}

void TestPasswordBasedMasterKeyEncryptor::wrongPasswordIsRefused()
{
    const QByteArray wrapped = PasswordBasedMasterKeyEncryptor(Key::Aes256, "right").toStream(QByteArray(32, 'k'));
    PasswordBasedMasterKeyEncryptor wrong(Key::Aes256, "wrong");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on check hmac in master password")));
    QCOMPARE(wrong.fromStream(wrapped), QByteArray());
    // An empty data key also unwraps to an empty array, so the error string is what tells refusal
    // from success.
    QCOMPARE(wrong.errorString(), QStringLiteral("Error on check hmac"));
}

void TestPasswordBasedMasterKeyEncryptor::damageIsRefusedBeforeDecryption_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<int>("cutTo");
    // In the 96 bytes, 0 to 15 hold the IV, 16 to 63 the ciphertext and 64 to 95 the HMAC. A value
    // of -1 switches that kind of damage off.
    QTest::newRow("IV") << 3 << -1;
    QTest::newRow("ciphertext") << 20 << -1;
    QTest::newRow("HMAC") << 90 << -1;
    QTest::newRow("cut by one") << -1 << 95;
    QTest::newRow("empty") << -1 << 0;
    QTest::newRow("shorter than the IV") << -1 << 5;
}

void TestPasswordBasedMasterKeyEncryptor::damageIsRefusedBeforeDecryption()
{
    QFETCH(int, flipAt);
    QFETCH(int, cutTo);
    PasswordBasedMasterKeyEncryptor encryptor(Key::Aes256, "password");
    QByteArray wrapped = encryptor.toStream(QByteArray(32, 'k'));
    if (flipAt >= 0)
        wrapped[flipAt] = char(wrapped[flipAt] ^ 0x80);
    if (cutTo >= 0)
        wrapped.truncate(cutTo);
    // Every row expects the HMAC error, even for damaged ciphertext or input too short to hold an
    // IV; a padding or cipher error here would mean decryption ran first.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on check hmac in master password")));
    QCOMPARE(encryptor.fromStream(wrapped), QByteArray());
    QCOMPARE(encryptor.errorString(), QStringLiteral("Error on check hmac"));
}

void TestPasswordBasedMasterKeyEncryptor::successClearsTheError()
{
    PasswordBasedMasterKeyEncryptor encryptor(Key::Aes128, "password");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Error on check hmac")));
    QCOMPARE(encryptor.fromStream("nonsense"), QByteArray());
    QVERIFY(!encryptor.errorString().isEmpty());
    // The same object is used again after a failure: a good unwrap must remove the earlier error,
    // or callers checking errorString() would reject valid keys.
    QCOMPARE(encryptor.fromStream(encryptor.toStream("0123456789abcdef")), QByteArray("0123456789abcdef"));
    QVERIFY(encryptor.errorString().isEmpty());
}

void TestPasswordBasedMasterKeyEncryptor::emptyDataKey()
{
    PasswordBasedMasterKeyEncryptor encryptor(Key::Aes256, "password");
    const QByteArray wrapped = encryptor.toStream(QByteArray());
    // Empty input still yields one full block of padding, hence 16 + 16 + 32 = 64.
    QCOMPARE(wrapped.size(), 16 + 16 + 32);
    QCOMPARE(encryptor.fromStream(wrapped), QByteArray());
    QVERIFY(encryptor.errorString().isEmpty());
}

void TestPasswordBasedMasterKeyEncryptor::refusesAlgorithmsWithoutCipher()
{
    QVERIFY_EXCEPTION_THROWN(PasswordBasedMasterKeyEncryptor(Key::NoCipher, "p"), NRQ::Exception::InvalidData);
    QVERIFY_EXCEPTION_THROWN(PasswordBasedMasterKeyEncryptor(Algorithm(42), "p"), NRQ::Exception::InvalidData);
}

QTEST_GUILESS_MAIN(TestPasswordBasedMasterKeyEncryptor)
#include "tst_passwordbasedmasterkeyencryptor.moc"
