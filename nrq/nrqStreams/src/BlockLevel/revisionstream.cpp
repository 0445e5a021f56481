/*
 * Turns sequential reads into block decoding. readData() works out how many blocks a request
 * reaches, decodeUpTo() takes the map's records in order, fetchStored() and modificationBlock()
 * turn each used record into plain bytes, and handOut() passes them on from m_pending. The
 * buffered bytes lie directly behind m_position and m_blockIndex counts the blocks decoded so far,
 * so the map's read position, the index and the buffer must move together. open() has to succeed
 * first, because it obtains the header and, for an encrypted map, the data key and the HMAC key.
 * Decoding errors are logged and leave readData() as exceptions.
 */
#include "BlockLevel/revisionstream.h"

#include "BlockLevel/mapstreamdata.h"
#include "BlockLevel/mapstreamheader.h"
#include "Codec/Encryption/passwordbasedmasterkeyencryptor.h"
#include "Codec/Hmacing/hmacsha256.h"
#include "Codec/decompressionstream.h"
#include "Codec/decryptionstream.h"
#include "Encryption/key.h"
#include "Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Stream/erroroperation.h"
#include "Stream/sourcereader.h"

#include <QBuffer>
#include <QCryptographicHash>

#include <algorithm>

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

// The largest stored form of a block: compression growth, IV, padding, HMAC.
quint64 maxStoredLength(quint32 blockSize)
{
    // For the default block size this gives 131072 + 2048 + 4096 = 137216 bytes.
    return quint64(blockSize) + blockSize / 64 + 4096;
}

// An empty key is the failure signal for both callers, with the reason left in error. A key of any
// length other than 16, 24 or 32 bytes is turned into that same signal.
QByteArray unwrapDataKey(const MapStream::Header& header, const QByteArray& password, QString* error)
{
    // The key may be wrapped with a stronger cipher than the blocks use: with the flag set, a map
    // whose blocks are AES-128 still has its key wrapped with AES-256.
    const Core::Encryption::Algorithm wrapping =
        header.useHeaderEncryptionAes256() ? Core::Encryption::Aes256 : header.encryptionAlgorithm();
    NRQ::Encryption::PasswordBasedMasterKeyEncryptor encryptor(wrapping, password);
    const QByteArray key = encryptor.fromStream(header.keyPadding());
    *error = encryptor.errorString();
    // Only AES keys are ever stored in a map.
    if (!key.isEmpty() && key.size() != 16 && key.size() != 24 && key.size() != 32) {
        *error = QObject::tr("Invalid data key in the map");
        return QByteArray();
    }
    return key;
}

} // namespace

RevisionStream::RevisionStream(QSharedPointer<MapStream> map,
                               const QMap<quint32, QSharedPointer<QIODevice>>& dataStreams,
                               const QByteArray& password, QObject* parent)
    : IStreamRead(std::move(map), parent)
    , m_password(password)
    , m_dataStreams(dataStreams)
{
}

RevisionStream::~RevisionStream() = default;

MapStream* RevisionStream::map() const
{
    // Null when the source is missing or is no MapStream; open() and reset() test for that before
    // they use it.
    return qobject_cast<MapStream*>(source().data());
}

bool RevisionStream::isSequential() const
{
    return true;
}

bool RevisionStream::open(OpenMode mode)
{
    if (!map() || !IStreamRead::open(mode))
        return false;
    // Borrowed from the map and not deleted here. It stays null until this point, which is how
    // ready(), size() and atEnd() recognise a stream that was not opened.
    m_header = map()->header();
    if (!map()->useEncryption() || initDecryption())
        return true;
    // The base class has already marked the stream open, so a failed key unwrap has to take that
    // back.
    setOpenMode(QIODevice::NotOpen);
    return false;
}

bool RevisionStream::initDecryption()
{
    QString error;
    m_dataKey = unwrapDataKey(*map()->header(), m_password, &error);
    if (m_dataKey.isEmpty()) {
        NrqDebug("NRS").error() << error;
        setErrorString(error);
        return false;
    }
    // The HMAC key is the SHA-256 of the data key, so it can only be computed once the key is
    // unwrapped, and stored blocks verify only if their HMACs were made with the same derivation.
    m_hmacKey = QCryptographicHash::hash(m_dataKey, QCryptographicHash::Sha256);
    return true;
}

