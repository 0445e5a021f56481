/*
 * Builds, configures and destroys the connection object. The configuration goes to the private
 * part first and then to CloudHttp, while the test flag stays here for upload to read. Endpoint
 * calls pass straight to the private part.
 */
#include "B2/cloudbackblaze.h"

#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/cloudconfignames.h"
#include "Info/backblaze.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudBackBlaze::CloudBackBlaze()
    : CloudHttp(TypeBackBlaze)
    , d(CloudPrivateFactory::instance().createBackBlaze())
    , m_instanceId(QUuid::createUuid())
{
}

CloudBackBlaze::~CloudBackBlaze()
{
    // The factory creates the private part, but this object owns it.
    delete d;
    d = nullptr;
}

bool CloudBackBlaze::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    // A map without the account id or key is refused here, before the test flag changes.
    if (!d->setConfig(config))
        return false;
    // A map without this entry keeps the earlier flag.
    if (config.contains(Config::BackBlaze::TestMode)) {
        m_testMode = config.value(Config::BackBlaze::TestMode).toBool();
        NrqDebug("NRC").info() << "CloudBackBlaze use testMode:" << (m_testMode ? "true" : "false");
    }
    if (!CloudHttp::setConfig(config))
        return false;
    // Only a warning: the configuration is still accepted, and authorizeAccount throws later if
    // the endpoint is not https.
    if (!useSsl())
        NrqDebug("NRC").warning() << "B2 account without SSL: B2 only accepts https, requests will be refused";
    return true;
}

bool CloudBackBlaze::checkConfig(const QString& container, QVariantMap& config)
{
    Q_UNUSED(container)
    Q_UNUSED(config)
    NrqDebug("NRC").debug()
        << "virtual void NRQ::Cloud::Api::CloudBackBlaze::checkConfig(const QString &, ICloud::Config &)"
        << "this function don't suppored... sorry...";
    return true;
}

const QUrl& CloudBackBlaze::endpoint() const
{
    return d->endpoint();
}

void CloudBackBlaze::setEndpoint(const QUrl& endpoint)
{
    d->setEndpoint(endpoint);
}

QUrl CloudBackBlaze::defaultEndpoint() const
{
    // The cast gives null when the info record is of another type, and the result is then an empty
    // address.
    const QSharedPointer<Info::BackBlaze> record = info().dynamicCast<Info::BackBlaze>();
    return record ? record->defaultEndpoint() : QUrl();
}

const QUuid& CloudBackBlaze::instanceId() const
{
    return m_instanceId;
}

bool CloudBackBlaze::testMode() const
{
    return m_testMode;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
