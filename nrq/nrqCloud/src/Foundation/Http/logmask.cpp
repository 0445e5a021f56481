#include "Foundation/Http/logmask.h"

#include <QReadLocker>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QWriteLocker>

namespace NRQ {
namespace Cloud {
namespace Api {

const QByteArray LogMask::Mask = QByteArrayLiteral("***");

const QList<QByteArray> LogMask::SecretNames = {
    // Request and proxy authorization, cookies.
    "Authorization",
    "Proxy-Authorization",
    "Cookie",
    "Set-Cookie",
    // OpenStack Swift and Keystone.
    "X-Auth-Token",
    "X-Auth-Key",
    "X-Storage-Pass",
    "X-Storage-Token",
    "X-Subject-Token",
    "X-Account-Meta-Temp-Url-Key",
    "X-Account-Meta-Temp-Url-Key-2",
    "X-Container-Meta-Temp-Url-Key",
    "X-Container-Meta-Temp-Url-Key-2",
    "temp_url_sig",
    // Keystone credentials in JSON bodies.
    "password",
    "apiKey",
    // S3 signatures and session tokens (headers and presigned query items).
    "X-Amz-Signature",
    "X-Amz-Credential",
    "X-Amz-Security-Token",
    "Signature",
    "AWSAccessKeyId",
    // S3 customer-provided encryption keys (their -MD5 forms reveal nothing).
    "x-amz-server-side-encryption-customer-key",
    "x-amz-copy-source-server-side-encryption-customer-key",
    // Google Cloud Storage signed URLs and OAuth2.
    "X-Goog-Signature",
    "X-Goog-Credential",
    "access_token",
    "refresh_token",
    "id_token",
    "client_secret",
    "assertion",
    "code",
    // Azure shared access signatures.
    "sig",
    // Backblaze B2.
    "authorizationToken",
};

namespace {

struct Registry
{
    QReadWriteLock lock;
    QSet<QByteArray> names; // lower case

    Registry()
    {
        for (const QByteArray& name : LogMask::SecretNames)
            names.insert(name.toLower());
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (char c : name)
        if (!isTokenChar(c))
            return false;
    return true;
}

bool isSecretText(const QString& name)
{
    return LogMask::isSecretName(QByteArray::fromPercentEncoding(name.toUtf8()));
}

const QString& maskText()
{
    static const QString text = QString::fromLatin1(LogMask::Mask);
    return text;
}

// Replaces group valueGroup of every match whose group nameGroup is a secret name.
QString maskMatches(const QString& text, const QRegularExpression& re, int nameGroup, int valueGroup)
{
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!isSecretText(m.captured(nameGroup)))
            continue;
        out += text.midRef(last, m.capturedStart(valueGroup) - last);
        out += maskText();
        last = m.capturedEnd(valueGroup);
    }
    if (last == 0)
        return text;
    out += text.midRef(last);
    return out;
}

// Query items anywhere in the text (also a bare query at a line start, as in a
// canonical request) and passwords of URLs.
QString maskUrls(const QString& text)
{
    thread_local const QRegularExpression query(QStringLiteral("(?:^|[?&])([^=&#\\s?]+)=([^&#\\s]*)"),
                                                QRegularExpression::MultilineOption);
    thread_local const QRegularExpression password(
        QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://[^/\\s:@]*):([^@/\\s]*)@"));
    QString out = maskMatches(text, query, 1, 2);
    out.replace(password, QStringLiteral("\\1:") + maskText() + QStringLiteral("@"));
    return out;
}

QString maskLine(const QByteArray& line)
{
    QByteArray content = line;
    // Header blocks arrive with CRLF line ends; the log wants plain lines.
    if (content.endsWith('\r'))
        content.chop(1);
    const int colon = content.indexOf(':');
    const QByteArray name = colon > 0 ? content.left(colon).trimmed() : QByteArray();
    if (isToken(name) && LogMask::isSecretName(name))
        return QString::fromUtf8(content.left(colon + 1)) + QLatin1Char(' ') + maskText();
    return maskUrls(QString::fromUtf8(content));
}

} // namespace

void LogMask::addSecretName(const QByteArray& name)
{
    const QByteArray key = name.trimmed().toLower();
    if (key.isEmpty())
        return;
    Registry& r = registry();
    QWriteLocker lock(&r.lock);
    r.names.insert(key);
}

bool LogMask::isSecretName(const QByteArray& name)
{
    Registry& r = registry();
    QReadLocker lock(&r.lock);
    return r.names.contains(name.trimmed().toLower());
}

QString LogMask::url(const QUrl& url)
{
    return maskUrls(url.toString());
}

QString LogMask::trace(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    QStringList out;
    out.reserve(lines.size());
    for (const QByteArray& line : lines)
        out.append(maskLine(line));
    return out.join(QLatin1Char('\n'));
}

QString LogMask::body(const QByteArray& body, int maxBytes)
{
    thread_local const QRegularExpression json(QStringLiteral("\"([^\"\\\\]{1,128})\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\""));
    thread_local const QRegularExpression form(QStringLiteral("(?:^|[&?\\s])([^=&\\s\"]+)=([^&\\s\"]*)"));
    // Mask before cutting, so a cut cannot leave the head of a secret behind.
    QString text = maskMatches(QString::fromUtf8(body), json, 1, 2);
    text = maskMatches(text, form, 1, 2);
    text = maskUrls(text);
    const int limit = qMax(0, maxBytes);
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= limit)
        return text;
    bytes.truncate(limit);
    // Do not split a UTF-8 sequence.
    while (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0xC0) == 0x80)
        bytes.chop(1);
    if (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.back()) & 0x80))
        bytes.chop(1);
    return QString::fromUtf8(bytes) + QStringLiteral("... (%1 bytes)").arg(body.size());
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
