/*
 * Extends the version-1 header with a version-2 encryption record and a trailing 64-bit field, and
 * turns it into bytes and back. The version-1 code handles its own part of the layout; the
 * constructors and newCompressionInfo() feed it version-2 records. The header MAC is computed over
 * what byteArray() returns, so a change in the written layout changes that MAC too.
 */
#include "FileContainer/V2/header.h"

#include "Exception/exception.h"
#include "FileContainer/V2/compressioninfo.h"
#include "FileContainer/truncationcheck.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

Header::Header(const QByteArray& password)
    : V1::Header(2, std::make_unique<EncryptionInfo>(password))
{
}

Header::Header(Core::Encryption::Algorithm algorithm, const QByteArray& salt, bool useCompression,
               unsigned long long fileSize, const QByteArray& password)
    : V1::Header(2, std::make_unique<EncryptionInfo>(algorithm, password, salt))
{
    // Called from this body, where virtual calls already reach this class's newCompressionInfo();
    // from the base constructor they would not.
    setUp(useCompression, fileSize);
}

Header::~Header() = default;

std::unique_ptr<V1::CompressionInfo> Header::newCompressionInfo() const
{
    return std::make_unique<CompressionInfo>();
}

EncryptionInfo* Header::encryptionInfo() const
{
    // Both constructors give this header a version-2 record.
    return static_cast<EncryptionInfo*>(V1::Header::encryptionInfo());
}

int Header::getSize() const
{
    // The 8 bytes are the reserved 64-bit field that the output operator appends.
    return V1::Header::getSize() + 8;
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
    return V1::Header::operator==(other) && m_reserved64 == other.m_reserved64;
}

bool Header::operator!=(const Header& other) const
{
    return !(*this == other);
}

QDataStream& operator<<(QDataStream& out, const Header& header)
{
    // The cast selects the version-1 operator; without it this operator would call itself
    // endlessly.
    out << static_cast<const V1::Header&>(header);
    out << header.m_reserved64;
    return out;
}

QDataStream& operator>>(QDataStream& in, Header& header)
{
    in >> static_cast<V1::Header&>(header);
    in >> header.m_reserved64;
    throwIfTruncated(in);
    // Writers never set the flag without a cipher, and a reader could not
    // tell whether a header MAC follows.
    if (header.encryptionInfo() && !header.isEncrypted())
        throw NRQ::Exception::InvalidData(QCoreApplication::translate(
            "NRQ::Stream::FileContainer", "Container header announces encryption without a cipher"));
    return in;
}

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
