#pragma once

#include "Foundation/Connection/icloud.h"

#include <QPair>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Base of every storage provider spoken to over HTTP: applies the account's endpoint and
/// TLS switch; the endpoint itself lives in each provider's private part (its request engine).
class CloudHttp : public ICloud
{
public:
    /// The HTTP request engine every provider's private part derives from.
    class CloudHttpPrivate;

    /// Requests sent and requests failed of one HTTP verb, process-wide.
    using RequestCount = QPair<quint64, quint64>;

    explicit CloudHttp(Type type);
    ~CloudHttp() override;

    /// Endpoint from "Endpoint" (an empty value counts as absent) or the default endpoint,
    /// scheme from "UseSsl", always ending with "/"; then the account identifier.
    bool setConfig(const QVariantMap& config) override;

    virtual const QUrl& endpoint() const = 0;
    virtual void setEndpoint(const QUrl& endpoint) = 0;
    /// The service's default endpoint; empty where the service has none.
    virtual QUrl defaultEndpoint() const;

    /// True when requests and signed links use https.
    bool useSsl() const;

    static RequestCount requestGetCount();
    static RequestCount requestPutCount();
    static RequestCount requestPostCount();
    static RequestCount requestDeleteCount();
    static RequestCount requestHeadCount();

private:
    // https unless the account explicitly turns it off.
    bool m_useSsl = true;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
