/*
 * Builds a keyed cipher over a source device and reads from it with uniform error reporting.
 * create picks the cipher, gives it source, IV and key, and then initialises it; read expects a
 * cipher prepared that way. read repeats readOnce, which turns exceptions into ErrorOperation,
 * until bytes arrive, the cipher ends or the source counts as stalled.
 */
#include "Codec/Encryption/ciphersupport.h"

#include "Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"

#include <crypto++/cryptlib.h>

#include <QCoreApplication>
#include <QIODevice>

namespace NRQ {
namespace Stream {
namespace Encryption {

namespace {

// Reads in a row that may give nothing before the cipher counts as stalled;
// a decryptor holding back its last block needs one.
constexpr int MaxIdleReads = 16;
// Limit of a single wait on a sequential source, not of a whole read.
constexpr int StallTimeoutMs = 30000;

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Stream::DecryptionStream", text);
}

// One attempt, which may give 0 without being at the end; read decides what that means. The
// handlers run from specific to general, because Crypto++ exceptions derive from std::exception
// and would otherwise lose their own treatment.
qint64 readOnce(Core::Encryption::EncryptorBase& cipher, char* data, qint64 maxSize, bool encrypt)
{
    try {
        const qint64 got = cipher.readData(data, maxSize);
        if (got < 0)
            throw Exception::ErrorOperation(tr("Error on read encrypted stream"));
        return got;
    } catch (const Exception::ErrorOperation&) {
        // Also catches the throw a few lines above; passing it on unchanged keeps its text from
        // being replaced by a later handler.
        throw;
    } catch (const CryptoPP::InvalidCiphertext& error) {
        NrqDebug("NRS").error() << error.what();
        // When decrypting, invalid ciphertext is the usual sign of a wrong key, so the user gets
        // that message and the library's text goes to the log.
        if (!encrypt)
            throw Exception::ErrorOperation(tr("Incorrect decryption password"));
        throw Exception::ErrorOperation(QString::fromUtf8(error.what()));
    } catch (const std::exception& error) {
        NrqDebug("NRS").error() << error.what();
        throw Exception::ErrorOperation(QString::fromUtf8(error.what()));
    } catch (...) {
        throw Exception::ErrorOperation(encrypt ? tr("Unknown exception in encryption stream")
                                                : tr("Unknown exception in decryption stream"));
    }
}

} // namespace

std::unique_ptr<Core::Encryption::EncryptorBase> CipherSupport::create(QSharedPointer<QIODevice> source,
                                                                      Core::Encryption::Algorithm algorithm,
                                                                      bool encrypt, const QByteArray& key,
                                                                      const QByteArray& iv,
                                                                      Core::Encryption::Type type)
{
    std::unique_ptr<Core::Encryption::EncryptorBase> cipher;
    // Other modes leave the pointer null and so share the error path of an algorithm that has no
    // cipher.
    if (type == Core::Encryption::Cbc || type == Core::Encryption::Ecb)
        cipher.reset(Core::Encryption::EncryptorBase::create(algorithm, encrypt, type));
    if (!cipher) {
        NrqDebug("NRS").error() << "Unsupported encryption algorithm:" << static_cast<int>(algorithm)
                                << "mode:" << static_cast<int>(type);
        throw NRQ::Exception::InvalidData(tr("Unsupported encryption algorithm"));
    }
    cipher->setSource(std::move(source));
    cipher->setIv(iv);
    cipher->setKey(key);
    try {
        if (!cipher->init())
            throw NRQ::Exception::InvalidData(tr("Unsupported encryption algorithm"));
    } catch (const CryptoPP::Exception& error) {
        // Key and IV usually come from stored data: report them like it.
        NrqDebug("NRS").error() << "Error on init cipher:" << error.what();
        throw NRQ::Exception::InvalidData(QString::fromUtf8(error.what()));
    }
    return cipher;
}

qint64 CipherSupport::read(Core::Encryption::EncryptorBase& cipher, QIODevice* source, char* data, qint64 maxSize,
                           bool encrypt)
{
    // Without this, a request for no bytes would look like an idle source and end in the stall
    // error.
    if (maxSize <= 0)
        return 0;
    int idle = 0;
    for (;;) {
        const qint64 got = readOnce(cipher, data, maxSize, encrypt);
        if (got > 0 || cipher.atEnd())
            return got;
        // A wait that brings data does not count as idle, so a slow source may take as many waits
        // as it needs. A timeout does count: 16 of them at 30 seconds each make 480 seconds before
        // the read fails.
        if (source && source->isSequential() && !source->atEnd() && source->waitForReadyRead(StallTimeoutMs))
            continue;
        if (++idle >= MaxIdleReads) {
            const QString sourceError = source ? source->errorString() : QString();
            NrqDebug("NRS").error() << "Cipher source gives no data before its end:" << sourceError;
            throw Exception::ErrorOperation(tr("Source stream returned no data before its end"));
        }
    }
}

} // namespace Encryption
} // namespace Stream
} // namespace NRQ
