#include "Foundation/Connection/cloudhttp.h"

#include "Foundation/Http/clientcurl.h"

namespace NRQ {
namespace Cloud {
namespace Api {

CloudHttp::CloudHttp(Type type)
    : ICloud(type)
{
}

CloudHttp::~CloudHttp() = default;

bool CloudHttp::setConfig(const QVariantMap& config)
{
    const auto endpointIt = config.constFind(Config::Endpoint);
    const bool hasEndpoint =
        endpointIt != config.constEnd() && !endpointIt.value().toString().trimmed().isEmpty();
    if (hasEndpoint) {
        setEndpoint(endpointIt.value().toUrl());
    } else {
        const QUrl fallback = defaultEndpoint();
        if (fallback.isEmpty())
            return false;
        setEndpoint(fallback);
    }

    // Plain http only when the account says so; a key without a value says nothing.
    const auto sslIt = config.constFind(Config::UseSsl);
    if (sslIt != config.constEnd() && !sslIt.value().toString().isEmpty())
        m_useSsl = sslIt.value().toBool();

    QUrl url = endpoint();
    url.setScheme(m_useSsl ? QStringLiteral("https") : QStringLiteral("http"));
    setEndpoint(url);

    const QString text = endpoint().toString();
    if (!text.endsWith(QLatin1Char('/')))
        setEndpoint(QUrl(text + QLatin1Char('/')));

    return IConnection::setConfig(config);
}

QUrl CloudHttp::defaultEndpoint() const
{
    return QUrl();
}

bool CloudHttp::useSsl() const
{
    return m_useSsl;
}

CloudHttp::RequestCount CloudHttp::requestGetCount()
{
    return RequestCount(ClientCurl::CountGet.load(), ClientCurl::CountGetError.load());
}

CloudHttp::RequestCount CloudHttp::requestPutCount()
{
    return RequestCount(ClientCurl::CountPut.load(), ClientCurl::CountPutError.load());
}

CloudHttp::RequestCount CloudHttp::requestPostCount()
{
    return RequestCount(ClientCurl::CountPost.load(), ClientCurl::CountPostError.load());
}

CloudHttp::RequestCount CloudHttp::requestDeleteCount()
{
    return RequestCount(ClientCurl::CountDelete.load(), ClientCurl::CountDeleteError.load());
}

CloudHttp::RequestCount CloudHttp::requestHeadCount()
{
    return RequestCount(ClientCurl::CountHead.load(), ClientCurl::CountHeadError.load());
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
