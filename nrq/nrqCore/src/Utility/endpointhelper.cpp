#include "Utility/endpointhelper.h"

namespace NRQ {
namespace Utitlity {

namespace {

const qlonglong MaxPort = 65535;

bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

bool hasBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

} // namespace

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
    const bool blank = text.isEmpty();
    auto refuse = [this, &endpoint]() {
        setError(QStringLiteral("Can't parse endpoint"));
        m_endpoint = endpoint;
    };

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

    // Line breaks and other controls would end up in request lines and headers.
    if (hasControl(text))
        return refuse();

    while (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1Char(':')))
        text.remove(0, 1);

    // User information belongs to the authority only; an "@" inside the path is data.
    const int firstSlash = text.indexOf(QLatin1Char('/'));
    const QString authority = firstSlash < 0 ? text : text.left(firstSlash);
    // With more than one "@" the host is ambiguous: curl would take the text after the last.
    if (authority.count(QLatin1Char('@')) > 1)
        return refuse();
    const int at = authority.indexOf(QLatin1Char('@'));
    if (at >= 0)
        text.remove(0, at + 1);

    QString host;
    QString rest;
    const int closing = text.startsWith(QLatin1Char('[')) ? text.indexOf(QLatin1Char(']')) : -1;
    if (closing > 0) {
        // A bracketed IPv6 literal holds colons that are not port separators.
        host = text.left(closing + 1);
        rest = text.mid(closing + 1);
        const bool junkAfter =
            !rest.isEmpty() && !rest.startsWith(QLatin1Char(':')) && !rest.startsWith(QLatin1Char('/'));
        if (closing == 1 || junkAfter)
            return refuse();
    } else {
        const int c = text.indexOf(QLatin1Char(':'));
        const int s = text.indexOf(QLatin1Char('/'));
        if (c > 0 && (s < 0 || c < s)) {
            host = text.left(c);
            rest = text.mid(c);
        } else if (s > 0) {
            host = text.left(s);
            rest = text.mid(s);
        } else if (c < 0 && s < 0) {
            host = text;
        }
        // Otherwise the text after the user information starts with ":" or "/": no host.
    }
    if ((host.isEmpty() && !blank) || hasBlank(host))
        return refuse();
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
        if (!ok || port < 1 || port > MaxPort || hasBlank(portText))
            return refuse();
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
