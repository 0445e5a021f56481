#pragma once

// Shared by the Azure Blob tests: account configurations and a private part whose
// requests go to a fixed port. The connection never uses the endpoint's port, so this
// is how the tests reach a scripted server or azurite's plain-http instance; the port
// takes no part in what is signed.

#include "Azure/cloudazureblob.h"
#include "Azure/cloudazureblobprivate.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace AzureTest {

using NRQ::Cloud::Api::CloudAzureBlob;
using NRQ::Cloud::Api::CloudAzureBlobPrivate;

class PortedPrivate : public CloudAzureBlobPrivate
{
public:
    explicit PortedPrivate(quint16 port)
        : m_port(port)
    {
    }

    SignedRequest signature(RequestType type, const QString& container, const QString& path,
                            const QUrlQuery& query, Headers& headers) override
    {
        SignedRequest request = CloudAzureBlobPrivate::signature(type, container, path, query, headers);
        request.first.setPort(m_port);
        return request;
    }

private:
    quint16 m_port;
};

inline QVariantMap config(const QString& account, const QString& key, const QString& endpoint,
                          const QVariantMap& extra = QVariantMap())
{
    QVariantMap map{{QStringLiteral("CloudType"), QStringLiteral("AzureBlob")},
                    {QStringLiteral("CloudId"), QStringLiteral("{7d4b3f5e-1c2a-4b8e-9f00-0a1b2c3d4e5f}")},
                    {QStringLiteral("Username"), account},
                    {QStringLiteral("Password"), key},
                    {QStringLiteral("Endpoint"), endpoint}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

/// Account "acct" over plain http at "blob.localhost" (curl resolves it to 127.0.0.1), as
/// a scripted server on a port of its own answers it.
inline QVariantMap scriptedConfig(const QVariantMap& extra = QVariantMap())
{
    QVariantMap map = config(QStringLiteral("acct"), QStringLiteral("a2V5"), QStringLiteral("http://blob.localhost/"),
                             extra);
    if (!extra.contains(QStringLiteral("UseSsl")))
        map.insert(QStringLiteral("UseSsl"), false);
    return map;
}

/// A configured connection whose requests go to the port; null when setConfig refuses.
inline std::unique_ptr<CloudAzureBlob> portedConnection(quint16 port, const QVariantMap& configuration)
{
    std::unique_ptr<CloudAzureBlob> connection(new CloudAzureBlob(new PortedPrivate(port)));
    if (!connection->setConfig(configuration))
        return nullptr;
    return connection;
}

} // namespace AzureTest
