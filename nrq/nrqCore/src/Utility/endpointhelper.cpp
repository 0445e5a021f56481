#include "Utility/endpointhelper.h"

namespace NRQ {
namespace Utitlity {

EndpointHelper::EndpointHelper(const QString& endpoint, bool defaultSsl)
{
    SupportScheme.insert(QStringLiteral("http"), false);
    SupportScheme.insert(QStringLiteral("https"), true);
    convert(endpoint, defaultSsl);
}

void EndpointHelper::convert(const QString& endpoint, bool defaultSsl)
{
    m_hasError = false;
    m_lastErrorMessage.clear();

    if (endpoint.isEmpty()) {
        m_useSsl = false;
        m_endpoint.clear();
        return;
    }

    QString text = endpoint.trimmed();

    bool schemeFound = false;
    for (auto it = SupportScheme.constBegin(); it != SupportScheme.constEnd(); ++it) {
        const QString prefix = it.key() + QStringLiteral("://");
        if (text.startsWith(prefix)) {
            text.remove(0, prefix.size());
            m_useSsl = it.value();
            schemeFound = true;
            break;
        }
    }
    if (!schemeFound)
        m_useSsl = defaultSsl;

    while (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char(':')))
        text.remove(0, 1);

    // User information belongs to the authority only; an "@" inside the path is data.
    const int firstSlash = text.indexOf(QLatin1Char('/'));
    const int at = text.indexOf(QLatin1Char('@'));
    if (at >= 0 && (firstSlash < 0 || at < firstSlash))
        text.remove(0, at + 1);

    QString host;
    QString rest;
    const int closing = text.startsWith(QLatin1Char('[')) ? text.indexOf(QLatin1Char(']')) : -1;
    if (closing > 0) {
        // A bracketed IPv6 literal holds colons that are not port separators.
        host = text.left(closing + 1);
        rest = text.mid(closing + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')) && !rest.startsWith(QLatin1Char('/'))) {
            setError(QStringLiteral("Can't parse endpoint"));
            m_endpoint = endpoint;
            return;
        }
    } else {
        const int c = text.indexOf(QLatin1Char(':'));
        const int s = text.indexOf(QLatin1Char('/'));
        if (c > 0 && (s < 0 || c < s)) {
            host = text.left(c);
            rest = text.mid(c);
        } else if (s > 0) {
            host = text.left(s);
            rest = text.mid(s);
        } else {
            host = text;
        }
    }
    m_endpoint = host;

    if (rest.startsWith(QLatin1Char(':'))) {
        rest.remove(0, 1);
        QString portText;
        const int s = rest.indexOf(QLatin1Char('/'));
        if (s > 0) {
            portText = rest.left(s);
            rest = rest.mid(s);
        } else {
            portText = rest;
            rest.clear();
        }
        bool ok = false;
        const qlonglong port = portText.toLongLong(&ok, 10);
        if (!ok || port < 1) {
            setError(QStringLiteral("Can't parse endpoint"));
            m_endpoint = endpoint;
            return;
        }
        m_endpoint += QLatin1Char(':') + QString::number(port);
    }

    if (rest.contains(QLatin1Char('/')))
        m_endpoint += QLatin1Char('/') + rest.mid(1);

    if (!m_endpoint.isEmpty())
        m_endpoint.prepend(QStringLiteral("//"));
}

QString EndpointHelper::endpoint() const
{
    return m_endpoint;
}

QString EndpointHelper::endpointWithScheme() const
{
    if (m_hasError)
        return m_endpoint;
    return (m_useSsl ? QStringLiteral("https:") : QStringLiteral("http:")) + m_endpoint;
}

bool EndpointHelper::useSsl() const
{
    return m_useSsl;
}

void EndpointHelper::setUseSsl(bool useSsl)
{
    m_useSsl = useSsl;
}

bool EndpointHelper::hasError() const
{
    return m_hasError;
}

QString EndpointHelper::lastErrorMessage() const
{
    return m_lastErrorMessage;
}

void EndpointHelper::setError(const QString& message)
{
    m_hasError = true;
    m_lastErrorMessage = message;
}

QString EndpointHelper::toEndpoint(const QString& text)
{
    return EndpointHelper(text, true).endpoint();
}

QString EndpointHelper::toEndpointWithScheme(const QString& text, bool defaultSsl)
{
    return EndpointHelper(text, defaultSsl).endpointWithScheme();
}

QPair<QString, bool> EndpointHelper::toPair(const QString& text)
{
    const EndpointHelper helper(text, true);
    return qMakePair(helper.endpoint(), helper.useSsl());
}

} // namespace Utitlity
} // namespace NRQ
