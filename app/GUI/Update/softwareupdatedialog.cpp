/*
 * Runs the update check as a modal dialog driven by a small state machine. The constructor builds
 * the frame, enters Checking and starts the request; its finished signal then leads to UpToDate,
 * NewVersion or Error. The Download button enters the Download state, which hands the address to
 * the browser and closes the dialog. setState() swaps the page inside m_pageHolder and refills the
 * shared button box, so the frame must be built before its first call.
 */
#include "GUI/Update/softwareupdatedialog.h"

#include "Core/ProductInfo/softwareinformation.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/editioninfo.h"
#include "GUI/iconmanager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QTextListFormat>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Update {

namespace {

using Core::Production::SoftwareInformation;

constexpr TKV::GUI::IconManager::Type BannerIconType = TKV::GUI::IconManager::AboutBanner;
constexpr int ErrorTextWidth = 300;

int styleMetric(QStyle::PixelMetric which)
{
    return QApplication::style()->pixelMetric(which);
}

} // namespace

void SoftwareUpdateDialog::checkUpdate()
{
    // exec() blocks until the dialog closes, and the unique_ptr then deletes it at once instead of
    // leaving it to the parent window. Without an active window the dialog has no parent.
    std::unique_ptr<SoftwareUpdateDialog> dialog(new SoftwareUpdateDialog(QApplication::activeWindow()));
    dialog->exec();
}

SoftwareUpdateDialog::SoftwareUpdateDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Software Update"));
    // On macOS the sheet flag attaches the dialog to its parent window.
    setWindowFlags(windowFlags() | Qt::Sheet);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    auto* banner = new QLabel(this);
    // The about-box picture is a file of its own, not a row of the sized icon tables.
    banner->setPixmap(
        QIcon(TKV::GUI::IconManager::path(BannerIconType)).pixmap(QSize(371, 61), QIcon::Normal, QIcon::Off));
    top->addWidget(banner, 0, Qt::AlignHCenter | Qt::AlignVCenter);

    auto* inner = new QVBoxLayout;
    top->addLayout(inner);
    inner->setContentsMargins(styleMetric(QStyle::PM_LayoutLeftMargin), 0, styleMetric(QStyle::PM_LayoutRightMargin),
                              styleMetric(QStyle::PM_LayoutBottomMargin));
    inner->setSpacing(styleMetric(QStyle::PM_LayoutVerticalSpacing));

    m_pageHolder = new QHBoxLayout;
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    m_pageHolder->setSpacing(0);
    inner->addLayout(m_pageHolder);

    m_startCheck = new QCheckBox(tr("Don't check for update on application start"), this);
    // The box is worded negatively, so it shows the inverse of the setting. It is filled before
    // the connection is made, so this initial state is not written back.
    m_startCheck->setChecked(!Core::Settings::SettingsManager::instance().startCheckUpdate());
    m_startCheck->hide();
    connect(m_startCheck, &QCheckBox::stateChanged, this, &SoftwareUpdateDialog::onChangeChecked);
    inner->addWidget(m_startCheck);
    inner->addItem(new QSpacerItem(0, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_buttons = new QDialogButtonBox(this);
    inner->addWidget(m_buttons);
    m_buttons->hide();

    m_pageHolder->setSizeConstraint(QLayout::SetMinimumSize);
    // setState() uses m_pageHolder, and its later states use m_buttons and m_startCheck, so all
    // three are created above.
    setState(Checking);

    m_info = SoftwareInformation::create();
    // Connected before update() starts, so the result cannot arrive unheard.
    connect(m_info.data(), &SoftwareInformation::finished, this, &SoftwareUpdateDialog::onLoadProductInfo);
    m_network.reset(new QNetworkAccessManager);
    m_info->update(m_network);

    // The fixed-size constraint ties the dialog to its size hint: the user cannot resize it, and
    // it follows the size of each new page.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

SoftwareUpdateDialog::~SoftwareUpdateDialog()
{
    // The request object is released before the network manager it was given.
    m_info.reset();
    m_network.reset();
}

int SoftwareUpdateDialog::state() const
{
    return m_state;
}

QWidget* SoftwareUpdateDialog::currentPage() const
{
    return m_page;
}

void SoftwareUpdateDialog::replacePage(QWidget* page)
{
    // Deleting the old page also takes it out of the layout, and on the first call the pointer is
    // null, which delete accepts. addWidget() gives the new page its parent, which is why pages
    // are created without one.
    delete m_page;
    m_page = page;
    m_pageHolder->addWidget(page);
}

void SoftwareUpdateDialog::setState(int state)
{
    m_state = state;
    switch (state) {
    case Checking:
        replacePage(new CheckUpdateWidget);
        break;
    case UpToDate:
        replacePage(new UpToDateWidget);
        // clear() deletes the buttons of the previous state, but the box itself stays. Its own
        // signals are therefore connected with UniqueConnection, so entering a state again does
        // not add a second connection.
        m_buttons->clear();
        m_buttons->addButton(QDialogButtonBox::Ok);
        m_buttons->show();
        m_startCheck->show();
        connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept, Qt::UniqueConnection);
        break;
    case NewVersion: {
        replacePage(new VersionInfoWidget(*m_info));
        m_buttons->clear();
        m_buttons->addButton(QDialogButtonBox::Cancel);
        // An Apply button triggers neither accepted nor rejected of the box, so its click is
        // connected directly. That connection goes away with the button.
        QPushButton* download = m_buttons->addButton(QDialogButtonBox::Apply);
        download->setText(tr("Download"));
        connect(download, &QPushButton::clicked, this, &SoftwareUpdateDialog::onDownloadAndUpdate);
        connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject, Qt::UniqueConnection);
        m_buttons->show();
        m_startCheck->show();
        break;
    }
    case Download: {
        // Only a web address goes to the browser: never a local file or a program.
        const QUrl url(m_info->downloadUrl, QUrl::StrictMode);
        // The strict parse, the scheme and the host must all pass; otherwise nothing is opened.
        // The dialog closes with the rejected result in both cases.
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            QDesktopServices::openUrl(url);
        reject();
        break;
    }
    case Error:
        replacePage(new ErrorWidget(m_info->errorMessage.isEmpty() ? tr("Internal error") : m_info->errorMessage));
        m_buttons->clear();
        m_buttons->addButton(QDialogButtonBox::Ok);
        m_buttons->show();
        m_startCheck->show();
        connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept, Qt::UniqueConnection);
        break;
    default:
        break;
    }
    adjustSize();
}

