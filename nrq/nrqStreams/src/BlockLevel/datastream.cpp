#include "BlockLevel/datastream.h"

#include "BlockLevel/mapstreamdata.h"
#include "BlockLevel/mapstreamheader.h"
#include "Codec/Encryption/passwordbasedmasterkeyencryptor.h"
#include "Codec/Hmacing/instream.h"
#include "Codec/compressionstream.h"
#include "Codec/encryptionstream.h"
#include "Encryption/key.h"
#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"
#include "Stream/sourcereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

namespace {

QSharedPointer<QIODevice> readableBuffer(const QByteArray& data)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// The map records no compression, gzip, block LZ4 and the AES sizes only.
bool recordable(Core::Compression::Algorithm compression, Core::Encryption::Algorithm encryption)
{
    const bool compressionOk = compression == Core::Compression::NoCompression
        || compression == Core::Compression::Gzip || compression == Core::Compression::Lz4;
    const bool encryptionOk = encryption == Core::Encryption::NoCipher || encryption == Core::Encryption::Aes128
        || encryption == Core::Encryption::Aes192 || encryption == Core::Encryption::Aes256;
    return compressionOk && encryptionOk;
}

QByteArray wrapped(const QByteArray& dataKey, const QByteArray& password)
{
    return NRQ::Encryption::PasswordBasedMasterKeyEncryptor(Core::Encryption::Aes256, password).toStream(dataKey);
}

} // namespace

DataStream::DataStream(QSharedPointer<QIODevice> source, QSharedPointer<MapStream> outMap,
                       QSharedPointer<MapStream> inMap, Core::Compression::Algorithm compression,
                       Core::Encryption::Algorithm encryption, const QByteArray& password, QObject* parent)
    : IStreamRead(std::move(source), parent)
    , m_outMap(std::move(outMap))
    , m_inMap(std::move(inMap))
    , m_encryption(encryption)
    , m_compression(compression)
    , m_password(password)
{
}

DataStream::~DataStream() = default;

qint64 DataStream::size() const
{
    return 0;
}

bool DataStream::isSequential() const
{
    return true;
}

bool DataStream::atEnd() const
{
    if (holdsPeekedBytes() || hasPending())
        return false;
    return !source() || source()->atEnd();
}

bool DataStream::reset()
{
    return false;
}

bool DataStream::isFull() const
{
    return !m_inMap;
}

bool DataStream::checkModificationChanged() const
{
    if (!m_inMap)
        return true;
    // Kept records point into earlier data streams: they must be stored the
    // way the new map says its blocks are.
    const bool encrypt = m_encryption != Core::Encryption::NoCipher;
    return m_inMap->compressionAlgorith() != m_compression || m_inMap->useEncryption() != encrypt;
}

void DataStream::dropInMap()
{
    m_inMap.reset();
}

bool DataStream::open(OpenMode mode)
{
    if (!recordable(m_compression, m_encryption)) {
        const QString error = tr("The block map cannot record compression %1 with encryption %2")
                                  .arg(static_cast<int>(m_compression))
                                  .arg(static_cast<int>(m_encryption));
        NrqDebug("NRS").error() << error;
        setErrorString(error);
        return false;
    }
    if (!IStreamRead::open(mode))
        return false;
    if (!m_outMap || (!m_outMap->isOpen() && !m_outMap->open(QIODevice::WriteOnly))) {
        NrqDebug("NRS").error() << "on open BlockLevel OUT map stream";
        setOpenMode(QIODevice::NotOpen);
        return false;
    }
    if (m_inMap && !m_inMap->isOpen() && !m_inMap->open(QIODevice::ReadOnly)) {
        NrqDebug("NRS").error() << "on open BlockLevel IN map stream";
        setOpenMode(QIODevice::NotOpen);
        return false;
    }

    MapStream::Header& out = *m_outMap->header();
    if (m_inMap) {
        if (checkModificationChanged()) {
            NrqDebug("NRS").infoH() << "BL modification is changed, do full..";
            out.setRevison(m_inMap->revision() + 1);
            dropInMap();
        } else {
            out.init(*m_inMap->header());
            out.incrementrevision();
        }
    }
    out.setCompressionAlgorithm(m_compression);
    out.setEncryptionAlgorithm(m_encryption);
    if (m_encryption == Core::Encryption::NoCipher)
        out.setKeyPadding(QByteArray());
    if (m_outMap->useEncryption())
        initModificationStream();
    return true;
}

