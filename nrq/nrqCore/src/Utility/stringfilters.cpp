#include "Utility/stringfilters.h"

#include <algorithm>
#include <iterator>

namespace NRQ {
namespace Utility {

namespace {

// Constant-initialised, so it is ready before any other library's static
// initialisers may call the filters.
constexpr char16_t kForbidden[] = {u'/', u'\\', u':', u'*', u'?', u'"', u'>', u'<', u'|'};

bool isForbidden(QChar c)
{
    return std::find(std::begin(kForbidden), std::end(kForbidden), c.unicode()) != std::end(kForbidden);
}

} // namespace

StringFilters::StringFilters() = default;

QString StringFilters::prefixFilter(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isForbidden(c))
            result.append(c);
    }
    return result;
}

QString StringFilters::removeTrailingChar(const QString& text, const QChar& c)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1) == c)
        --end;
    return text.left(end);
}

QString StringFilters::escape(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            result.append(QLatin1Char('\\'));
        result.append(c);
    }
    return result;
}

} // namespace Utility
} // namespace NRQ
