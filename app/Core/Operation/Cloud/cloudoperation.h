#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {
class IConnection;
}
} // namespace Cloud

namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

/// Single synchronous requests to one storage account outside the operation engine:
/// the account's containers, one listing page, the completion of a configuration for a
/// container. Made on the caller's thread for one call, which runs on any one thread
/// (usually a global pool task); the outcome is kept in the object. Every call ends with
/// exactly one finished(), except a listing the user stopped, which ends with stopped().
/// No failure leaves a call.
class CloudOperation : public QObject
{
    Q_OBJECT

public:
    enum ResultCode {
        Success = 0,
        Failure = 1,
        CertificateProblem = 5
    };

    /// Makes the provider client for the configuration's "CloudType" through the
    /// connection factory; a kind without a connection class leaves the object without
    /// one, and then every call fails with code 1.
    explicit CloudOperation(const QVariantMap& configuration, QObject* parent = nullptr);
    ~CloudOperation() override;

    /// The configuration; after checkConfig the completed one.
    QVariantMap& settings();
    /// The configuration's "ContainerName", read anew.
    const QString& containerName();
    QJsonArray& listingResult();
    /// Marker after the last listing; a null string when it reached the end.
    QString& marker();
    QString& prefix();
    /// 0 until a call fails; 1 after a failure, 5 after a certificate failure of a
    /// container listing. Never cleared.
    int resultCode() const;
    QString& errorMessage();
    bool hasClient() const;

    /// Lists the account's containers; for storage without containers (a local folder,
    /// an SFTP server) checks that the storage answers and lists nothing.
    void containers();
    void listing(const QString& container, const QString& prefix, QString& marker, const QString& delimiter,
                 unsigned short count);
    /// Lets the provider complete the configuration for the container.
    void checkConfig(const QString& container, QVariantMap& configuration);
    /// Makes an empty folder object at the key (ending in "/") in the configuration's
    /// container; its event record goes out by sendEvent(), then finished(). The result
    /// code is left as it was.
    void createFolder(const QString& key);
    /// A signed link to the key valid until expiry, handed to the operation manager's
    /// links; sends one record. A folder key ("/" at the end) only finishes.
    void signUrl(const QString& key, const QDateTime& expiry);
    /// The last link made; empty when none was.
    const QString& signedUrl() const;

signals:
    void finished();
    void sendEvent(QJsonObject event);
    /// A listing ended because the user stopped it; no finished() follows.
    void stopped();

private:
    void fail(int code, const QString& message);
    bool requireClient();

    QString m_signedUrl;
    QString m_errorMessage;
    QString m_containerName;
    QString m_marker;
    QString m_prefix;
    QVariantMap m_configuration;
    QJsonArray m_listingResult;
    std::atomic<int> m_resultCode{Success};
    std::unique_ptr<::NRQ::Cloud::Api::IConnection> m_client;
};

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
