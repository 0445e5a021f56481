/*
 * Tests whether a Default path names its container with an id, and reports a broken one in a modal
 * box; the test itself shows nothing.
 */
#include "GUI/Accounts/backblazepath.h"

#include <QApplication>
#include <QMessageBox>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace BackBlazePath {

bool keepsContainerRule(const QString& text)
{
    // Only the part before the first "/" counts: "box|42/a" gives "box|42" and passes, while
    // "box/a|42" gives "box" and fails, as do "|42", "box|" and an empty text.
    const QString container = text.section(QLatin1Char('/'), 0, 0);
    return container.contains(QLatin1Char('|')) && !container.startsWith(QLatin1Char('|'))
           && !container.endsWith(QLatin1Char('|'));
}

void showInvalidPathMessage()
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowFlags(box.windowFlags() | Qt::Sheet);
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(QStringLiteral("Vantix Skovel"));
    box.setText(QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                    .arg(QStringLiteral("Default path is not valid. Please try again.")));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

} // namespace BackBlazePath
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
