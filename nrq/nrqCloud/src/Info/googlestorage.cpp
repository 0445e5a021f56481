#include "Info/googlestorage.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

const QList<QPair<QString, QString> > Locations = {
    { QObject::tr("Changhua County, Taiwan"), QStringLiteral("asia-east1") },
    { QObject::tr("Hong Kong"), QStringLiteral("asia-east2") },
    { QObject::tr("Tokyo, Japan"), QStringLiteral("asia-northeast1") },
    { QObject::tr("Mumbai, India"), QStringLiteral("asia-south1") },
    { QObject::tr("Jurong West, Singapore"), QStringLiteral("asia-southeast1") },
    { QObject::tr("Sydney, Australia"), QStringLiteral("australia-southeast1") },
    { QObject::tr("Hamina, Finland"), QStringLiteral("europe-north1") },
    { QObject::tr("St. Ghislain, Belgium"), QStringLiteral("europe-west1") },
    { QObject::tr("London, England, UK"), QStringLiteral("europe-west2") },
    { QObject::tr("Frankfurt, Germany"), QStringLiteral("europe-west3") },
    { QObject::tr("Eemshaven, Netherlands"), QStringLiteral("europe-west4") },
    { QObject::tr("Zürich, Switzerland"), QStringLiteral("europe-west6") },
    { QObject::tr("Montréal, Québec, Canada"), QStringLiteral("northamerica-northeast1") },
    { QObject::tr("São Paulo, Brazil"), QStringLiteral("southamerica-east1") },
    { QObject::tr("Council Bluffs, Iowa, USA"), QStringLiteral("us-central1") },
    { QObject::tr("Moncks Corner, South Carolina, USA"), QStringLiteral("us-east1") },
    { QObject::tr("Ashburn, Northern Virginia, USA"), QStringLiteral("us-east4") },
    { QObject::tr("The Dalles, Oregon, USA"), QStringLiteral("us-west1") },
    { QObject::tr("Los Angeles, California, USA"), QStringLiteral("us-west2") },
};

const QList<QPair<QString, QString> > StorageClasses = {
    { QObject::tr("Standard"), QStringLiteral("STANDARD") },
    { QObject::tr("Durable reduced availability"), QStringLiteral("DURABLE_REDUCED_AVAILABILITY") },
    { QObject::tr("Nearline"), QStringLiteral("NEARLINE") },
    { QObject::tr("Coldline"), QStringLiteral("COLDLINE") },
};

} // namespace

GoogleStorage::GoogleStorage()
    : Base(TypeGoogleStorage)
{
    m_supportEmptyFolder = false;
    m_supportSignedUrl = true;
    // Resumable uploads take their parts one after another.
    m_supportMultipartThread = false;
    m_minChunkSize = Q_INT64_C(5242880);
    m_maxChunkSize = Q_INT64_C(5368709120);
    m_maxChunkCount = 20000;
    m_maxFileSize = Q_INT64_C(5497558138880);
    m_maxDeleteCount = 0;
    m_encryptionContainer = 3;
    m_compressionContainer = 1;
    // The abort sends nothing: the service forgets a resumable upload a week after its begin.
    m_abortRemovesParts = false;
    m_partsDiscardedAfterDays = 7;
    m_partsDiscardedAfterBegin = true;
}

QUrl GoogleStorage::defaultEndpoint() const
{
    return QUrl(QStringLiteral("//storage.googleapis.com"), QUrl::TolerantMode);
}

const QList<QPair<QString, QString> >& GoogleStorage::regions() const
{
    return Locations;
}

const QList<QPair<QString, QString> >& GoogleStorage::storageType() const
{
    return StorageClasses;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
