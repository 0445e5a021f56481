#pragma once

#include <QByteArray>
#include <QString>

struct soap;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

/// What a client of the maker's SOAP services needs around a generated proxy: the hook
/// for unknown response elements, the set-up of a runtime context and the judgement
/// whether a failed call is worth another attempt.
class ApiBase
{
public:
    /// Time limits of one call in seconds.
    struct TimeLimits
    {
        int connect = 30;
        int transfer = 60;
    };

    /// The context's hook for unknown elements: logs the tag; the element is skipped.
    static int onUnknownElement(struct soap* soap, const char* tag);
    /// Installs the hook, the time limits and the HTTP proxy; for an https endpoint also the
    /// TLS client context of initTlsContext(). False (logged, with error set) when the TLS
    /// context cannot be made: no call may be made then.
    static bool initSoapContext(struct soap* soap, bool secure, const TimeLimits& limits, QString* error);
    /// A TLS client context that trusts what the cloud connections trust: the CA bundle of
    /// the core configuration and the server certificates the user chose to trust. The
    /// server must authenticate and its host name is checked. False with error naming the
    /// bundle when it is not configured, missing or cannot be loaded.
    static bool initTlsContext(struct soap* soap, QString* error);
    /// Logs a failed call; true when it is worth another attempt (HTTP, network and TLS
    /// failures), false for SOAP faults, XML errors and anything else.
    static bool checkSoapError(int code, const QByteArray& faultString, const QByteArray& faultDetail);
    /// Whether the endpoint may carry a report: https, or plain http to this machine.
    static bool acceptableEndpoint(const QString& endpoint, bool* secure);
};

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
