/*
 * Builds server URLs and decides what a libcurl failure means for a request. A failure enters
 * through onLibcurlRuntimeError, which either counts a retry and returns, so that the caller
 * repeats the attempt, or passes the code on to raiseLibcurlError, which always throws. Both
 * switch over the same libcurl codes and have to agree on them: the first picks what is worth
 * repeating, the second the exception for what is not, or no longer. The address and port are
 * plain values here, while the proxy switch lives in the client object.
 */
#include "Sftp/storagenetworkprivate.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientnetwork.h"
#include "Foundation/Http/curlerrormapping.h"
#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/retry.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>

#include <curl/curl.h>
#include <curlpp/Exception.hpp>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Slash = QLatin1Char('/');

// Gives every failure a readable message: with an empty text, code 7 becomes "libcurl runtime
// error (code: 7)".
QString messageOf(int code, const QString& text)
{
    if (!text.isEmpty())
        return text;
    return QStringLiteral("libcurl runtime error (code: %1)").arg(code);
}

// libcurl's text when the key exchange fails: a stored host key of a type the server
// does not offer (libcurl then asks for that type only), or no algorithm in common.
bool isKeyExchangeFailure(int code, const QString& text)
{
    // CURLE_FAILED_INIT has other causes too, so the text has to tell them apart; without a match
    // the code counts as unknown and is repeated.
    return code == CURLE_FAILED_INIT && text.contains(QLatin1String("exchange encryption keys"), Qt::CaseInsensitive);
}

// The abort came from the user: the process-wide stop, the caller's or the transfer's cancel.
bool isStop(const QUuid& transfer)
{
    // An aborted request asks this to rule out a repeat, and again to choose between Terminated
    // and a time-out.
    return ClientCurl::stopRequested() || Utility::CallStop::raisedHere()
           || Utility::TransferStops::isStopped(transfer);
}

} // namespace

StorageNetwork::StorageNetworkPrivate::StorageNetworkPrivate()
    : m_client(new ClientNetwork)
{
}

StorageNetwork::StorageNetworkPrivate::~StorageNetworkPrivate()
{
    // This object is the only owner of the client; copying is deleted in the class so that it
    // cannot be freed twice.
    delete m_client;
}

void StorageNetwork::StorageNetworkPrivate::setAddress(const QString& address)
{
    m_address = address;
}

QString StorageNetwork::StorageNetworkPrivate::address() const
{
    return m_address;
}

void StorageNetwork::StorageNetworkPrivate::setPort(unsigned short port)
{
    m_port = port;
}

unsigned short StorageNetwork::StorageNetworkPrivate::port() const
{
    return m_port;
}

void StorageNetwork::StorageNetworkPrivate::setUseProxy(bool useProxy)
{
    m_client->setUseProxy(useProxy);
}

bool StorageNetwork::StorageNetworkPrivate::useProxy() const
{
    return m_client->useProxy();
}

ClientNetwork* StorageNetwork::StorageNetworkPrivate::client() const
{
    return m_client;
}

