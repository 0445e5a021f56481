/*
 * Lays an SVG picture inside a flat push button of fixed size and turns a click into opening the
 * edition's web address.
 */
#include "GUI/Widgets/logo.h"

#include "Core/editioninfo.h"
#include "GUI/iconmanager.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QSvgWidget>
#include <QUrl>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Logo {

Logo::Logo(QWidget* parent)
    : QPushButton(parent)
{
    auto* layout = new QHBoxLayout(this);
    // QSvgWidget leaves mouse events unhandled, so a click on the picture passes on to the button
    // behind it.
    auto* picture = new QSvgWidget(this);
    layout->addWidget(picture);
    setStyleSheet(QStringLiteral("QPushButton {border: none;}"));
    setFixedSize(150, 52);
    setToolTip(QObject::tr("Go to %1").arg(Core::EditionInfo().webSiteAddress()));
    picture->load(TKV::GUI::IconManager::logoTable().value(TKV::GUI::IconManager::PartnerLogo));
    connect(this, &QPushButton::clicked, this, &Logo::openUrl);
}

void Logo::openUrl()
{
    QDesktopServices::openUrl(QUrl(Core::EditionInfo().webSiteAddress()));
}

} // namespace Logo
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
