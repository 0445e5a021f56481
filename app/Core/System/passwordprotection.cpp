/*
 * Protects stored secrets and opens them again, in two layers. cryptPassword() works on raw bytes,
 * with the IV in front of the ciphertext, while encryptPassword() and decryptPassword() add or
 * strip Base64 around it. The bool behind ok is set to false on entry and to true only at the one
 * successful exit, so an early return needs no reporting of its own.
 */
#include "Core/System/passwordprotection.h"

#include "Core/Settings/settingsmanager.h"
#include "Encryption/encryptoraes.h"
#include "Encryption/key.h"
#include "Log/nrqdebug.h"

#include <QBuffer>
#include <QSharedPointer>

#include <exception>
#include <memory>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

using NRQ::Core::Encryption::EncryptorAes;
using NRQ::Core::Encryption::EncryptorBase;

constexpr int IvLength = EncryptorAes::IvLength;
constexpr qint64 ReadPiece = 256;

bool report(bool* ok, bool value)
{
    if (ok)
        *ok = value;
    return value;
}

} // namespace

namespace System {

bool hasProtectedForm(const QByteArray& bytes)
{
    // With a 16-byte IV, 32 bytes pass as IV plus one block; 16 lack a cipher block and 40 are not
    // whole blocks.
    return bytes.size() >= 2 * IvLength && bytes.size() % IvLength == 0;
}

QByteArray cryptPassword(const QByteArray& data, bool encrypt, bool* ok)
{
    report(ok, false);
    if (!encrypt && !hasProtectedForm(data)) {
        NrqDebug("SKV").error() << "Protected value has a wrong length:" << data.size();
        return QByteArray();
    }
    std::unique_ptr<EncryptorBase> encryptor(
        EncryptorBase::create(NRQ::Core::Encryption::Aes128, encrypt, NRQ::Core::Encryption::Cbc));
    if (!encryptor) {
        NrqDebug("SKV").error() << "Error on init encryptor for: System::cryptPassword";
        return QByteArray();
    }
    QByteArray input = data;
    if (encrypt) {
        encryptor->setIv(QByteArray());
    } else {
        encryptor->setIv(input.left(IvLength));
        // What is left is pure ciphertext: of 48 stored bytes, 16 go to the IV and 32 to the
        // cipher.
        input.remove(0, IvLength);
    }
    const QByteArray keyText = Settings::SettingsManager::instance().localKeyText().toLatin1();
    encryptor->setKey(NRQ::Core::Encryption::Key::generateLocal(keyText));

    // The cipher library throws on a ciphertext whose padding does not check.
    try {
        if (!encryptor->init()) {
            NrqDebug("SKV").error() << "Error on init encryptor for: System::cryptPassword";
            return QByteArray();
        }
        QSharedPointer<QBuffer> source(new QBuffer);
        source->setData(input);
        source->open(QIODevice::ReadOnly);
        encryptor->setSource(source);

        // Read after init(), so that the prefix is the IV the encryptor really holds; decryption
        // cuts it off again.
        QByteArray output = encrypt ? encryptor->iv() : QByteArray();
        char piece[ReadPiece];
        while (!encryptor->atEnd()) {
            const qint64 got = encryptor->readData(piece, ReadPiece);
            if (got < 0)
                return QByteArray();
            output.append(piece, static_cast<int>(got));
        }
        report(ok, true);
        return output;
    } catch (const std::exception& e) {
        NrqDebug("SKV").error() << "Protected value cannot be decrypted:" << e.what();
    } catch (...) {
        NrqDebug("SKV").error() << "Protected value cannot be decrypted";
    }
    return QByteArray();
}

} // namespace System

QByteArray encryptPassword(const QByteArray& plain)
{
    // No ok is passed, so a failure shows as empty text; a success has at least the IV in it.
    return System::cryptPassword(plain, true).toBase64();
}

QByteArray decryptPassword(const QByteArray& text, bool* ok)
{
    report(ok, false);
    // Without the abort option Qt skips characters foreign to Base64 and decodes the rest, so
    // damaged text would go on to the cipher.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        NrqDebug("SKV").error() << "Protected value is not Base64 text";
        return QByteArray();
    }
    return System::cryptPassword(decoded.decoded, false, ok);
}

bool isProtectedText(const QByteArray& text)
{
    // A 40-character text decodes to 30 bytes and is not taken as protected; 44 characters ending
    // in one '=' give 32 and are.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && System::hasProtectedForm(decoded.decoded);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
