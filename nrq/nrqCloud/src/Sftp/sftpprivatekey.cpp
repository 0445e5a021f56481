#include "Sftp/sftpprivatekey.h"

#include <QList>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Reads one SSH string (32-bit big-endian length, then the bytes) at offset; false at
// the end of the data.
bool readString(const QByteArray& data, int& offset, QByteArray& value)
{
    if (offset < 0 || data.size() - offset < 4)
        return false;
    const quint32 length = (quint32(quint8(data.at(offset))) << 24) | (quint32(quint8(data.at(offset + 1))) << 16)
                           | (quint32(quint8(data.at(offset + 2))) << 8) | quint32(quint8(data.at(offset + 3)));
    offset += 4;
    if (length > quint32(data.size() - offset))
        return false;
    value = data.mid(offset, int(length));
    offset += int(length);
    return true;
}

// The Base64 lines between the begin and end lines of a PEM-style block.
QByteArray blockBody(const QByteArray& key)
{
    QByteArray body;
    bool inside = false;
    for (const QByteArray& raw : key.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("-----BEGIN ")) {
            inside = true;
            continue;
        }
        if (line.startsWith("-----END "))
            break;
        if (inside && !line.contains(':'))
            body += line;
    }
    return QByteArray::fromBase64(body);
}

} // namespace

SftpPrivateKey::SftpPrivateKey(const QByteArray& key)
{
    if (key.contains("-----BEGIN OPENSSH PRIVATE KEY-----")) {
        readOpenSsh(blockBody(key));
        return;
    }
    m_rsa = key.contains("-----BEGIN RSA PRIVATE KEY-----");
    m_encrypted = key.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") || key.contains("Proc-Type: 4,ENCRYPTED");
}

void SftpPrivateKey::readOpenSsh(const QByteArray& body)
{
    static const QByteArray Magic("openssh-key-v1", 15);
    if (!body.startsWith(Magic))
        return;
    int offset = Magic.size();
    QByteArray cipher;
    QByteArray kdf;
    QByteArray kdfOptions;
    if (!readString(body, offset, cipher) || !readString(body, offset, kdf) || !readString(body, offset, kdfOptions))
        return;
    m_encrypted = cipher != "none";
    // The number of keys, then the first public key, whose first field names the type.
    offset += 4;
    QByteArray publicKey;
    if (!readString(body, offset, publicKey))
        return;
    int inner = 0;
    QByteArray type;
    if (readString(publicKey, inner, type))
        m_rsa = type == "ssh-rsa";
}

bool SftpPrivateKey::isRsa() const
{
    return m_rsa;
}

bool SftpPrivateKey::isEncrypted() const
{
    return m_encrypted;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
