#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QUrl;

namespace NRQ {
namespace Cloud {
namespace Api {

/// Keeps credentials out of the log: masks the values of credential headers and
/// signed query items in logged URLs, libcurl traces and reply bodies.
class LogMask
{
public:
    /// The text that stands in for a hidden value.
    static const QByteArray Mask;

    /// Header, query-item and body-field names whose values are credentials,
    /// compared without regard to case. Provider clients add their own with addSecretName.
    static const QList<QByteArray> SecretNames;

    /// Adds a credential name (any letter case) for every later masking, process-wide.
    static void addSecretName(const QByteArray& name);
    static bool isSecretName(const QByteArray& name);

    /// The URL in its readable form with the password and secret query values masked.
    static QString url(const QUrl& url);

    /// A libcurl trace (or any text of header lines and URLs): values of secret
    /// header lines, secret query items and URL passwords masked.
    static QString trace(const QByteArray& text);

    /// A reply body for the log: secret JSON fields and form items masked, then cut
    /// to at most maxBytes with a note of the full size.
    static QString body(const QByteArray& body, int maxBytes = 512);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
