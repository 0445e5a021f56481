#include "Foundation/Records/cloudfilemetadata.h"

#include "Foundation/Exception/exception.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace NRQ {
namespace Cloud {
namespace Api {

const QString CloudFileMetaData::ContentEncoding = QStringLiteral("ContentEncoding");
const QString CloudFileMetaData::RealSize = QStringLiteral("RealSize");
const QString CloudFileMetaData::FilePermissions = QStringLiteral("FilePermissions");
const QString CloudFileMetaData::EncryptionHeader = QStringLiteral("EncryptionHeader");
const QString CloudFileMetaData::ContentType = QStringLiteral("Content-Type");

namespace {

const QString GzipEncoding = QStringLiteral("gzip");
const QString GZipField = QStringLiteral("GZip");
const QString CompressedMarkField = QStringLiteral("0");
const QChar FieldSeparator = QLatin1Char(';');

// Version, size, algorithm, key length and the iv (version 1) or the compression (version 2).
const int LeadingFieldCount = 5;
const int Version1CompressionField = 6;
const int Version1FieldCount = 8;

// The most bits whose byte count still fits the 16-bit key length.
const qint64 MaxKeyBits = (qint64(std::numeric_limits<quint16>::max()) + 1) * 8 - 1;

// A field that is no number reads as 0; a number outside 0..max would pass a
// wrong size or key length on to the decryption.
qint64 readNumber(const QString& field, qint64 max, const QString& text)
{
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    if (ok && value >= 0 && value <= max)
        return value;
    if (ok || integer.match(field).hasMatch())
        throw Exception::InvalidData(text.toUtf8());
    return 0;
}

const QHash<QString, CloudFileMetaData::Content> SuffixToContent = {
    {QStringLiteral("html"), CloudFileMetaData::Html},
};
const QHash<int, QString> ContentToMime = {
    {CloudFileMetaData::Html, QStringLiteral("text/html")},
};
const QHash<QString, CloudFileMetaData::Content> MimeToContent = {
    {QStringLiteral("text/html"), CloudFileMetaData::Html},
};

struct ModeBit
{
    int unixBit;
    QFileDevice::Permission permission;
};

// The user-specific Qt flags have no unix bit and are left out on purpose.
const ModeBit ModeBits[] = {
    {0400, QFileDevice::ReadOwner},  {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
    {0040, QFileDevice::ReadGroup},  {0020, QFileDevice::WriteGroup}, {0010, QFileDevice::ExeGroup},
    {0004, QFileDevice::ReadOther},  {0002, QFileDevice::WriteOther}, {0001, QFileDevice::ExeOther},
};

int toMode(QFileDevice::Permissions permissions)
{
    int mode = 0;
    for (const ModeBit& bit : ModeBits) {
        if (permissions.testFlag(bit.permission))
            mode |= bit.unixBit;
    }
    return mode;
}

QFileDevice::Permissions fromMode(int mode)
{
    QFileDevice::Permissions permissions;
    for (const ModeBit& bit : ModeBits) {
        if (mode & bit.unixBit)
            permissions |= bit.permission;
    }
    return permissions;
}

} // namespace

CloudFileMetaData::Encryption::Encryption() = default;

CloudFileMetaData::Encryption::Encryption(Version version, qint64 size, const QString& algorithm,
                                          quint16 keyLength, const QByteArray& iv, bool compression)
    : m_init(true)
    , m_version(version)
    , m_size(size)
    , m_algorithm(algorithm)
    , m_keyLength(keyLength)
    , m_iv(iv)
    , m_compression(compression)
{
}

CloudFileMetaData::Encryption::Encryption(const QString& text)
{
    const QStringList fields = text.split(FieldSeparator, Qt::KeepEmptyParts);
    bool isNumber = false;
    const int version = fields.value(0).toInt(&isNumber);
    if (!isNumber || (version != Version1 && version != Version2))
        return;
    // A cut-off text must not pass for unencrypted content: the download would keep the cipher text.
    if (fields.size() < LeadingFieldCount)
        throw Exception::InvalidData(text.toUtf8());

    m_version = static_cast<Version>(version);
    m_size = readNumber(fields.at(1), std::numeric_limits<qint64>::max(), text);
    m_algorithm = fields.at(2);
    m_keyLength = static_cast<quint16>(readNumber(fields.at(3), MaxKeyBits, text) / 8);
    if (m_version == Version1) {
        m_iv = QByteArray::fromBase64(fields.at(4).toLatin1());
        m_compression = fields.size() >= Version1FieldCount && fields.at(Version1CompressionField) == GZipField;
    } else {
        m_compression = fields.at(4) == GZipField;
    }
    m_init = true;
}

bool CloudFileMetaData::Encryption::isInit() const
{
    return m_init;
}

QString CloudFileMetaData::Encryption::toString() const
{
    if (!m_init)
        return QString();

    QStringList fields;
    fields << QString::number(m_version == Version1 ? Version1 : Version2) << QString::number(m_size)
           << m_algorithm << QString::number(int(m_keyLength) * 8);
    if (m_version == Version1)
        fields << QString::fromLatin1(m_iv.toBase64()) << QString();
    fields << (m_compression ? GZipField : QString()) << (m_compression ? CompressedMarkField : QString());
    return fields.join(FieldSeparator);
}

CloudFileMetaData::Encryption::Version CloudFileMetaData::Encryption::version() const
{
    return m_version;
}

qint64 CloudFileMetaData::Encryption::size() const
{
    return m_size;
}

const QString& CloudFileMetaData::Encryption::algorithm() const
{
    return m_algorithm;
}

quint16 CloudFileMetaData::Encryption::keyLength() const
{
    return m_keyLength;
}

const QByteArray& CloudFileMetaData::Encryption::iv() const
{
    return m_iv;
}

bool CloudFileMetaData::Encryption::compression() const
{
    return m_compression;
}

CloudFileMetaData::CloudFileMetaData() = default;

CloudFileMetaData::CloudFileMetaData(const QFileInfo& fileInfo)
    : m_realSize(fileInfo.size())
    , m_permission(fileInfo.permissions())
    , m_contentType(SuffixToContent.value(fileInfo.suffix(), NoContent))
{
}

CloudFileMetaData::CloudFileMetaData(const QVariantMap& metaData)
{
    auto it = metaData.constFind(ContentEncoding);
    if (it != metaData.constEnd())
        m_compression = it->toString() == GzipEncoding;

    it = metaData.constFind(RealSize);
    if (it != metaData.constEnd())
        m_realSize = it->toLongLong();

    it = metaData.constFind(FilePermissions);
    if (it != metaData.constEnd())
        m_permission = fromMode(it->toInt());

    it = metaData.constFind(EncryptionHeader);
    if (it != metaData.constEnd())
        m_encryption = Encryption(it->toString());

    it = metaData.constFind(ContentType);
    if (it != metaData.constEnd())
        m_contentType = MimeToContent.value(it->toString(), NoContent);
}

CloudFileMetaData::~CloudFileMetaData() = default;

QVariantMap CloudFileMetaData::metaData() const
{
    QVariantMap map;
    if (m_compression) {
        map.insert(ContentEncoding, GzipEncoding);
        map.insert(RealSize, QString::number(m_realSize));
    }
    map.insert(FilePermissions, toMode(m_permission));
    if (m_encryption.isInit())
        map.insert(EncryptionHeader, m_encryption.toString());
    if (m_contentType != NoContent)
        map.insert(ContentType, ContentToMime.value(m_contentType));
    return map;
}

bool CloudFileMetaData::useCompression() const
{
    return m_compression || m_encryption.compression();
}

void CloudFileMetaData::setUseCompression(bool compression)
{
    m_compression = compression;
}

bool CloudFileMetaData::useEncryption() const
{
    return m_encryption.isInit();
}

qint64 CloudFileMetaData::realSize() const
{
    return m_realSize;
}

void CloudFileMetaData::setRealSize(qint64 realSize)
{
    m_realSize = realSize;
}

QFileDevice::Permissions CloudFileMetaData::permission() const
{
    return m_permission;
}

void CloudFileMetaData::setPermission(QFileDevice::Permissions permission)
{
    m_permission = permission;
}

const CloudFileMetaData::Encryption& CloudFileMetaData::encryption() const
{
    return m_encryption;
}

void CloudFileMetaData::setEncryption(const Encryption& encryption)
{
    m_encryption = encryption;
}

CloudFileMetaData::Content CloudFileMetaData::contentType() const
{
    return m_contentType;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
