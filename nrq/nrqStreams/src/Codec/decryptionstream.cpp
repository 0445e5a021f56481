/*
 * Serves the decrypted form of a source device as a sequential stream. The public constructor
 * makes the cipher and delegates to the private one, which stores it. After that readData() lets
 * CipherSupport pull ciphertext from the source and hand back plain bytes.
 */
#include "Codec/decryptionstream.h"

#include "Codec/Encryption/ciphersupport.h"
#include "Stream/erroroperation.h"

namespace NRQ {
namespace Stream {

DecryptionStream::DecryptionStream(QSharedPointer<QIODevice> source, Core::Encryption::Algorithm algorithm,
                                   const QByteArray& key, const QByteArray& iv, Core::Encryption::Type type,
                                   QObject* parent)
    // The cipher is built before the base takes the source, so a refused
    // algorithm leaves the caller's source as it was.
    : DecryptionStream(source, Encryption::CipherSupport::create(source, algorithm, false, key, iv, type), parent)
{
}

DecryptionStream::DecryptionStream(QSharedPointer<QIODevice> source,
                                   std::unique_ptr<Core::Encryption::EncryptorBase> encryptor, QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_encryptor(std::move(encryptor))
{
}

DecryptionStream::~DecryptionStream()
{
    m_encryptor.reset();
}

bool DecryptionStream::isSequential() const
{
    return true;
}

bool DecryptionStream::open(OpenMode mode)
{
    return IStreamRead::open(mode);
}

qint64 DecryptionStream::size() const
{
    // Returns -1 whatever the source holds, so no buffer can be sized from it.
    return -1;
}

bool DecryptionStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    // The cipher and the source must both be finished, as either may still have bytes to give. A
    // null source counts as finished.
    return m_encryptor->atEnd() && (!source() || source()->atEnd());
}

const QByteArray& DecryptionStream::iv() const
{
    return m_encryptor->iv();
}

qint64 DecryptionStream::readData(char* data, qint64 maxSize)
{
    try {
        return Encryption::CipherSupport::read(*m_encryptor, source().data(), data, maxSize, false);
    } catch (const Exception::ErrorOperation& error) {
        setErrorString(error.message());
        // Rethrows the same exception object, so the caller gets the failure as an exception and
        // not as a -1 result.
        throw;
    }
}

} // namespace Stream
} // namespace NRQ
