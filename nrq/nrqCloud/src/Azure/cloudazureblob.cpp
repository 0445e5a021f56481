/*
 * Sets up the public connection object and forwards work to the private part d, which it owns for
 * its whole life. Configuration passes in two steps: d takes the account name, key and tier from
 * the map as given, then CloudHttp receives a copy whose endpoint may have been replaced to suit
 * the account type. Endpoint access and link signing go straight to d, while the default endpoint
 * comes from the provider's info record.
 */
#include "Azure/cloudazureblob.h"

#include "Azure/cloudazureblobprivate.h"

#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/cloudconfignames.h"
#include "Info/azureblob.h"
#include "Log/nrqdebug.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The private part is used without later tests, so a missing one is refused at once.
CloudAzureBlobPrivate* requirePrivate(CloudAzureBlobPrivate* d)
{
    if (!d)
        throw Exception::InternalError(QObject::tr("Azure Blob connection without request engine"));
    return d;
}

} // namespace

CloudAzureBlob::CloudAzureBlob()
    : CloudAzureBlob(CloudPrivateFactory::instance().createAzureBlob())
{
}

// The null test runs while d is initialised, so no constructed object ever holds a null private
// part.
CloudAzureBlob::CloudAzureBlob(CloudAzureBlobPrivate* part)
    : CloudHttp(TypeAzureBlob)
    , d(requirePrivate(part))
{
}

// Copying is deleted in the class, so d has one owner and is deleted once.
CloudAzureBlob::~CloudAzureBlob()
{
    delete d;
    d = nullptr;
}

bool CloudAzureBlob::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    // The private part goes first: without an account name and key there is no point in working
    // out an endpoint.
    if (!d->setConfig(config))
        return false;

    QVariantMap effective = config;
    const auto kind = effective.constFind(Config::AzureBlob::AccountType);
    if (kind != effective.constEnd()) {
        const QString name = kind.value().toString();
        // For these account types the endpoint from the info record replaces one given in the
        // configuration. For AzureStack the configured endpoint is kept, so it must be present.
        // Other account types pass through unchanged.
        if (name == Config::AzureBlob::AccountTypeGermany || name == Config::AzureBlob::AccountTypeChina
            || name == Config::AzureBlob::AccountTypeGovernment) {
            const QSharedPointer<Info::AzureBlob> record = info().dynamicCast<Info::AzureBlob>();
            effective.insert(Config::Endpoint, record ? record->accountTypeEndpoint().value(name) : QUrl());
        } else if (name == Config::AzureBlob::AccountTypeAzureStack
                   && effective.value(Config::Endpoint).toString().trimmed().isEmpty()) {
            // An empty endpoint would fall back to the public cloud's, which is not this account's.
            NrqDebug("NRC").error() << "Endpoint for AzureStack account type is empty!";
            return false;
        }
    }
    return CloudHttp::setConfig(effective);
}

bool CloudAzureBlob::checkConfig(const QString&, QVariantMap&)
{
    NrqDebug("NRC").debug() << "virtual void NRQ::Cloud::Api::CloudAzureBlob::checkConfig(const QString &, "
                               "ICloud::Config &)"
                            << "this function dont support... sorry...";
    return true;
}

const QUrl& CloudAzureBlob::endpoint() const
{
    return d->endpoint();
}

void CloudAzureBlob::setEndpoint(const QUrl& endpoint)
{
    d->setEndpoint(endpoint);
}

QUrl CloudAzureBlob::defaultEndpoint() const
{
    // The cast gives null when the info record is of another type; the result is then an empty
    // URL.
    const QSharedPointer<Info::AzureBlob> record = info().dynamicCast<Info::AzureBlob>();
    return record ? record->defaultEndpoint() : QUrl();
}

QMap<QByteArray, QByteArray> CloudAzureBlob::header(const QString&, const QString&)
{
    throw Exception::UnsupportedOperation();
}

void CloudAzureBlob::setHeader(const QString&, const QString&, const QMap<QByteArray, QByteArray>&)
{
    throw Exception::UnsupportedOperation();
}

QString CloudAzureBlob::signUrl(const QString& container, const QString& path, bool useSsl,
                                const QDateTime& expires)
{
    return d->signUrl(container, path, useSsl, expires);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
