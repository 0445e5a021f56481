/*
 * Loads the licence text from a Qt resource and shows it in a read-only dialog. The dialog fetches
 * the text while it is being built, so a failed read still gives a window, only an empty one.
 */
#include "GUI/Info/License/licenseifo.h"

#include "Log/nrqdebug.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QTextOption>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Info {
namespace License {

const QString& licenseText()
{
    // Static so that the returned reference outlives the call. Each call reads the file again and
    // overwrites the text that earlier callers may still refer to.
    static QString text;
    QFile file(QStringLiteral("://License/LICENSE"));
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        NRQ::NrqDebug("SKV").error() << "Error open file of license!";
    text = bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
    file.close();
    return text;
}

LicenseIfo::LicenseIfo(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QObject::tr("LICENSE"));
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* layout = new QVBoxLayout(this);
    // Lets the text reach the window edges and leaves space only below the button.
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(0);

    auto* browser = new QTextBrowser(this);
    browser->setMinimumWidth(750);
    browser->setMinimumHeight(600);
    browser->setWordWrapMode(QTextOption::WordWrap);
    browser->setReadOnly(true);
    browser->setPlainText(licenseText());
    layout->addWidget(browser);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LicenseIfo::reject);
    layout->addWidget(buttons);
}

} // namespace License
} // namespace Info
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
