/*
 * Converts headers between the caller's map, the text lines libcurl takes and the raw lines it
 * delivers, and reads the byte range out of a request. toCurlList() passes names and values
 * through lineText(), so one map entry yields at most one line; parse() goes the other way and
 * lower-cases names, so lookups in its result must use lower-case keys.
 */
#include "Foundation/Http/httpheaders.h"

#include <QString>

#include <limits>

namespace NRQ {
namespace Cloud {
namespace Api {

QByteArray HttpHeaders::lineText(const QByteArray& text)
{
    // The earliest of the three stops wins: "a\r\nb" gives "a", and text without a stop is
    // returned whole.
    int end = text.size();
    for (const char stop : {'\0', '\r', '\n'}) {
        const int at = text.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    return text.left(end);
}

bool HttpHeaders::range(const Map& request, qint64* first, qint64* length)
{
    // Names are compared without regard to case, and the first match in key order decides: if its
    // value is unusable, no later header is tried.
    for (auto it = request.cbegin(); it != request.cend(); ++it) {
        const QByteArray name = it.key().trimmed().toLower();
        if (name != "range" && name != "x-ms-range")
            continue;
        const QByteArray value = it.value().trimmed();
        if (!value.startsWith("bytes=") || value.contains(','))
            return false;
        // "bytes=100-199" gives first 100 and length 100, as both ends are inclusive. A suffix
        // form such as "bytes=-500" has an empty first part, fails the number check and counts as
        // no range. The outputs may already be written when false is returned, so callers must
        // check the result.
        const QList<QByteArray> ends = value.mid(6).split('-');
        bool firstOk = false;
        bool lastOk = false;
        *first = ends.value(0).trimmed().toLongLong(&firstOk);
        if (ends.size() != 2 || !firstOk || *first < 0)
            return false;
        // Subtracting first keeps first + length within qint64.
        if (ends.at(1).trimmed().isEmpty()) {
            *length = std::numeric_limits<qint64>::max() - *first;
            return true;
        }
        const qint64 last = ends.at(1).trimmed().toLongLong(&lastOk);
        *length = last - *first + 1;
        return lastOk && last >= *first;
    }
    return false;
}

std::list<std::string> HttpHeaders::toCurlList(const Map& headers)
{
    std::list<std::string> lines;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        const QByteArray name = lineText(it.key());
        if (name.isEmpty())
            continue;
        // An empty value gives "Name: ", which libcurl does not send and which also
        // suppresses libcurl's own header of that name.
        const QString line = QStringLiteral("%1: %2").arg(QString::fromUtf8(name), QString::fromUtf8(lineText(it.value())));
        lines.push_back(line.toUtf8().toStdString());
    }
    return lines;
}

HttpHeaders::Map HttpHeaders::parse(const QByteArray& bytes)
{
    Map result;
    QByteArray lastKey;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // Must come before the colon search, and needs a header above to attach to.
        if (!lastKey.isEmpty() && !line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t')) {
            // A folded line continues the header above it; a colon in it is not a new name.
            const QByteArray more = line.trimmed();
            if (!more.isEmpty()) {
                QByteArray& value = result[lastKey];
                value = value.isEmpty() ? more : value + ' ' + more;
            }
            continue;
        }
        const int colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
        // Status lines without a colon and blank lines end up here; forgetting the key keeps a
        // following indented line from joining an older header.
        if (name.isEmpty()) {
            lastKey.clear();
            continue;
        }
        result.insert(name, line.mid(colon + 1).trimmed());
        lastKey = name;
    }
    return result;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
