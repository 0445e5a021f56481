/*
 * Produces a container on the fly by chaining streams: source, optional compression, optional
 * encryption, then a join that puts the header bytes and IV in front. The constructor only
 * prepares the header; init() builds the chain, and readData() draws from its end. Until then
 * there is no join, so the package reads as empty and at its end.
 */
#include "FileContainer/V1/package.h"

#include "Codec/compressionstream.h"
#include "Codec/encryptionstream.h"
#include "Encryption/key.h"
#include "FileContainer/V1/header.h"
#include "Stream/joinstream.h"

#include <QBuffer>
#include <QCoreApplication>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

// The size goes into the header as the caller gave it; it is not compared with the source here. A
// fresh random salt is drawn for each package.
Package::Package(QSharedPointer<QIODevice> source, unsigned long long size, Core::Encryption::Algorithm algorithm,
                 const QByteArray& password, bool useCompression, QObject* parent)
    : Base(std::move(source), password, parent)
    , m_header(std::make_unique<Header>(algorithm, Core::Encryption::Key::randomSalt(), useCompression, size,
                                        password))
{
    // The count is stored in the header and every reader derives with it:
    // the stronger count costs nothing in compatibility.
    if (m_header->encryptionInfo())
        m_header->encryptionInfo()->setKdfIteration(Core::Encryption::Key::ITERATION_ADVANCED);
}

// Members are destroyed in reverse order of declaration, so the join and the buffer go before the
// header bytes that the buffer points at.
Package::~Package() = default;

const Header& Package::header() const
{
    return *m_header;
}

bool Package::atEnd() const
{
    return m_join ? m_join->atEnd() : true;
}

QByteArray Package::iv() const
{
    // Empty without encryption, and also before init() has created the encryption stream.
    return m_encryption ? m_encryption->iv() : QByteArray();
}

bool Package::useCompression() const
{
    return m_header->compressionInfo() != nullptr;
}

bool Package::useEncryption() const
{
    return m_header->isEncrypted();
}

bool Package::init()
{
    // Tested before the chain is built, so a refused algorithm costs no key derivation.
    if (useEncryption() && refusedForNewData(m_header->encryptionInfo()->algorythm()))
        return refuseInit(QCoreApplication::translate("NRQ::Stream::FileContainer",
                                                      "Encryption algorithm is too weak for new data"));
    return runInit(
        [this] {
            // The header is fixed as bytes here; a later change to its salt or iteration count
            // would not reach the output.
            m_headerBytes = m_header->byteArray();
            QSharedPointer<QIODevice> data = source();
            // Compression has to come first, because ciphertext has no redundancy left to
            // compress.
            if (useCompression()) {
                m_compression = QSharedPointer<CompressionStream>::create(data, Core::Compression::Gzip);
                if (!m_compression->open(QIODevice::ReadOnly))
                    return false;
                data = m_compression;
            }
            if (useEncryption()) {
                // masterKey() runs the password derivation at this point, if it was not done
                // before. The empty IV makes the stream draw a random one.
                m_encryption = QSharedPointer<EncryptionStream>::create(
                    data, m_header->encryptionInfo()->algorythm(), m_header->encryptionInfo()->masterKey(),
                    QByteArray(), Core::Encryption::Cbc);
                if (!m_encryption->open(QIODevice::ReadOnly))
                    return false;
                // The reader needs the IV before the first ciphertext block, so it is added in
                // clear straight after the header. It must be in place before the buffer below is
                // opened. With a 64-byte header and a 16-byte AES IV, content starts at offset 80.
                m_headerBytes.append(m_encryption->iv());
                data = m_encryption;
            }
            // QBuffer works on m_headerBytes itself and not on a copy, so the array must stay
            // alive and unchanged while the join is read.
            m_headerBuffer = QSharedPointer<QBuffer>::create(&m_headerBytes);
            if (!m_headerBuffer->open(QIODevice::ReadOnly))
                return false;
            // Without compression or encryption the content follows as it is.
            m_join = QSharedPointer<JoinStream>::create(QList<QSharedPointer<QIODevice>>{m_headerBuffer, data});
            return m_join->open(QIODevice::ReadOnly);
        },
        QCoreApplication::translate("NRQ::Stream::FileContainer", "Error on create container"));
}

qint64 Package::readData(char* data, qint64 maxSize)
{
    // Returns 0 and not an error when init() has not built the join.
    return m_join ? readOutput(*m_join, data, maxSize) : 0;
}

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
