#pragma once

#include <QString>

class QUrl;

namespace curlpp {
class LibcurlRuntimeError;
}

namespace NRQ {
namespace Cloud {
namespace Api {

struct HttpCall;
class RetryDecision;

/// The request engine's reading of a libcurl error: returns when the attempt is
/// to be repeated, throws the cloud exception that ends the call otherwise. An
/// address libcurl refuses (malformed, of a scheme it lacks) is never repeated.
class CurlErrorMapping
{
public:
    /// retryTimeout: whether a libcurl time-out (28) is repeated.
    static void handle(const curlpp::LibcurlRuntimeError& error, const HttpCall& call, RetryDecision& retry,
                       bool retryTimeout);

    /// libcurl's message of the error, or its general text of the code when it gave none.
    static QString text(const curlpp::LibcurlRuntimeError& error);

    /// The message of a transfer that stalled on every attempt.
    static QString stallMessage();

    /// The message of an address libcurl refused (codes 1, 3, 4): libcurl's words, or its
    /// general text of the code, then the address with its secrets masked.
    static QString refusedAddress(int code, const QString& text, const QUrl& url);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
