/*
 * Builds, writes and reads the container header: a fixed part followed by an optional compression
 * record and an optional encryption record, in that order. Whether a record exists is expressed by
 * its pointer, and the flags written out are computed from those pointers. A writer's header is
 * completed by setUp(). A reader's header starts with an encryption record that only carries the
 * password, and operator>> fills it or drops it according to the stored flags.
 */
#include "FileContainer/V1/header.h"

#include "Exception/exception.h"
#include "FileContainer/truncationcheck.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

// Exactly SignatureSize characters, counting the two trailing spaces; the reader compares all 16.
const char Header::Signature[] = "QuillmarshData  ";

namespace {

// Signature 16, version 4, flags 4, reserved 4 and file size 8 bytes.
constexpr int FixedSize = 36;

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Stream::FileContainer", text);
}

} // namespace

Header::Header(const QByteArray& password)
    : Header(1, std::make_unique<EncryptionInfo>(password))
{
}

Header::Header(Core::Encryption::Algorithm algorithm, const QByteArray& salt, bool useCompression,
               unsigned long long fileSize, const QByteArray& password)
    : Header(1, std::make_unique<EncryptionInfo>(algorithm, password, salt))
{
    setUp(useCompression, fileSize);
}

// Calls the virtual newCompressionInfo(). During construction a virtual call resolves to the class
// being constructed, so a derived class that wants its own record type must call this from its own
// constructor.
void Header::setUp(bool useCompression, quint64 fileSize)
{
    m_fileSize = fileSize;
    if (useCompression)
        m_compression = newCompressionInfo();
    // A NoCipher record must go before flags() is taken, because flags() looks only at whether the
    // record exists.
    if (!isEncrypted())
        m_encryption.reset();
    m_storedFlags = flags();
}

Header::Header(qint32 version, std::unique_ptr<EncryptionInfo> encryption)
    : m_version(version)
    , m_encryption(std::move(encryption))
{
}


Header::~Header() = default;

std::unique_ptr<CompressionInfo> Header::newCompressionInfo() const
{
    return std::make_unique<CompressionInfo>();
}

qint32 Header::version() const
{
    return m_version;
}

quint64 Header::fileSize() const
{
    return m_fileSize;
}

CompressionInfo* Header::compressionInfo() const
{
    return m_compression.get();
}

EncryptionInfo* Header::encryptionInfo() const
{
    return m_encryption.get();
}

bool Header::isEncrypted() const
{
    // The cipher test matters for a reader's header before reading: its record exists but has no
    // cipher yet, so flags() already reports DataEncrypted while this is false.
    return m_encryption && m_encryption->algorythm() != Core::Encryption::NoCipher;
}

qint32 Header::flags() const
{
    return (m_compression ? DataCompressed : 0) | (m_encryption ? DataEncrypted : 0);
}

qint32 Header::storedFlags() const
{
    return m_storedFlags;
}

int Header::getSize() const
{
    // With gzip and an AES record holding a 16-byte salt this is 36 + 1 + 27 = 64. The IV that a
    // package puts after the header is not counted.
    return FixedSize + (m_compression ? m_compression->getSize() : 0) + (m_encryption ? m_encryption->getSize() : 0);
}

QByteArray Header::byteArray() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << *this;
    return bytes;
}

bool Header::operator==(const Header& other) const
{
    if (m_version != other.m_version || m_reserved != other.m_reserved || m_fileSize != other.m_fileSize)
        return false;
    // Once both headers are known to have the same records, the dereferences below cannot meet a
    // null pointer on one side only.
    if (bool(m_compression) != bool(other.m_compression) || bool(m_encryption) != bool(other.m_encryption))
        return false;
    if (m_compression && *m_compression != *other.m_compression)
        return false;
    // The qualified name bypasses virtual dispatch, so only the fields of this base record are
    // compared, whatever the dynamic type.
    return !m_encryption || m_encryption->EncryptionInfo::operator==(*other.m_encryption);
}

bool Header::operator!=(const Header& other) const
{
    return !(*this == other);
}

QDataStream& operator<<(QDataStream& out, const Header& header)
{
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData(Header::Signature, Header::SignatureSize);
    // Writes flags(), not the stored flags, so the flags always agree with the records that
    // follow: both records present give 2 | 4 = 6.
    out << header.m_version << header.flags() << header.m_reserved << static_cast<qint64>(header.m_fileSize);
    if (header.m_compression)
        out << *header.m_compression;
    if (header.m_encryption)
        *header.m_encryption >> out;
    return out;
}

QDataStream& operator>>(QDataStream& in, Header& header)
{
    in.setByteOrder(QDataStream::LittleEndian);
    char signature[Header::SignatureSize] = {};
    const int got = in.readRawData(signature, Header::SignatureSize);
    // The length is tested as well, since a short read leaves the rest of the buffer zeroed.
    if (got != Header::SignatureSize || QByteArray(signature, Header::SignatureSize) != QByteArray(Header::Signature))
        throw NRQ::Exception::InvalidData(tr("CryptoContainerV1Header Signatures not equal"));

    qint32 version = 0;
    in >> version;
    throwIfTruncated(in);
    // The expected version is the one this header object was constructed with, so the caller has
    // to pick the right class before reading.
    if (version != header.m_version)
        throw NRQ::Exception::InvalidData(tr("Unknown header version %1. Last known version is a %2")
                                              .arg(static_cast<quint32>(version))
                                              .arg(static_cast<quint32>(header.m_version)));
    qint32 flags = 0;
    qint64 fileSize = 0;
    in >> flags >> header.m_reserved >> fileSize;
    throwIfTruncated(in);
    // Kept whole, including bits that are not interpreted here. Later exceptions leave the header
    // partly filled, so do not use it after a failed read.
    header.m_storedFlags = flags;
    header.m_fileSize = static_cast<quint64>(fileSize);

    if (flags & Header::DataCompressed) {
        header.m_compression = header.newCompressionInfo();
        in >> *header.m_compression;
    } else {
        header.m_compression.reset();
    }
    // The record made by the constructor is reused because it holds the password. Reading plain
    // data drops it, and since it cannot be rebuilt here, a later read of encrypted data into the
    // same header is refused.
    if (flags & Header::DataEncrypted) {
        if (!header.m_encryption)
            throw NRQ::Exception::InvalidData(tr("Container header read twice"));
        *header.m_encryption << in;
    } else {
        header.m_encryption.reset();
    }
    return in;
}

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
