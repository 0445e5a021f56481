/*
 * Builds the whole window in its constructor: a banner on top, then a column of edition name,
 * version, notice, two links, a rule and the OK button. The two links take different paths: the
 * site label opens its address itself, while the terms label signals onLicenseView(), which reads
 * the address anew from EditionInfo.
 */
#include "GUI/aboutdialog.h"

#include "Core/editioninfo.h"
#include "GUI/iconmanager.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSpacerItem>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace NRQ {
namespace GUI {

namespace {

// Escaping keeps a quote or ampersand in either text from breaking the tag. Both go in through one
// arg() call: with two chained calls, an address holding "%2F" would have its "%2" replaced by the
// link text.
QString linkText(const QString& address, const QString& text)
{
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent)
{
    const Skovel::Core::EditionInfo edition;
    setWindowTitle(QStringLiteral("%1 %2").arg(QObject::tr("About"), edition.displayName()));
    setAttribute(Qt::WA_MacAlwaysShowToolWindow, true);
    // Added to the flags already set, so the dialog stays a dialog; on macOS it then opens as a
    // sheet attached to its parent window.
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* layout = new QVBoxLayout(this);
    // Without outer margins the banner can use the full width; the text column sets the style's
    // left and right margins for itself.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(9);

    auto* pictureColumn = new QVBoxLayout;
    auto* banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("bannerLabel"));
    // The size is an upper bound: QIcon may return a smaller picture, which the label then
    // centres.
    banner->setPixmap(QIcon(TKV::GUI::IconManager::path(TKV::GUI::IconManager::PartnerBanner)).pixmap(323, 61));
    banner->setAlignment(Qt::AlignCenter);
    pictureColumn->addWidget(banner);
    layout->addLayout(pictureColumn);

    m_textColumn = new QVBoxLayout;
    m_textColumn->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0,
                                     style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
    m_textColumn->setSpacing(9);

    m_name = new QLabel(edition.displayName(), this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    m_textColumn->addWidget(m_name);

    auto* versionRow = new QHBoxLayout;
    auto* version = new QLabel(QStringLiteral("%1: %2").arg(QObject::tr("Version"), Skovel::Core::applicationVersion()),
                               this);
    version->setObjectName(QStringLiteral("versionLabel"));
    versionRow->addWidget(version);
    versionRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_textColumn->addLayout(versionRow);

    auto* notice = new QLabel(Skovel::Core::copyrightText(), this);
    notice->setObjectName(QStringLiteral("noticeLabel"));
    m_textColumn->addWidget(notice);

    auto* site = new QLabel(linkText(edition.webSiteAddress(), edition.webSiteAddress()), this);
    site->setObjectName(QStringLiteral("siteLabel"));
    site->setTextFormat(Qt::RichText);
    // With this on, the label emits no linkActivated; it stays off for the terms label, whose
    // signal is connected to a slot.
    site->setOpenExternalLinks(true);
    m_textColumn->addWidget(site);

    auto* terms = new QLabel(linkText(edition.legalTermsAddress(), QObject::tr("Terms and conditions")), this);
    terms->setObjectName(QStringLiteral("termsLabel"));
    terms->setTextFormat(Qt::RichText);
    m_textColumn->addWidget(terms);
    connect(terms, &QLabel::linkActivated, this, &AboutDialog::onLicenseView);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    m_textColumn->addWidget(line);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AboutDialog::accept);
    m_textColumn->addWidget(m_buttons);

    layout->addLayout(m_textColumn);
    // Ties the dialog to its layout's size hint, so the user cannot resize it and it follows
    // longer translated texts.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::onLicenseView()
{
    QDesktopServices::openUrl(QUrl(Skovel::Core::EditionInfo().legalTermsAddress()));
}

} // namespace GUI
} // namespace NRQ