bool DataStream::initModificationStream()
{
    MapStream::Header& out = *m_outMap->header();
    if (!out.keyPadding().isEmpty()) {
        // The key padding came from the previous revision: keep its key.
        const Core::Encryption::Algorithm wrapping = out.useHeaderEncryptionAes256()
            ? Core::Encryption::Aes256
            : (m_inMap ? m_inMap->encryptionAlgorith() : m_encryption);
        NRQ::Encryption::PasswordBasedMasterKeyEncryptor encryptor(wrapping, m_password);
        m_dataKey = encryptor.fromStream(out.keyPadding());
        if (m_dataKey.isEmpty()) {
            NrqDebug("NRS").error() << "Error on init master password, message:" << encryptor.errorString();
            NrqDebug("NRS").infoH() << "Init new encryption, and do full";
            dropInMap();
        } else {
            m_hmacKey = QCryptographicHash::hash(m_dataKey, QCryptographicHash::Sha256);
            if (!out.useHeaderEncryptionAes256()) {
                out.setKeyPadding(wrapped(m_dataKey, m_password));
                out.setUseHeaderEncryptionAes256(true);
            }
            if (m_dataKey.size() == Core::Encryption::Key::length(m_encryption))
                return true;
            NrqDebug("NRS").infoH() << "Encryption algorithm is changed! do FULL!";
            dropInMap();
        }
    }
    m_dataKey = Core::Encryption::Key::randomKey(m_encryption);
    m_hmacKey = QCryptographicHash::hash(m_dataKey, QCryptographicHash::Sha256);
    out.setKeyPadding(wrapped(m_dataKey, m_password));
    out.setUseHeaderEncryptionAes256(true);
    return true;
}

QByteArray DataStream::blockModification(const QByteArray& block, quint64)
{
    QByteArray stored = block;
    if (m_compression != Core::Compression::NoCompression) {
        CompressionStream compress(readableBuffer(stored), m_compression);
        compress.open(QIODevice::ReadOnly);
        stored = SourceReader::readToEnd(compress, 2 * qint64(stored.size()) + 65536);
    }
    if (m_encryption != Core::Encryption::NoCipher) {
        auto cipher = QSharedPointer<EncryptionStream>::create(readableBuffer(stored), m_encryption, m_dataKey,
                                                               QByteArray(), Core::Encryption::Cbc);
        if (!cipher->open(QIODevice::ReadOnly))
            throw Exception::ErrorOperation(tr("Error in init encryption stream"));
        Hmacing::InStream mac(cipher, m_hmacKey);
        if (!mac.open(QIODevice::ReadOnly))
            throw Exception::ErrorOperation(tr("Error in init hmacing stream"));
        mac.addData(cipher->iv());
        stored = cipher->iv() + SourceReader::readToEnd(mac, qint64(stored.size()) + 1024);
    }
    return stored;
}

void DataStream::addBlock(const QByteArray& block, bool used, bool compareUsed)
{
    MapStream::Header& out = *m_outMap->header();
    out.addLengthByte(static_cast<quint64>(block.size()));

    MapStream::Data fresh;
    fresh.setRevision(out.revision());
    fresh.setUsed(used);
    fresh.setHash(used ? QCryptographicHash::hash(block, QCryptographicHash::Md5)
                       : QByteArray(MapStream::Data::HashSize, '\0'));

    bool kept = false;
    if (m_inMap && m_blockIndex < m_inMap->blockCount()) {
        const MapStream::Data old = m_inMap->readRecord();
        kept = old.hash() == fresh.hash() && (!compareUsed || old.isUsed() == fresh.isUsed());
        if (kept)
            m_outMap->writeRecord(old);
    }
    if (!kept) {
        if (used) {
            const QByteArray stored = blockModification(block, m_blockIndex);
            fresh.setOffset(m_dataOffset);
            fresh.setLength(static_cast<quint32>(stored.size()));
            m_pending.append(stored);
            m_dataOffset += static_cast<quint64>(stored.size());
        }
        m_outMap->writeRecord(fresh);
    }
    out.incrementBlock();
    ++m_blockIndex;
}

qint64 DataStream::takePending(char* data, qint64 maxSize)
{
    return m_pending.take(data, maxSize);
}

bool DataStream::hasPending() const
{
    return !m_pending.isEmpty();
}

quint32 DataStream::blockSizeInUse() const
{
    return m_outMap->blockSize();
}

bool DataStream::failRead(const NRQ::Exception::Base& error)
{
    NrqDebug("NRS").error() << "BL data stream error, message:" << error.message();
    setErrorString(error.message());
    return false;
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
