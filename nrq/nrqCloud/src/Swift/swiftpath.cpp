/*
 * Builds the request URLs for containers and objects out of plain names. A name is checked by one
 * of the require functions, percent-encoded once, and then joined to the storage URL's own path by
 * requestUrl, which expects text that is already encoded. Encoding does no checking, so the check
 * has to come first. Query values go through queryText instead, because QUrlQuery applies its own
 * rules to them. No state is kept between calls.
 */
#include "Swift/swiftpath.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace SwiftPath {

namespace {

// The slash is kept so that folders stay path levels. Everything not listed is encoded, "%", "?"
// and "#" included; "~segments" becomes "%7Esegments".
bool keptAsIs(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!': case '$': case '\'': case '(': case ')': case '*':
    case '+': case ',': case '-': case '.': case '/': case '_':
        return true;
    default:
        return false;
    }
}

} // namespace

QString encodeObjectPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray bytes = path.toUtf8();
    // Each byte grows to three characters at most, so the buffer need not grow in the loop.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Plain char may be signed, and a byte above 0x7F would then give a negative index into
        // hex. "é" is the bytes C3 A9 and becomes "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0f]);
        }
    }
    return QString::fromLatin1(out);
}

QString encodeName(const QString& container)
{
    return encodeObjectPath(container);
}

void requireContainerName(const QString& container, bool allowEmpty)
{
    // The encoder leaves "/" alone, so a slash in a container name would split it into two path
    // levels. allowEmpty lifts only the test for emptiness.
    if ((container.isEmpty() && !allowEmpty) || container.contains(QLatin1Char('/'))) {
        NrqDebug("NRC").warning() << "OpenStack: refused container name:" << container;
        throw Exception::InvalidContainerName(QByteArray(),
                                              QObject::tr("A container name must not be empty or hold \"/\""),
                                              container);
    }
}

void requireObjectPath(const QString& path)
{
    if (path.isEmpty() || path == QLatin1String("/")) {
        NrqDebug("NRC").warning() << "OpenStack: refused object path:" << path;
        throw Exception::InvalidObjectName(QByteArray(), QObject::tr("The object path names no object"));
    }
}

QUrl requestUrl(const QUrl& storageUrl, const QString& encodedRelative, const QUrlQuery& query)
{
    QUrl url = storageUrl;
    QString base = storageUrl.path(QUrl::FullyEncoded);
    // The relative part brings its own slash: "/v1/acc/" and "/c/o" give "/v1/acc/c/o".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Set as it stands: a resolution would drop "." and ".." segments, and ".." could
    // leave the container.
    url.setPath(base + encodedRelative, QUrl::TolerantMode);
    // A null string removes the query, including one the storage URL had, and leaves no bare "?".
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query);
    return url;
}

QString queryText(const QString& plain)
{
    // "%" must be replaced first: "a+b%" becomes "a%2Bb%25", while the other order would turn "+"
    // into "%252B".
    return QString(plain).replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('+'), QLatin1String("%2B"));
}

} // namespace SwiftPath
} // namespace Api
} // namespace Cloud
} // namespace NRQ
