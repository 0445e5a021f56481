#pragma once

#include <QChar>
#include <QString>

namespace NRQ {
namespace Utility {

/// Text filters for object and file names: removal of characters that are
/// not allowed in names, trailing-character trimming and quote escaping.
class StringFilters
{
public:
    StringFilters();

    // Removes every / \ : * ? " > < | from the text.
    static QString prefixFilter(const QString& text);
    // Removes every trailing occurrence of c.
    static QString removeTrailingChar(const QString& text, const QChar& c);
    // Puts one backslash before every backslash and double quote.
    static QString escape(const QString& text);
};

} // namespace Utility
} // namespace NRQ
