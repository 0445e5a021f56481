// The machine identifier for issue reports: DES-CBC under the identifier key and IV,
// deterministic, readable by an independent implementation (secrets.py).

#include "Core/Settings/settingsmanager.h"
#include "Core/System/encrypthid.h"

#include "skoveltest.h"

#include <QProcess>
#include <QtTest>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::Core::System::encryptHid;

class TestEncryptHid : public QObject
{
    Q_OBJECT

private slots:
    void identifierOf36Bytes()
    {
        // DES works in blocks of 8 bytes, so 36 bytes are padded by 4 to 40, and Base64 turns 40
        // bytes into 14 groups of 4 characters, 56 in all. A size of 40 also leaves no room for an
        // IV in front of the encrypted bytes.
        const QByteArray identifier("564D4B2C-1E0F-4B3A-9C8D-7E6F5A4B3C2D");
        QCOMPARE(identifier.size(), 36);
        const QByteArray text = encryptHid(identifier);
        QCOMPARE(QByteArray::fromBase64(text).size(), 40);
        QCOMPARE(text.size(), 56);
        QCOMPARE(encryptHid(identifier), text);
        // 37 bytes are padded to the same 40, so the two texts differ in content and not in
        // length.
        QVERIFY(encryptHid(identifier + "x") != text);

        const QString script = qEnvironmentVariable("NRQ_TEST_SOURCE_DIR") + QStringLiteral("/app/Core/System/secrets.py");
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {script, QStringLiteral("des-decrypt"), SettingsManager::DefaultIdentifierKey,
                      SettingsManager::DefaultIdentifierIv, QString::fromLatin1(text)});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        // The script prints the decrypted bytes as hex; trimmed() drops the line end before the
        // comparison.
        QCOMPARE(python.readAllStandardOutput().trimmed(), identifier.toHex());
    }
};

SKOVEL_TEST_MAIN(TestEncryptHid)

#include "tst_encrypthid.moc"
