#pragma once

#include <QMap>
#include <QPair>
#include <QString>

namespace NRQ {
namespace Utitlity {

/// Turns an endpoint typed by a user into the form //host[:port][/path] and a TLS flag.
class EndpointHelper
{
public:
    EndpointHelper(const QString& endpoint, bool defaultSsl);

    void convert(const QString& endpoint, bool defaultSsl);

    QString endpoint() const;
    QString endpointWithScheme() const;

    bool useSsl() const;
    void setUseSsl(bool useSsl);

    bool hasError() const;
    QString lastErrorMessage() const;
    void setError(const QString& message);

    static QString toEndpoint(const QString& text);
    static QString toEndpointWithScheme(const QString& text, bool defaultSsl);
    static QPair<QString, bool> toPair(const QString& text);

private:
    QMap<QString, bool> SupportScheme;
    bool m_useSsl = true;
    bool m_hasError = false;
    QString m_endpoint;
    QString m_lastErrorMessage;
};

} // namespace Utitlity
} // namespace NRQ
