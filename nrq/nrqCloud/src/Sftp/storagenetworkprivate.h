#pragma once

#include "Sftp/storagenetwork.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace curlpp {
class LibcurlRuntimeError;
}

namespace NRQ {
namespace Cloud {
namespace Utility {
class Retry;
}

namespace Api {

class ClientNetwork;

/// Root of the private parts of network storages: owns the libcurl handle builder, holds
/// the server address and port, and offers what every request needs: building a server
/// URL, joining paths, counting a retry and turning a libcurl failure into the cloud
/// exception it stands for (or a repetition).
class StorageNetwork::StorageNetworkPrivate
{
public:
    StorageNetworkPrivate();
    virtual ~StorageNetworkPrivate();

    void setAddress(const QString& address);
    QString address() const;
    void setPort(unsigned short port);
    unsigned short port() const;
    void setUseProxy(bool useProxy);
    bool useProxy() const;

    /// URL of an object or folder on the server; "\" becomes "/" and the path is made
    /// absolute. Empty when the parts do not form a valid URL. The port is not set here.
    QUrl generateUrl(const QString& scheme, const QString& host, const QString& path) const;
    /// The two parts joined with exactly one "/" between them, made absolute.
    static QString pathConcat(const QString& first, const QString& second);

    /// Counts one ordinary retry (with its pause); true when the budget is now spent.
    bool checkRetry(Utility::Retry& retry);
    /// Logs the failure, then throws its cloud exception, or counts a retry and returns
    /// when the transfer is worth repeating. retryOnTimeout: whether time-outs are repeated;
    /// transfer: the id of the request, whose cancel ends it as terminated; url: the address
    /// libcurl was given, named when libcurl refuses it.
    void onLibcurlRuntimeError(const curlpp::LibcurlRuntimeError& error, Utility::Retry& retry,
                               bool retryOnTimeout, const QUuid& transfer = QUuid(), const QUrl& url = QUrl());
    /// Throws the exception the failure stands for when it is not repeated.
    [[noreturn]] static void raiseLibcurlError(int code, const QString& text, const QUuid& transfer = QUuid(),
                                               const QUrl& url = QUrl());

    StorageNetworkPrivate(const StorageNetworkPrivate&) = delete;
    StorageNetworkPrivate& operator=(const StorageNetworkPrivate&) = delete;

protected:
    ClientNetwork* client() const;

private:
    ClientNetwork* m_client;
    QString m_address;
    unsigned short m_port = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
