/*
 * Computes, writes and checks the MAC that follows an encrypted version-2 header. Both directions
 * go through compute(), which serialises the borrowed header and takes the key from its master
 * key, so the header must be complete, wrapped keys included, before the MAC is written or
 * checked. A password that yields another master key therefore fails in the same way as changed
 * header bytes.
 */
#include "FileContainer/V2/headervalidate.h"

#include "Codec/Hmacing/hmacsha256.h"
#include "Exception/exception.h"
#include "FileContainer/V2/header.h"
#include "Log/nrqdebug.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QObject>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

HeaderValidate::HeaderValidate(Header* header)
    : m_header(header)
{
}

int HeaderValidate::getSize() const
{
    return Hmacing::HmacSha256::Size;
}

QByteArray HeaderValidate::compute() const
{
    // Without an encryption record there is no key; the MAC is then empty and the output operator
    // writes no bytes.
    if (!m_header || !m_header->encryptionInfo())
        return QByteArray();
    const QByteArray key =
        QCryptographicHash::hash(m_header->encryptionInfo()->masterKey(), QCryptographicHash::Sha256);
    return Hmacing::HmacSha256::hash(key, m_header->byteArray());
}

QByteArray HeaderValidate::byteArray() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << *this;
    return bytes;
}

QDataStream& operator<<(QDataStream& out, const HeaderValidate& validate)
{
    out.setByteOrder(QDataStream::LittleEndian);
    const QByteArray mac = validate.compute();
    out.writeRawData(mac.constData(), mac.size());
    return out;
}

QDataStream& operator>>(QDataStream& in, HeaderValidate& validate)
{
    in.setByteOrder(QDataStream::LittleEndian);
    QByteArray stored(validate.getSize(), '\0');
    const int got = in.readRawData(stored.data(), stored.size());
    // readRawData() returns -1 on error, which is clamped to 0. After a short read, say 20 of 32
    // bytes, only those 20 are compared, not a value padded with zeros.
    stored.resize(std::max(got, 0));
    // The MAC covers the header rebuilt from its fields; flag bits no field
    // stands for would escape it, so they count as a change too.
    const bool flagsKnown = !validate.m_header || validate.m_header->storedFlags() == validate.m_header->flags();
    if (!Hmacing::HmacSha256::equal(stored, validate.compute()) || !flagsKnown) {
        NrqDebug("NRS").error() << "Container header is corrupted";
        throw NRQ::Exception::InvalidData(QObject::tr("Incorrect decryption password (Container header is corrupted)"));
    }
    return in;
}

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
