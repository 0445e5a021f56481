#include "Sftp/sftphostkey.h"

#include <QCryptographicHash>
#include <QList>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

constexpr quint16 DefaultSshPort = 22;

// The first field of the wire form: a 32-bit big-endian length and the algorithm name.
QByteArray algorithmOf(const QByteArray& blob)
{
    if (blob.size() < 4)
        return QByteArray();
    const quint32 length = (quint32(quint8(blob.at(0))) << 24) | (quint32(quint8(blob.at(1))) << 16)
                           | (quint32(quint8(blob.at(2))) << 8) | quint32(quint8(blob.at(3)));
    if (length == 0 || length > 64 || length > quint32(blob.size() - 4))
        return QByteArray();
    const QByteArray name = blob.mid(4, int(length));
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
                             || c == '.' || c == '@' || c == '_';
        if (!allowed)
            return QByteArray();
    }
    return name;
}

} // namespace

SftpHostKey::SftpHostKey() = default;

SftpHostKey::SftpHostKey(const QByteArray& blob)
    : m_type(algorithmOf(blob))
{
    if (!m_type.isEmpty())
        m_blob = blob;
}

SftpHostKey SftpHostKey::fromText(const QByteArray& text)
{
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() < 2)
        return SftpHostKey();
    const SftpHostKey key(QByteArray::fromBase64(fields.at(1), QByteArray::AbortOnBase64DecodingErrors));
    // The stated type must be the one inside the key.
    return key.type() == fields.at(0) ? key : SftpHostKey();
}

bool SftpHostKey::isNull() const
{
    return m_blob.isEmpty();
}

const QByteArray& SftpHostKey::blob() const
{
    return m_blob;
}

const QByteArray& SftpHostKey::type() const
{
    return m_type;
}

QString SftpHostKey::fingerprint() const
{
    if (isNull())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(m_blob, QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("SHA256:") + QString::fromLatin1(digest);
}

QByteArray SftpHostKey::knownHostsLine(const QString& host, quint16 port) const
{
    return hostPattern(host, port).toUtf8() + ' ' + m_type + ' ' + m_blob.toBase64();
}

QString SftpHostKey::hostPattern(const QString& host, quint16 port)
{
    // Host names compare in lower case, as libcurl hands them to the check.
    const QString name = host.toLower();
    if (port == DefaultSshPort)
        return name;
    return QStringLiteral("[%1]:%2").arg(name).arg(port);
}

bool SftpHostKey::operator==(const SftpHostKey& other) const
{
    return m_blob == other.m_blob;
}

bool SftpHostKey::operator!=(const SftpHostKey& other) const
{
    return !(*this == other);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