void SoftwareUpdateDialog::onLoadProductInfo()
{
    // Failure is tested first, so the version is compared only after a request that did not fail.
    if (m_info->state == SoftwareInformation::Failed) {
        setState(Error);
        return;
    }
    setState(SoftwareInformation::isNewerVersion(m_info->lastVersion, Core::applicationVersion()) ? NewVersion
                                                                                                  : UpToDate);
}

void SoftwareUpdateDialog::onChangeChecked()
{
    // Inverts the box back into the setting, the counterpart of the constructor's initial value.
    Core::Settings::SettingsManager::instance().setStartCheckUpdate(!m_startCheck->isChecked());
}

void SoftwareUpdateDialog::onDownloadAndUpdate()
{
    setState(Download);
}

SoftwareUpdateDialog::CheckUpdateWidget::CheckUpdateWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Check software update..."), this));
    auto* bar = new QProgressBar(this);
    // Equal limits of 0 make the bar a busy indicator, since the length of the check is unknown.
    bar->setRange(0, 0);
    bar->setValue(-1);
    layout->addWidget(bar);
}

SoftwareUpdateDialog::UpToDateWidget::UpToDateWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("The current version of %1 %2 is up to date")
                                 .arg(Core::EditionInfo().displayName(), Core::applicationVersion()),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
}

SoftwareUpdateDialog::ErrorWidget::ErrorWidget(const QString& error, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(this);
    const QString text = QStringLiteral("%1: %2").arg(tr("Error message:"), error);
    // The message may contain markup characters, so the label must not interpret it as rich text.
    label->setTextFormat(Qt::PlainText);
    // Cutting in the middle keeps both the start and the end of a long message within 300 pixels;
    // the tool tip carries the whole text.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, ErrorTextWidth));
    label->setToolTip(text.toHtmlEscaped());
    layout->addWidget(label);
}

SoftwareUpdateDialog::VersionInfoWidget::VersionInfoWidget(const SoftwareInformation& info, QWidget* parent)
    : QWidget(parent)
{
    // Escaped because the heading below is rich text. The version line is plain text and so takes
    // the unescaped name.
    const QString name = Core::EditionInfo().displayName().toHtmlEscaped();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("<b>%1 %2 %3</b>").arg(tr("New version of"), name, tr("available!")), this));
    auto* version = new QLabel(this);
    version->setTextFormat(Qt::PlainText);
    // The arg() call with several strings replaces all places in one pass, so a percent sequence
    // inside the received version is not expanded again.
    version->setText(QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(Core::EditionInfo().displayName(), info.lastVersion, tr("is now available (you have"),
                              Core::applicationVersion(), tr("). Would you like to download it now?")));
    version->setWordWrap(true);
    layout->addWidget(version);
    layout->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(tr("Release notes:")), this));
    auto* notes = new QTextEdit(this);
    notes->setReadOnly(true);
    notes->setMaximumHeight(100);
    // One bullet per line, as plain text: markup from the service is not rendered.
    QTextCursor cursor(notes->document());
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    // The list takes in the document's existing first block, and each insertBlock() continues it.
    // Three lines therefore need two inserted blocks, and the first line gets none, as it would
    // leave an empty bullet on top.
    cursor.createList(bullets);
    for (int i = 0; i < info.releaseDescription.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(info.releaseDescription.at(i));
    }
    layout->addWidget(notes);
}

} // namespace Update
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
