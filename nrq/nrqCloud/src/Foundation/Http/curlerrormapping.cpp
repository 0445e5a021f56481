#include "Foundation/Http/curlerrormapping.h"

#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Http/httpcall.h"
#include "Foundation/Http/logmask.h"
#include "Foundation/Http/retrydecision.h"
#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QUrl>

#include <curl/curl.h>
#include <curlpp/Exception.hpp>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The address the request was sent to, for a message: the readable URL with its secrets
// masked, or why it is not a URL (without the source, which may carry a secret).
QString addressOf(const QUrl& url)
{
    if (url.isValid() && !url.isEmpty())
        return LogMask::url(url);
    const QString why = url.errorString().section(QLatin1Char(';'), 0, 0).trimmed();
    return why.isEmpty() ? QCoreApplication::translate("QObject", "no URL") : why;
}

} // namespace

QString CurlErrorMapping::text(const curlpp::LibcurlRuntimeError& error)
{
    const QString own = QString::fromUtf8(error.what()).trimmed();
    // libcurl leaves its error buffer empty for some failures: its table has the words.
    if (!own.isEmpty())
        return own;
    return QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(error.whatCode())));
}

QString CurlErrorMapping::refusedAddress(int code, const QString& text, const QUrl& url)
{
    const QString words =
        text.isEmpty() ? QString::fromUtf8(curl_easy_strerror(static_cast<CURLcode>(code))) : text;
    return QStringLiteral("%1 (%2)").arg(words, addressOf(url));
}

QString CurlErrorMapping::stallMessage()
{
    return QCoreApplication::translate("QObject", "Operation too slow. Less than 0 bytes transferred the last %1seconds")
        .arg(Core::GlobalConfig::instance().timeout());
}

void CurlErrorMapping::handle(const curlpp::LibcurlRuntimeError& error, const HttpCall& call, RetryDecision& retry,
                              bool retryTimeout)
{
    const int code = static_cast<int>(error.whatCode());
    const QString text = CurlErrorMapping::text(error);
    NrqDebug("NRC").warning() << "Exception (curlpp::LibcurlRuntimeError):" << text << "code:" << code;

    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        if (!retry.next())
            throw Exception::Network(code, text);
        return;
    case CURLE_OPERATION_TIMEDOUT:
        if (!retryTimeout || !retry.next())
            throw Exception::Network(code, text);
        return;
    case CURLE_WRITE_ERROR:
        // The destination's own reason (a full disk, a file too large) goes with libcurl's words.
        throw Exception::DataWritingError(
            call.writeFailure.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, call.writeFailure));
    case CURLE_ABORTED_BY_CALLBACK:
        // A cancelled transfer is not tried again.
        if (ClientCurl::stopRequested() || Utility::CallStop::raisedHere()
            || Utility::TransferStops::isStopped(call.id))
            throw Exception::Terminated();
        if (call.shortBody) {
            // The same device would run dry again: a fault of the input, not of the network.
            NrqDebug("NRC").error() << "Upload stream ended before the announced size:" << call.moved << "of"
                                    << call.size;
            throw Exception::InvalidData(QByteArray());
        }
        if (!retry.next())
            throw Exception::Network(CURLE_OPERATION_TIMEDOUT, stallMessage());
        return;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_NOT_BUILT_IN:
        // The address itself is refused: every further attempt would fail the same way.
        throw Exception::Unknown(refusedAddress(code, text, call.url));
    case CURLE_PEER_FAILED_VERIFICATION:
        throw Exception::SslProblem(code, text);
    default:
        NrqDebug("NRC").warning() << "Unknown CURL exception: code:" << code << "message:" << text;
        if (!retry.next())
            throw Exception::Unknown(text);
        return;
    }
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
