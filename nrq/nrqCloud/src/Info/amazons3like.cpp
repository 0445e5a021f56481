#include "Info/amazons3like.h"

#include "Core/version.h"
#include "Info/servicehosts.h"
#include "Info/useragent.h"

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {
const AmazonS3Like::RegionTable s_noRegions;
} // namespace

AmazonS3Like::AmazonS3Like(Type type)
    : Base(type)
    , m_supportSignature{V2}
    , m_defaultSignature(V2)
    , m_supportRegions(false)
    , m_defaultRegion(QStringLiteral("us-east-1"))
{
    m_supportEmptyFolder = true;
    m_supportSignedUrl = true;
    m_supportMultipartThread = true;
    m_minChunkSize = 5242880;
    m_maxChunkSize = Q_INT64_C(5368709120);
    m_maxChunkCount = 10000;
    m_maxFileSize = Q_INT64_C(5497558138880);
    m_maxDeleteCount = 0;
    m_encryptionContainer = 3;
    m_compressionContainer = 1;
    m_supportContinueUpload = true;
}

AmazonS3Like::~AmazonS3Like() = default;

QList<AmazonS3Like::Signature> AmazonS3Like::supportSignature() const
{
    return m_supportSignature;
}

QPair<QString, QString> AmazonS3Like::regionRow(const char* displayName, const char* label)
{
    return qMakePair(QObject::tr(displayName), QString::fromLatin1(label));
}

const AmazonS3Like::RegionTable& AmazonS3Like::regions() const
{
    return s_noRegions;
}

const QString& AmazonS3Like::userAgent() const
{
    static const QString agent =
        versionedUserAgent(QStringLiteral("Quillmarsh Backup (%1.%2) ("), Core::Version::number(), 2)
        + QLatin1String(ServiceHost::MakerWebSite) + QLatin1Char(')');
    return agent;
}

QUrl AmazonS3Like::hostEndpoint(const char* host)
{
    return QUrl(QLatin1String("//") + QLatin1String(host), QUrl::TolerantMode);
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