QUrl StorageNetwork::StorageNetworkPrivate::generateUrl(const QString& scheme, const QString& host,
                                                        const QString& path) const
{
    QUrl url;
    url.setScheme(scheme);
    // DecodedMode takes the text literally, here and for the path below: a "%" or "#" in a file
    // name stays part of the name and is encoded, instead of being read as an escape or the start
    // of a fragment.
    url.setHost(host, QUrl::DecodedMode);
    // A refused host leaves the host empty, and a later setter clears the error.
    if (!url.isValid() || url.host().isEmpty() != host.isEmpty())
        return QUrl();
    QString serverPath = path;
    serverPath.replace(QLatin1Char('\\'), Slash);
    if (!serverPath.startsWith(Slash))
        serverPath.prepend(Slash);
    url.setPath(serverPath, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

// Looks only at the joint: "a" and "b" give "/a/b", "/a/" and "/b" also give "/a/b", and two empty
// parts give "/".
QString StorageNetwork::StorageNetworkPrivate::pathConcat(const QString& first, const QString& second)
{
    QString result = first;
    if (!result.startsWith(Slash))
        result.prepend(Slash);
    const bool endsWithSlash = result.endsWith(Slash);
    if (!second.startsWith(Slash)) {
        if (!endsWithSlash)
            result.append(Slash);
    } else if (endsWithSlash) {
        result.chop(1);
    }
    return result + second;
}

bool StorageNetwork::StorageNetworkPrivate::checkRetry(Utility::Retry& retry)
{
    // Has to come before the test, so that the attempt that just failed is counted in the answer.
    retry.retry();
    return !retry;
}

void StorageNetwork::StorageNetworkPrivate::raiseLibcurlError(int code, const QString& text, const QUuid& transfer,
                                                              const QUrl& url)
{
    const QString message = messageOf(code, text);
    // Codes that are repeated elsewhere arrive here only once the retries are spent or a repeat
    // was ruled out.
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
        // The address itself is refused: every further attempt would fail the same way.
        throw Exception::Unknown(CurlErrorMapping::refusedAddress(code, text, url));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
        throw Exception::Network(code, message);
    case CURLE_REMOTE_ACCESS_DENIED:
        // The server refused the file or folder to this user; asking again changes nothing.
        throw Exception::AccessDenied(QByteArray(), message);
    case CURLE_QUOTE_ERROR:
        throw Exception::ClientRuntimeError(code, message);
    case CURLE_WRITE_ERROR:
        throw Exception::DataWritingError(message);
    case CURLE_ABORTED_BY_CALLBACK:
        // libcurl reports the same code for a user's cancel and for a stall, so the stop flags are
        // what separates them.
        if (isStop(transfer))
            throw Exception::Terminated();
        // Not the user's stop: the transfer stalled past the time-out.
        throw Exception::Network(CURLE_OPERATION_TIMEDOUT, CurlErrorMapping::stallMessage());
    case CURLE_PEER_FAILED_VERIFICATION:
        // Hands over libcurl's own text even when it is empty, without the numbered fallback.
        throw Exception::SslProblem(code, text);
    case CURLE_LOGIN_DENIED:
        throw Exception::InvalidAutorizationAccount(QByteArray(), message);
    case CURLE_REMOTE_FILE_NOT_FOUND:
        throw Exception::FileNotFound(code, text.isEmpty() ? QStringLiteral("Remote file not found") : message,
                                      QString());
    case CURLE_SSH:
        throw Exception::ClientRuntimeError(code, text.isEmpty() ? QStringLiteral("Error from the SSH layer")
                                                                 : message);
    default:
        // Reported as SslProblem, like a failed host-key check, because a stored key of a type the
        // server does not offer ends up here.
        if (isKeyExchangeFailure(code, text))
            throw Exception::SslProblem(code, message);
        throw Exception::ClientRuntimeError(code, message);
    }
}

void StorageNetwork::StorageNetworkPrivate::onLibcurlRuntimeError(const curlpp::LibcurlRuntimeError& error,
                                                                  Utility::Retry& retry, bool retryOnTimeout,
                                                                  const QUuid& transfer, const QUrl& url)
{
    const int code = static_cast<int>(error.whatCode());
    const QString text = QString::fromUtf8(error.what());
    NrqDebug("NRC").warning() << "Exception (curlpp::LibcurlRuntimeError):" << text << "; code:" << code;

    // Stays false for failures that another attempt cannot cure.
    bool repeat = false;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        // A failed name lookup is repeated whatever retryOnTimeout says.
        repeat = true;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        repeat = retryOnTimeout;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        // A stall follows the time-out rule, but a user's stop is not repeated and leaves as
        // Terminated.
        repeat = retryOnTimeout && !isStop(transfer);
        break;
    // These codes must be listed by name: one left out would fall to the default branch and be
    // repeated until the retries run out.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_WRITE_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_SSH:
        break;
    default:
        if (isKeyExchangeFailure(code, text))
            break;
        NrqDebug("NRC").warning() << "Unknown CURL exception: code:" << code << "message:" << text;
        // Codes not named above, such as a refused connection (CURLE_COULDNT_CONNECT), may be
        // passing troubles and get another attempt.
        repeat = true;
        break;
    }
    // The order matters: checkRetry counts and pauses, so it runs only for a failure worth
    // repeating. A refused login throws at once; a failed lookup returns normally while retries
    // remain, which tells the caller to try again.
    if (!repeat || checkRetry(retry))
        raiseLibcurlError(code, text, transfer, url);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
