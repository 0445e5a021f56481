/*
 * Serves the encrypted form of a source device as a sequential stream. The cipher is made first
 * and owned by the stream; readData() then has CipherSupport pull plain bytes from the source and
 * return ciphertext. The IV is not part of the output, so whoever stores the data must take it
 * from iv().
 */
#include "Codec/encryptionstream.h"

#include "Codec/Encryption/ciphersupport.h"
#include "Stream/erroroperation.h"

namespace NRQ {
namespace Stream {

EncryptionStream::EncryptionStream(QSharedPointer<QIODevice> source, Core::Encryption::Algorithm algorithm,
                                   const QByteArray& key, const QByteArray& iv, Core::Encryption::Type type,
                                   QObject* parent)
    // The cipher is built before the base takes the source, so a refused
    // algorithm leaves the caller's source as it was.
    : EncryptionStream(source, Encryption::CipherSupport::create(source, algorithm, true, key, iv, type), parent)
{
}

EncryptionStream::EncryptionStream(QSharedPointer<QIODevice> source,
                                   std::unique_ptr<Core::Encryption::EncryptorBase> encryptor, QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_encryptor(std::move(encryptor))
{
}

EncryptionStream::~EncryptionStream()
{
    m_encryptor.reset();
}

bool EncryptionStream::isSequential() const
{
    return true;
}

bool EncryptionStream::open(OpenMode mode)
{
    return IStreamRead::open(mode);
}

qint64 EncryptionStream::size() const
{
    // Returns -1 even though the source may know its own size.
    return -1;
}

bool EncryptionStream::atEnd() const
{
    if (holdsPeekedBytes())
        return false;
    // An exhausted source is not enough: the cipher may still hold output, such as the final
    // padded block.
    return m_encryptor->atEnd() && (!source() || source()->atEnd());
}

const QByteArray& EncryptionStream::iv() const
{
    return m_encryptor->iv();
}

qint64 EncryptionStream::readData(char* data, qint64 maxSize)
{
    try {
        return Encryption::CipherSupport::read(*m_encryptor, source().data(), data, maxSize, true);
    } catch (const Exception::ErrorOperation& error) {
        // Only ErrorOperation leaves its text on the stream; other exceptions pass through without
        // setting it.
        setErrorString(error.message());
        throw;
    }
}

} // namespace Stream
} // namespace NRQ
