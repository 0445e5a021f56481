#pragma once

#include <QString>
#include <QTextDocument>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// A path or name as a tool tip that is always read as plain text: Qt shows a tool tip as
/// rich text when it looks like markup, and a folder may be called "<b>x</b>".
inline QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
