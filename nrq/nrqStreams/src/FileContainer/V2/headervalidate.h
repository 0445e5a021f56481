#pragma once

#include <QByteArray>

class QDataStream;

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

class Header;

/// The 32-byte MAC behind an encrypted version-2 header: HMAC-SHA256 of the
/// header bytes keyed with SHA-256 of the master key. Borrows the header.
class HeaderValidate
{
public:
    explicit HeaderValidate(Header* header);

    int getSize() const;
    QByteArray byteArray() const;
    /// The MAC of the header as it stands.
    QByteArray compute() const;

private:
    friend QDataStream& operator<<(QDataStream& out, const HeaderValidate& validate);
    friend QDataStream& operator>>(QDataStream& in, HeaderValidate& validate);

    Header* m_header;
};

QDataStream& operator<<(QDataStream& out, const HeaderValidate& validate);
/// Reads the stored MAC and compares it in constant time; a mismatch (a wrong
/// password or a damaged header) throws NRQ::Exception::InvalidData.
QDataStream& operator>>(QDataStream& in, HeaderValidate& validate);

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