// Runs the same unwrapping as initDecryption() but keeps no key, so a password can be tried
// without building a RevisionStream. The text in the result is empty on success.
QPair<bool, QString> RevisionStream::checkPassword(const QSharedPointer<MapStream>& map, const QByteArray& password)
{
    if (!map || !map->useEncryption())
        return qMakePair(true, QString());
    QString error;
    const bool opens = !unwrapDataKey(*map->header(), password, &error).isEmpty();
    return qMakePair(opens, opens ? QString() : error);
}

qint64 RevisionStream::pos() const
{
    // Counts bytes handed out, not bytes decoded: what waits in m_pending is not included.
    return static_cast<qint64>(m_position);
}

qint64 RevisionStream::size() const
{
    return m_header ? static_cast<qint64>(m_header->length()) : 0;
}

bool RevisionStream::seek(qint64)
{
    return false;
}

bool RevisionStream::atEnd() const
{
    // Buffered bytes are still unread even when the last block has been decoded, so they are
    // checked before the position and the block count.
    if (holdsPeekedBytes() || !m_pending.isEmpty())
        return false;
    if (!m_header)
        return true;
    return m_position >= m_header->length() || m_blockIndex >= m_header->blockCount();
}

bool RevisionStream::reset()
{
    if (!map() || !map()->isOpen())
        return false;
    m_position = 0;
    m_blockIndex = 0;
    m_pending.clear();
    // The map must go back to its first record together with m_blockIndex. The data streams need
    // no rewind, because readData() has each stored block fetched at its recorded offset.
    return map()->reset();
}

// Undoes the stored form from the outside in. An encrypted block is IV, ciphertext, HMAC: with a
// 16-byte IV and a 32-byte HMAC, 1072 stored bytes hold 1024 bytes of ciphertext. The HMAC covers
// IV and ciphertext together. Without encryption the input goes straight to decompression, and
// without compression it is returned as it is.
QByteArray RevisionStream::modificationBlock(const QByteArray& stored)
{
    QByteArray block = stored;
    if (m_header->encryptionAlgorithm() != Core::Encryption::NoCipher) {
        const int ivLength = Core::Encryption::Key::ivLength(m_header->encryptionAlgorithm());
        const int macLength = Hmacing::HmacSha256::Size;
        const QByteArray iv = stored.left(ivLength);
        // For input shorter than IV plus HMAC the length is negative, which mid() takes as "up to
        // the end"; the size test below rejects such input before any HMAC is compared.
        const QByteArray ciphertext = stored.mid(ivLength, stored.size() - ivLength - macLength);
        // Nothing reaches the cipher before its HMAC matched.
        if (stored.size() < ivLength + macLength
            || !Hmacing::HmacSha256::equal(Hmacing::HmacSha256::hash(m_hmacKey, iv + ciphertext),
                                           stored.right(macLength))) {
            NrqDebug("NRS").error() << "Error on validate block hmac";
            throw Exception::ErrorOperation(tr("Error validate block hmac"));
        }
        DecryptionStream cipher(readableBuffer(ciphertext), m_header->encryptionAlgorithm(), m_dataKey, iv,
                                Core::Encryption::Cbc);
        if (!cipher.open(QIODevice::ReadOnly)) {
            NrqDebug("NRS").error() << "Error on init decrypt BL block";
            throw Exception::ErrorOperation(tr("Error on init decryption stream"));
        }
        // CBC plaintext is never longer than its ciphertext, so the ciphertext's size is a
        // sufficient bound.
        block = SourceReader::readToEnd(cipher, ciphertext.size());
    }
    if (m_header->compressionAlgorith() != Core::Compression::NoCompression) {
        DecompressionStream decompress(readableBuffer(block), m_header->compressionAlgorith());
        decompress.open(QIODevice::ReadOnly);
        // A plain block is never larger than the block size.
        block = SourceReader::readToEnd(decompress, m_header->blockSize());
    }
    return block;
}

// Full block size for each block but the last, which gets the rest: a length of 300000 with blocks
// of 131072 gives 131072, 131072 and 37856. The block must start inside the file, as the
// subtraction is unsigned.
quint64 RevisionStream::plainLengthOf(quint64 blockIndex) const
{
    const quint64 blockSize = m_header->blockSize();
    return std::min(blockSize, m_header->length() - blockIndex * blockSize);
}

