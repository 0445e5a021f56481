#include "Info/azureblob.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

const char PublicBlobSuffix[] = "//blob.core.windows.net";
const char ChinaBlobSuffix[] = "//blob.core.chinacloudapi.cn";
const char GermanyBlobSuffix[] = "//blob.core.cloudapi.de";
const char GovernmentBlobSuffix[] = "//blob.core.usgovcloudapi.net";

QUrl hostUrl(const char* text)
{
    return QUrl(QString::fromLatin1(text), QUrl::TolerantMode);
}

// The last value is an empty but not a null text: the connection then sends
// no public-access level at all.
const QList<QPair<QString, QString> > ContainerAccessTypes = {
    { QObject::tr("Full public read access"), QStringLiteral("container") },
    { QObject::tr("Public read access for blobs only"), QStringLiteral("blob") },
    { QObject::tr("No public read access"), QString(QLatin1String("")) },
};

const QList<QPair<QString, QString> > AccountTypes = {
    { QObject::tr("Public"), Config::AzureBlob::AccountTypePublic },
    { QObject::tr("Germany"), Config::AzureBlob::AccountTypeGermany },
    { QObject::tr("China"), Config::AzureBlob::AccountTypeChina },
    { QObject::tr("Government"), Config::AzureBlob::AccountTypeGovernment },
    { QObject::tr("AzureStack"), Config::AzureBlob::AccountTypeAzureStack },
};

const QMap<QString, QUrl> AccountTypeEndpoints = {
    { Config::AzureBlob::AccountTypePublic, hostUrl(PublicBlobSuffix) },
    { Config::AzureBlob::AccountTypeGermany, hostUrl(GermanyBlobSuffix) },
    { Config::AzureBlob::AccountTypeChina, hostUrl(ChinaBlobSuffix) },
    { Config::AzureBlob::AccountTypeGovernment, hostUrl(GovernmentBlobSuffix) },
    // Azure Stack runs on the customer's own hosts: the account names it.
    { Config::AzureBlob::AccountTypeAzureStack, QUrl() },
};

} // namespace

AzureBlob::AzureBlob()
    : Base(TypeAzureBlob)
{
    m_supportEmptyFolder = false;
    m_supportSignedUrl = true;
    m_supportMultipartThread = true;
    m_minChunkSize = 1;
    m_maxChunkSize = Q_INT64_C(104857600);
    m_maxChunkCount = 50000;
    m_maxFileSize = Q_INT64_C(8796093022208);
    m_maxDeleteCount = 0;
    m_encryptionContainer = 3;
    m_compressionContainer = 1;
    m_supportArchive = true;
    m_supportContinueUpload = true;
    // No request removes uncommitted blocks; the service drops them a week after the last one.
    m_abortRemovesParts = false;
    m_partsDiscardedAfterDays = 7;
}

QUrl AzureBlob::defaultEndpoint() const
{
    return hostUrl(PublicBlobSuffix);
}

QList<QPair<QString, QString> > AzureBlob::accessType() const
{
    return ContainerAccessTypes;
}

QList<QPair<QString, QString> > AzureBlob::accountTypes() const
{
    return AccountTypes;
}

QMap<QString, QUrl> AzureBlob::accountTypeEndpoint() const
{
    return AccountTypeEndpoints;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
