#pragma once

#include "Foundation/Connection/cloudhttp.h"

#include <QByteArray>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <list>
#include <string>

class QBuffer;
class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

class ClientHttp;
struct HttpCall;

/// The HTTP request engine every HTTP storage provider derives from: five verbs
/// over one libcurl handle with retries, per-verb counters and the mapping of
/// every failure to the cloud exception tree; providers override exceptionFactory.
class CloudHttp::CloudHttpPrivate
{
public:
    enum RequestType : int {
        GET = 0,
        PUT = 1,
        POST = 2,
        DELETE = 3,
        HEAD = 4
    };

    CloudHttpPrivate();
    virtual ~CloudHttpPrivate();

    /// Takes the peer-verification switch from the process configuration.
    virtual bool setConfig(const QVariantMap& config);

    /// Maps a reply whose status is not a success of the verb to an exception and
    /// throws it; never returns. The default throws Exception::Operation (retried).
    virtual void exceptionFactory(const QMap<QByteArray, QByteArray>& requestHeaders,
                                  const QMap<QByteArray, QByteArray>& responseHeaders, int status,
                                  const QByteArray& body);

    void setEndpoint(const QUrl& endpoint);
    const QUrl& endpoint() const;

    /// "GET", "PUT", "POST", "DELETE", "HEAD"; a null string for any other value.
    static QString requestType2String(RequestType type);

    void setSslVerifyPeer(bool verify);

    /// (requests sent, requests failed) of the verb, process-wide; every attempt counts.
    static QPair<quint64, quint64> requestGetCount();
    static QPair<quint64, quint64> requestPutCount();
    static QPair<quint64, quint64> requestPostCount();
    static QPair<quint64, quint64> requestDeleteCount();
    static QPair<quint64, quint64> requestHeadCount();

    /// Response body (empty for get and head) and response headers keyed by lower-case name.
    using Response = QPair<QByteArray, QMap<QByteArray, QByteArray>>;

    /// The response body replaces the contents of body.
    Response get(const QUrl& url, QMap<QByteArray, QByteArray>& headers, QByteArray& body, const QUuid& id);
    /// The response body is written into the caller's open device from its current
    /// position; an error reply never reaches the device.
    Response get(const QUrl& url, QMap<QByteArray, QByteArray>& headers, QIODevice* device, const QUuid& id);

    Response put(const QUrl& url, QMap<QByteArray, QByteArray>& headers, const QByteArray& data, const QUuid& id);
    /// Sends size bytes of the device from its position at entry; every attempt
    /// starts from that position. "Content-Length" in headers is set to size.
    Response put(const QUrl& url, QMap<QByteArray, QByteArray>& headers, QSharedPointer<QIODevice> device,
                 qint64 size, const QUuid& id);

    Response post(const QUrl& url, QMap<QByteArray, QByteArray>& headers, const QByteArray& data, const QUuid& id);
    Response post(const QUrl& url, QMap<QByteArray, QByteArray>& headers, QSharedPointer<QIODevice> device,
                  qint64 size, const QUuid& id);

    Response delete_(const QUrl& url, QMap<QByteArray, QByteArray>& headers);
    Response head(const QUrl& url, QMap<QByteArray, QByteArray>& headers);

    /// One "Name: value" line per entry in key order; a value ends at a zero byte or a line break.
    static std::list<std::string> toCurlHeaderList(const QMap<QByteArray, QByteArray>& headers);
    /// Header lines as libcurl delivered them to a map keyed by lower-case name;
    /// a later header of the same name wins, folded lines join their header.
    static QMap<QByteArray, QByteArray> parseResponseHeaders(const QByteArray& bytes);

    CloudHttpPrivate(const CloudHttpPrivate&) = delete;
    CloudHttpPrivate& operator=(const CloudHttpPrivate&) = delete;

protected:
    ClientHttp& client() const;
    /// The reply header that names the stored version a download reads ("etag" unless set).
    void setVersionHeader(const QByteArray& name);

private:
    /// The attempts of one call under its retry budget, through the failure table.
    Response perform(HttpCall& call);
    /// One transfer: prepares the handle, performs, and reads the status.
    Response attempt(HttpCall& call, QBuffer* trace);

    QUrl m_endpoint;
    ClientHttp* m_client;
    QByteArray m_versionHeader = QByteArrayLiteral("etag");
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