QByteArray RevisionStream::fetchStored(const MapStream::Data& record, bool seekToRecord)
{
    const QSharedPointer<QIODevice> data = m_dataStreams.value(record.revision());
    if (!data)
        throw Exception::ErrorOperation(tr("No data stream for revision %1").arg(record.revision()));
    // Data streams are opened on first use, so a revision that no record read so far refers to is
    // left unopened.
    if (!data->isOpen() && !data->open(QIODevice::ReadOnly)) {
        NrqDebug("NRS").error() << "error on open revision data stream!:" << record.revision() << "message:"
                                << data->errorString();
        throw Exception::ErrorOperation(data->errorString());
    }
    // Checked before the buffer is allocated, so a damaged record cannot demand an arbitrary
    // amount of memory; it also keeps the length within the int that QByteArray is given below.
    if (record.length() > maxStoredLength(m_header->blockSize()))
        throw NRQ::Exception::InvalidData(tr("Stored block length %1 is out of range").arg(record.length()));
    // Some devices, files among them, accept a seek past their end, so the offset is compared with
    // the size first. A sequential device is exempt because its size() does not tell its extent.
    const bool reachable = data->isSequential() || record.offset() <= static_cast<quint64>(data->size());
    if (seekToRecord && (!reachable || !data->seek(static_cast<qint64>(record.offset()))))
        throw Exception::ErrorOperation(
            tr("Data stream of revision %1 has no offset %2").arg(record.revision()).arg(record.offset()));
    QByteArray stored(static_cast<int>(record.length()), Qt::Uninitialized);
    if (SourceReader::readFully(*data, stored.data(), stored.size()) != stored.size())
        throw Exception::ErrorOperation(
            tr("Data stream of revision %1 is shorter than its map says").arg(record.revision()));
    return stored;
}

// The loop tests for inequality, so target must not lie below m_blockIndex. readData() ensures
// this by calling only when the buffer holds less than was asked for. A target past the last block
// simply stops at the block count.
void RevisionStream::decodeUpTo(quint64 target, bool seekToRecord)
{
    while (m_blockIndex != target && m_blockIndex < m_header->blockCount()) {
        const MapStream::Data record = map()->readRecord();
        const quint64 expected = plainLengthOf(m_blockIndex);
        if (!record.isUsed()) {
            // An unused record stands for a block of zeros and touches no data stream; the last
            // block is still cut to its real length.
            m_pending.append(QByteArray(static_cast<int>(expected), '\0'));
        } else {
            const QByteArray plain = modificationBlock(fetchStored(record, seekToRecord));
            // The read arithmetic rests on whole blocks: anything else is damage.
            if (static_cast<quint64>(plain.size()) != expected)
                throw Exception::ErrorOperation(tr("Block %1 decodes to %2 bytes instead of %3")
                                                    .arg(m_blockIndex)
                                                    .arg(plain.size())
                                                    .arg(expected));
            m_pending.append(plain);
        }
        ++m_blockIndex;
    }
}

// Number of blocks, counted from the start of the file, that cover the request, rounded up. With
// blocks of 131072, position 100000 and maxSize 50000 the end is 150000, so 2 blocks are needed;
// an end of exactly 262144 also gives 2.
quint64 RevisionStream::targetBlock(qint64 maxSize) const
{
    const quint64 blockSize = m_header->blockSize();
    const quint64 end = m_position + static_cast<quint64>(std::max<qint64>(maxSize, 0));
    return end / blockSize + (end % blockSize != 0 ? 1 : 0);
}

qint64 RevisionStream::handOut(char* data, qint64 maxSize)
{
    // May be less than maxSize near the end of the file; m_position advances by what was really
    // taken, which keeps it at the first buffered byte.
    const qint64 count = m_pending.take(data, maxSize);
    m_position += static_cast<quint64>(count);
    return count;
}

bool RevisionStream::failRead(const NRQ::Exception::Base& error)
{
    NrqDebug("NRS").error() << "BL revision stream error, message:" << error.message();
    setErrorString(error.message());
    return false;
}

bool RevisionStream::ready() const
{
    return m_header != nullptr;
}

qint64 RevisionStream::readData(char* data, qint64 maxSize)
{
    if (!ready())
        return -1;
    try {
        // Decodes only when the buffer cannot serve the request. Blocks decoded before an
        // exception remain in m_pending.
        if (m_pending.size() < maxSize)
            decodeUpTo(targetBlock(maxSize), true);
    } catch (const NRQ::Exception::Base& error) {
        failRead(error);
        // The exception passes through QIODevice::read() to the caller, so code reading from this
        // stream has to catch it besides checking for -1.
        throw;
    }
    return handOut(data, maxSize);
}

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
