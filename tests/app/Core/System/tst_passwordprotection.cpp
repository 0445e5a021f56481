// Stored-secret protection: the sizes of the protected form, a fresh IV per secret, values
// that do not decrypt, and agreement with an independent implementation (secrets.py on
// python3-cryptography) in both directions.

#include "Core/Settings/settingsmanager.h"
#include "Core/System/passwordprotection.h"

#include "../../../nrqCloud/Foundation/Connection/connectionfixtures.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using NRQ::Skovel::Core::decryptPassword;
using NRQ::Skovel::Core::encryptPassword;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

// Runs secrets.py with Debian's python3; its output line, or a null text on failure.
QString secrets(const QStringList& arguments)
{
    const QString script = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/app/Core/System/secrets.py");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
    // waitForFinished() is false when the program does not start or runs longer than 60 seconds,
    // and the exit code means something only after a normal exit, so it is looked at last.
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        qWarning() << "secrets.py failed:" << python.readAllStandardError();
        return QString();
    }
    return QString::fromLatin1(python.readAllStandardOutput()).trimmed();
}

// Asked from the settings at each call, so the script works with the same key text as
// encryptPassword() and decryptPassword().
QString localKey()
{
    return SettingsManager::instance().localKeyText();
}

} // namespace

class TestPasswordProtection : public QObject
{
    Q_OBJECT

private slots:
    // When this fails, QtTest runs none of the test functions, so a missing Python package is
    // reported once, with the hint below.
    void initTestCase()
    {
        QVERIFY2(!secrets({QStringLiteral("aes-encrypt"), QStringLiteral("k"), QStringLiteral("00")}).isNull(),
                 "secrets.py needs /usr/bin/python3 with python3-cryptography (scripts/install-deps)");
    }

    // The text is the Base64 form of a 16-byte IV and the padded blocks. Padding adds 1 to 16
    // bytes: 15 bytes still fit one block (16 + 16 = 32 bytes, 44 characters), 16 bytes need a
    // second one (16 + 32 = 48 bytes, 64 characters).
    void protectedSize_data()
    {
        QTest::addColumn<int>("plainSize");
        QTest::addColumn<int>("textSize");

        QTest::newRow("empty") << 0 << 44;
        QTest::newRow("15 bytes") << 15 << 44;
        QTest::newRow("16 bytes") << 16 << 64;
        // 40 bytes are padded to 48; with the IV that makes 64 bytes, or 88 characters.
        QTest::newRow("40 bytes") << 40 << 88;
    }

    void protectedSize()
    {
        QFETCH(int, plainSize);
        QFETCH(int, textSize);

        const QByteArray plain(plainSize, 's');
        const QByteArray text = encryptPassword(plain);
        QCOMPARE(text.size(), textSize);
        const QByteArray raw = QByteArray::fromBase64(text);
        QCOMPARE((raw.size() - 16) % 16, 0);
        // Even an empty secret has the IV and one block of padding.
        QVERIFY(raw.size() >= 32);
        // Starts as false, so the check below shows that decryptPassword() sets it.
        bool ok = false;
        QCOMPARE(decryptPassword(text, &ok), plain);
        QVERIFY(ok);
    }

