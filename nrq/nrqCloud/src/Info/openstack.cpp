#include "Info/openstack.h"

#include <QObject>
#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

// The uuid version that marks the ids of uploads which keep every segment in their own folder.
constexpr ushort OwnFolderVersion = 8;

} // namespace

OpenStack::OpenStack(Type type)
    : Base(type)
    , m_supportAuthV1(true)
    , m_supportAuthV2(true)
    , m_supportAuthV3(true)
    , m_needToSetAccountTempUrlKeyIfMissing(true)
{
    m_supportSignedUrl = true;
    m_maxChunkSize = Q_INT64_C(5368709120);
    m_maxChunkCount = 1000;
    m_maxFileSize = Q_INT64_C(10995116277760);
    m_encryptionContainer = 3;
}

OpenStack::~OpenStack() = default;

void OpenStack::setDataCentreEndpoints(const DataCentre* centres, std::size_t count, const char* hostPattern)
{
    m_endpoints.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const QString url = QString::fromLatin1(hostPattern).arg(QLatin1String(centres[i].id));
        m_endpoints.insert(QObject::tr(centres[i].name), QUrl(url, QUrl::TolerantMode));
    }
}

const QMap<QString, QUrl>& OpenStack::endpoints() const
{
    return m_endpoints;
}

bool OpenStack::supportAuthV1() const
{
    return m_supportAuthV1;
}

bool OpenStack::supportAuthV2() const
{
    return m_supportAuthV2;
}

bool OpenStack::supportAuthV3() const
{
    return m_supportAuthV3;
}

bool OpenStack::needToSetAccountTempUrlKeyIfMissing() const
{
    return m_needToSetAccountTempUrlKeyIfMissing;
}

QByteArray OpenStack::newOwnFolderUploadId()
{
    QUuid uuid = QUuid::createUuid();
    uuid.data3 = static_cast<ushort>((uuid.data3 & 0x0fff) | (OwnFolderVersion << 12));
    return uuid.toByteArray();
}

bool OpenStack::keepsOwnFolder(const QByteArray& uploadId)
{
    const QUuid uuid(uploadId);
    return !uuid.isNull() && uuid.variant() == QUuid::DCE && (uuid.data3 >> 12) == OwnFolderVersion;
}

bool OpenStack::abortMayLeaveParts(const QByteArray& uploadId) const
{
    return !keepsOwnFolder(uploadId);
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
