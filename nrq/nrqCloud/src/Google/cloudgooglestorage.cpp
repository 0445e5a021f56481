#include "Google/cloudgooglestorage.h"

#include "Google/cloudgooglestorageprivate.h"

#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Info/googlestorage.h"
#include "Log/nrqdebug.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The private part is used without later tests, so a missing one is refused at once.
CloudGoogleStoragePrivate* requirePrivate(CloudGoogleStoragePrivate* d)
{
    if (!d)
        throw Exception::InternalError(QObject::tr("Google Cloud Storage connection without request engine"));
    return d;
}

} // namespace

CloudGoogleStorage::CloudGoogleStorage()
    : CloudGoogleStorage(CloudPrivateFactory::instance().createGoogleStorage())
{
}

CloudGoogleStorage::CloudGoogleStorage(CloudGoogleStoragePrivate* part)
    : CloudHttp(TypeGoogleStorage)
    , d(requirePrivate(part))
{
}

CloudGoogleStorage::~CloudGoogleStorage()
{
    delete d;
    d = nullptr;
}

bool CloudGoogleStorage::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    if (!d->setConfig(config))
        return false;
    return CloudHttp::setConfig(config);
}

bool CloudGoogleStorage::checkConfig(const QString&, QVariantMap&)
{
    NrqDebug("NRC").debug() << "virtual void NRQ::Cloud::Api::CloudGoogleStorage::checkConfig(const QString &, "
                               "ICloud::Config &)"
                            << "this function dont support... sorry...";
    return true;
}

const QUrl& CloudGoogleStorage::endpoint() const
{
    return d->endpoint();
}

void CloudGoogleStorage::setEndpoint(const QUrl& endpoint)
{
    d->setEndpoint(endpoint);
}

QUrl CloudGoogleStorage::defaultEndpoint() const
{
    const QSharedPointer<Info::GoogleStorage> record = info().dynamicCast<Info::GoogleStorage>();
    return record ? record->defaultEndpoint() : QUrl();
}

QMap<QByteArray, QByteArray> CloudGoogleStorage::header(const QString&, const QString&)
{
    throw Exception::UnsupportedOperation();
}

void CloudGoogleStorage::setHeader(const QString&, const QString&, const QMap<QByteArray, QByteArray>&)
{
    throw Exception::UnsupportedOperation();
}

QString CloudGoogleStorage::signUrl(const QString& container, const QString& path, bool useSsl,
                                    const QDateTime& expires)
{
    return d->signUrl(container, path, useSsl, expires);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