    void everySecretGetsAFreshIv()
    {
        const QByteArray plain("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        const QByteArray first = encryptPassword(plain);
        const QByteArray second = encryptPassword(plain);
        QVERIFY(first != second);
        // The IV is the first 16 bytes. Comparing it alone shows that the IVs themselves differ,
        // not just the blocks after them.
        QVERIFY(QByteArray::fromBase64(first).left(16) != QByteArray::fromBase64(second).left(16));
        QCOMPARE(decryptPassword(first), plain);
        QCOMPARE(decryptPassword(second), plain);
    }

    void independentImplementationAgrees_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("S3 secret") << QByteArray("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        // Exactly 16 bytes, the case where the padding is a whole block of its own.
        QTest::newRow("one block") << QByteArray("0123456789abcdef");
        QTest::newRow("non-ASCII") << QStringLiteral("pässwört €").toUtf8();
    }

    void independentImplementationAgrees()
    {
        QFETCH(QByteArray, plain);

        // Plain values travel as hex in both directions, so non-ASCII bytes do not depend on the
        // encoding of the command line.
        const QByteArray ours = encryptPassword(plain);
        QCOMPARE(secrets({QStringLiteral("aes-decrypt"), localKey(), QString::fromLatin1(ours)}),
                 QString::fromLatin1(plain.toHex()));
        const QString theirs = secrets({QStringLiteral("aes-encrypt"), localKey(), QString::fromLatin1(plain.toHex())});
        // Stops at a failed script run before its null text is handed to decryptPassword().
        QVERIFY(!theirs.isNull());
        bool ok = false;
        QCOMPARE(decryptPassword(theirs.toLatin1(), &ok), plain);
        QVERIFY(ok);
    }

    void undecryptableValues_data()
    {
        QTest::addColumn<QByteArray>("text");

        QTest::newRow("not Base64") << QByteArray("not base64 at all!");
        QTest::newRow("empty") << QByteArray();
        // 16 bytes are used up by the IV, which leaves no block to decrypt.
        QTest::newRow("IV only") << QByteArray(16, 'i').toBase64();
        // After the IV 24 bytes remain, one block and a half.
        QTest::newRow("partial block") << QByteArray(40, 'i').toBase64();
        // The last byte of the IV turns the padding byte 0x0d of "abc" into 0x20.
        QByteArray raw = QByteArray::fromBase64(encryptPassword("abc"));
        // CBC XORs the IV into the first decrypted block, so changing byte 15 by 0x2d changes the
        // last plain byte by the same amount. 0x20 is 32, more than a block holds, and so never a
        // valid padding length.
        raw[15] = char(raw.at(15) ^ (0x0d ^ 0x20));
        QTest::newRow("padding does not check") << raw.toBase64();
    }

    void undecryptableValues()
    {
        QFETCH(QByteArray, text);
        ConnectionFixtures::LogCapture log;
        // Starts as true, so the failure has to be reported by decryptPassword() itself.
        bool ok = true;
        QCOMPARE(decryptPassword(text, &ok), QByteArray());
        QVERIFY(!ok);
        QVERIFY(!log.all().isEmpty());
    }

    // The key is replaced in the settings and taken out again at the end, so that the default key
    // is back in use when the test is over.
    void localKeyComesFromTheSettings()
    {
        const QString other = QStringLiteral("A1B2C3D4-0000-4000-8000-0123456789AB");
        SettingsManager& settings = SettingsManager::instance();
        // The whole object is read, changed and written back, which keeps the other settings as
        // they are.
        QJsonObject object = settings.readSettings();
        object.insert(QStringLiteral("LocalKey"), other);
        QVERIFY(SettingsManager::writeSettings(object));
        QCOMPARE(settings.localKeyText(), other);

        // Opened by the script with the new key, which proves that encryptPassword() follows the
        // settings and does not hold on to a key from an earlier call.
        const QByteArray text = encryptPassword("secret");
        QCOMPARE(secrets({QStringLiteral("aes-decrypt"), other, QString::fromLatin1(text)}),
                 QString::fromLatin1(QByteArray("secret").toHex()));
        // Kept by every later cycle.
        settings.threadCount();
        QCOMPARE(settings.localKeyText(), other);

        object.remove(QStringLiteral("LocalKey"));
        QVERIFY(SettingsManager::writeSettings(object));
        // Without an entry in the file the key falls back to the default.
        QCOMPARE(settings.localKeyText(), SettingsManager::DefaultLocalKey);
        // The other key's secret does not open with the default key. (AES-CBC has no
        // integrity check: about one wrong key in 256 passes the padding check and
        // yields noise, so the result need not be empty.)
        QVERIFY(decryptPassword(text) != QByteArray("secret"));
    }
};

SKOVEL_TEST_MAIN(TestPasswordProtection)

#include "tst_passwordprotection.moc"
