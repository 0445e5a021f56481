/*
 * Sets up a Swift connection and carries its account-level calls: configuration, login check,
 * endpoint, signed URLs and containers. The connection owns one private part, refused when null at
 * construction and freed in the destructor, and leaves the requests to it. Configuration reaches
 * the private part first and CloudHttp last; checkConfig logs in only after both have accepted it.
 */
#include "Swift/cloudopenstack.h"

#include "Swift/cloudopenstackprivate.h"
#include "Swift/swiftpath.h"

#include "Foundation/Connection/cloudprivatefactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Records/containerparams.h"
#include "Foundation/cloudconfignames.h"
#include "Log/nrqdebug.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The private part is kept without later tests, so a missing one is refused at once.
CloudOpenStackPrivate* requirePrivate(CloudOpenStackPrivate* d, Type type)
{
    if (!d)
        throw Exception::InternalError(QObject::tr("Swift connection without request engine, type:")
                                       + QLatin1Char(' ') + cloudTypeName(type));
    return d;
}

} // namespace

CloudOpenStack::CloudOpenStack(Type type)
    : CloudOpenStack(type, CloudPrivateFactory::instance().createOpenStack())
{
}

CloudOpenStack::CloudOpenStack(Type type, CloudOpenStackPrivate* d)
    : CloudOpenStack(type, std::unique_ptr<CloudOpenStackPrivate>(d))
{
}

// The other constructors end here. The unique_ptr keeps ownership while the base class and m_d are
// initialised, so an exception from either still frees the private part.
CloudOpenStack::CloudOpenStack(Type type, std::unique_ptr<CloudOpenStackPrivate>&& d)
    : CloudHttp(type)
    , m_d(requirePrivate(d.get(), type))
{
    // Ownership passes to m_d only now that nothing more can throw; without the release the
    // private part would be deleted twice.
    d.release();
}

CloudOpenStack::~CloudOpenStack()
{
    delete m_d;
    m_d = nullptr;
}

bool CloudOpenStack::setConfig(const QVariantMap& config)
{
    if (config.isEmpty()) {
        NrqDebug("NRC").debug() << "Cloud config is empty";
        return false;
    }
    // A refusal here ends the call before the segment prefix and the base class are touched.
    if (!m_d->setConfig(config))
        return false;
    // Without this entry the private part keeps the prefix it has; an entry with an empty value
    // does replace it.
    if (config.contains(Config::OpenStack::SegmentPrefix))
        m_d->setSegmentPrefix(config.value(Config::OpenStack::SegmentPrefix).toString());
    return CloudHttp::setConfig(config);
}

bool CloudOpenStack::checkConfig(const QString& container, QVariantMap& config)
{
    // Credentials go nowhere unless the whole configuration was accepted.
    if (!setConfig(config)) {
        NrqDebug("NRC").warning() << "OpenStack: the account configuration is incomplete";
        throw Exception::InvalidAutorizationAccount(
            QByteArray(), QObject::tr("The account configuration is incomplete, please check config"));
    }
    // Reached only with an accepted configuration: an empty map, a refusal by the private part and
    // one by the base class all end in the exception above.
    return m_d->checkConfig(container);
}

const QUrl& CloudOpenStack::endpoint() const
{
    return m_d->endpoint();
}

void CloudOpenStack::setEndpoint(const QUrl& endpoint)
{
    m_d->setEndpoint(endpoint);
}

QUrl CloudOpenStack::defaultEndpoint() const
{
    return QUrl();
}

QMap<QByteArray, QByteArray> CloudOpenStack::header(const QString& container, const QString& path)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    throw Exception::UnsupportedOperation();
}

void CloudOpenStack::setHeader(const QString& container, const QString& path,
                               const QMap<QByteArray, QByteArray>& headers)
{
    Q_UNUSED(container)
    Q_UNUSED(path)
    Q_UNUSED(headers)
    throw Exception::UnsupportedOperation();
}

QString CloudOpenStack::signUrl(const QString& container, const QString& path, bool useSsl,
                                const QDateTime& expires)
{
    return m_d->signUrl(container, path, useSsl, expires);
}

bool CloudOpenStack::createContainers(const QJsonObject& params)
{
    // Invalid parameters give false, while a bad name or a failed request can show only as an
    // exception, because neither call below has its result checked.
    const ContainerParams::OpenStack container(params);
    if (!container.isValid()) {
        NrqDebug("NRC").warning() << "Don't valide input params";
        NrqDebug("NRC").debug() << "params:" << QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact));
        return false;
    }
    SwiftPath::requireContainerName(container.name());
    CloudOpenStackPrivate::Headers headers;
    // The container argument stays empty because the container does not exist yet; its encoded
    // name travels as the path, so "photos" is sent as "/photos" with an empty body.
    m_d->put(QString(), QLatin1Char('/') + SwiftPath::encodeName(container.name()), QUrlQuery(), headers,
             QByteArray(), QUuid());
    return true;
}

bool CloudOpenStack::removeContainers(const QString& name)
{
    Q_UNUSED(name)
    return false;
}

QJsonDocument CloudOpenStack::containers()
{
    return m_d->containers();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
