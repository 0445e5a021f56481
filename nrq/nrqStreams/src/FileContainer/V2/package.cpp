/*
 * Builds a version-2 container on the fly: init() prepares the bytes that precede the content in
 * memory and stacks the content stages, and reads then drain a joined stream of the two. The
 * content passes from the source through compression, encryption and the MAC stage, as far as they
 * are in use. The constructor creates the header, but wrapKeys() fills in its wrapped keys and
 * must run before the header is turned into bytes or its MAC is taken. Compression precedes
 * encryption because ciphertext hardly compresses.
 */
#include "FileContainer/V2/package.h"

#include "Codec/Hmacing/instream.h"
#include "Codec/compressionstream.h"
#include "Codec/encryptionstream.h"
#include "Encryption/key.h"
#include "FileContainer/V2/header.h"
#include "FileContainer/V2/headervalidate.h"
#include "Stream/joinstream.h"
#include "Stream/sourcereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

namespace {

// Upper bound for the wrapped bytes read back in wrapKeys(); two 32-byte keys, for instance, come
// to 64 bytes before padding.
constexpr qint64 MaxWrappedKeys = 256;

} // namespace

Package::Package(QSharedPointer<QIODevice> source, unsigned long long size, Core::Encryption::Algorithm algorithm,
                 const QByteArray& password, bool useCompression, QObject* parent)
    : Package(std::move(source), size, algorithm, password, useCompression, QByteArray(), QByteArray(),
              QByteArray(), parent)
{
}

Package::Package(QSharedPointer<QIODevice> source, unsigned long long size, Core::Encryption::Algorithm algorithm,
                 const QByteArray& password, bool useCompression, const QByteArray& iv, const QByteArray& salt,
                 const QByteArray& keyMaterial, QObject* parent)
    : Base(std::move(source), password, parent)
    , m_iv(iv)
    , m_keyMaterial(keyMaterial)
    , m_salt(salt.isEmpty() ? Core::Encryption::Key::randomSalt() : salt)
{
    // Uses m_salt, not the parameter, which may be empty: a random salt has to reach the header,
    // or a reader could not derive the same master key.
    m_header = std::make_unique<Header>(algorithm, m_salt, useCompression, size, password);
}

Package::~Package() = default;

const QByteArray& Package::encryptionKey() const
{
    return m_keyMaterial;
}

const QByteArray& Package::salt() const
{
    return m_salt;
}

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
    // Before the encryption stage exists this is the IV passed in, which may be empty.
    return m_encryption ? m_encryption->iv() : m_iv;
}

bool Package::useCompression() const
{
    return m_header->compressionInfo() != nullptr;
}

bool Package::useEncryption() const
{
    return m_header->isEncrypted();
}

bool Package::wrapKeys()
{
    EncryptionInfo& info = *m_header->encryptionInfo();
    // With a key length of 32 the material is 64 bytes: bytes 0 to 31 are the data key, 32 to 63
    // the MAC key.
    const int keyLength = Core::Encryption::Key::length(info.algorythm());
    if (m_keyMaterial.isEmpty())
        m_keyMaterial = Core::Encryption::Key::randomKey(info.algorythm())
            + Core::Encryption::Key::randomKey(info.algorythm());
    // The wrapped length is fixed by the algorithm: other key lengths would
    // make a container no reader can open.
    if (m_keyMaterial.size() != 2 * keyLength)
        return refuseInit(tr("Key material must be a data key and a MAC key of %1 bytes each").arg(keyLength));

    auto keys = QSharedPointer<QBuffer>::create();
    keys->setData(m_keyMaterial);
    keys->open(QIODevice::ReadOnly);
    // ECB takes no IV, hence the empty one. The master key protects only the key material here;
    // the content itself is encrypted under the data key.
    EncryptionStream wrap(keys, info.algorythm(), info.masterKey(), QByteArray(), Core::Encryption::Ecb);
    if (!wrap.open(QIODevice::ReadOnly))
        return false;
    info.setCryptedKey(SourceReader::readToEnd(wrap, MaxWrappedKeys));
    // The record stores no length for the wrapped keys, so their size must equal what a reader
    // will compute from the record.
    return info.cryptedKey().size() == EncryptionInfo::getKeyLength(info);
}

bool Package::init()
{
    // The order of the test matters: encryptionInfo() can be null when nothing is encrypted, and
    // is only followed once useEncryption() is true.
    if (useEncryption() && refusedForNewData(m_header->encryptionInfo()->algorythm()))
        return refuseInit(tr("Encryption algorithm is too weak for new data"));
    return runInit(
        [this] {
            if (useEncryption() && !wrapKeys())
                return false;
            // Taken after wrapKeys(), since the wrapped keys are part of these bytes.
            m_headerBytes = m_header->byteArray();
            QSharedPointer<QIODevice> data = source();
            if (useCompression()) {
                m_compression = QSharedPointer<CompressionStream>::create(data, Core::Compression::Gzip);
                if (!m_compression->open(QIODevice::ReadOnly))
                    return false;
                data = m_compression;
            }
            if (useEncryption()) {
                const EncryptionInfo& info = *m_header->encryptionInfo();
                const int keyLength = Core::Encryption::Key::length(info.algorythm());
                m_encryption = QSharedPointer<EncryptionStream>::create(
                    data, info.algorythm(), m_keyMaterial.left(keyLength), m_iv, Core::Encryption::Cbc);
                if (!m_encryption->open(QIODevice::ReadOnly))
                    return false;
                // With no IV given, the one in use is fetched from the opened encryption stage,
                // because it has to go into both the MAC and the output.
                if (m_iv.isEmpty())
                    m_iv = m_encryption->iv();
                const QByteArray macKey =
                    QCryptographicHash::hash(m_keyMaterial.mid(keyLength), QCryptographicHash::Sha256);
                // The MAC stage wraps the encryption stage, so it authenticates ciphertext and a
                // reader can feed it without decrypting first.
                m_hmac = QSharedPointer<Hmacing::InStream>::create(m_encryption, macKey);
                if (!m_hmac->open(QIODevice::ReadOnly))
                    return false;
                // The IV enters the MAC ahead of the ciphertext; the reader adds it at the same
                // point, and another order would give a different MAC.
                m_hmac->addData(m_iv);
                // The MAC is computed from the header object, not from m_headerBytes, so appending
                // to that array does not affect it.
                m_headerBytes.append(HeaderValidate(m_header.get()).byteArray());
                m_headerBytes.append(m_iv);
                data = m_hmac;
            }
            // The buffer works on m_headerBytes itself, not on a copy, so the member must be
            // complete by now and stay unchanged while the container is read.
            m_headerBuffer = QSharedPointer<QBuffer>::create(&m_headerBytes);
            if (!m_headerBuffer->open(QIODevice::ReadOnly))
                return false;
            // Without compression or encryption the content follows as it is.
            m_join = QSharedPointer<JoinStream>::create(QList<QSharedPointer<QIODevice>>{m_headerBuffer, data});
            return m_join->open(QIODevice::ReadOnly);
        },
        tr("Error on create container"));
}

qint64 Package::readData(char* data, qint64 maxSize)
{
    return m_join ? readOutput(*m_join, data, maxSize) : 0;
}

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
