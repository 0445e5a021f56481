/*
 * Draws one fixed-size tool button with two looks: an idle picture, or a small marker above a thin
 * progress bar. showProgress() and hideProgress() switch between the looks, and setProgress() maps
 * byte sums onto the bar's integer range. Marker and bar are children at fixed positions, so Qt
 * deletes them with the button.
 */
#include "GUI/Toolbar/queuebutton.h"

#include "GUI/Platform/controltint.h"
#include "GUI/iconmanager.h"

#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include <algorithm>
#include <climits>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

namespace {

using TKV::GUI::IconManager;

QIcon idlePicture()
{
    // A null icon is passed on as an empty QIcon, so the button then has no picture.
    const QIcon icon = IconManager::icon(IconManager::QueueDownArrow, IconManager::ToolBar19);
    if (icon.isNull())
        return QIcon();
    return QIcon(icon.pixmap(QSize(16, 16)));
}

} // namespace

QueueButton::QueueButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("queueButton"));
    setFixedSize(40, 24);
    setIconSize(QSize(16, 16));
    setAutoRaise(true);
    setIcon(idlePicture());

    m_marker = new QLabel(this);
    m_marker->setObjectName(QStringLiteral("queueMarker"));
    m_marker->setGeometry(17, 4, 8, 8);
    m_marker->setAlignment(Qt::AlignTop);
    m_marker->setPixmap(IconManager::icon(IconManager::DownArrow, IconManager::Size16)
                            .pixmap(QSize(16, 16))
                            .scaled(8, 8, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_marker->hide();

    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("queueProgress"));
    m_bar->setGeometry(2, 14, 38, 8);
    m_bar->setTextVisible(false);
    m_bar->hide();
}

QProgressBar* QueueButton::progressBar() const
{
    return m_bar;
}

QLabel* QueueButton::marker() const
{
    return m_marker;
}

void QueueButton::showProgress(double total, double done)
{
    m_marker->show();
    m_bar->show();
    QPalette palette = m_bar->palette();
    // The colour is set at each showing, so the bar takes the tint name returned at that moment.
    palette.setColor(QPalette::Highlight, QColor(controlTintColorName(0)));
    m_bar->setPalette(palette);
    setProgress(total, done);
    setIcon(QIcon());
}

void QueueButton::hideProgress()
{
    m_marker->hide();
    m_bar->hide();
    setIcon(idlePicture());
}

void QueueButton::setProgress(double total, double done)
{
    m_bar->setMinimum(0);
    // A range of 0 to 0 would turn QProgressBar into a busy indicator, so an unknown or zero total
    // gets the range 0 to 1 at value 0.
    if (total <= 0) {
        m_bar->setMaximum(1);
        m_bar->setValue(0);
        return;
    }
    // The bar counts in int: sums beyond its range are scaled down together.
    const double scale = total > double(INT_MAX) ? double(INT_MAX) / total : 1.0;
    // With total 4294967294 and done 2147483647 the scale is 0.5, giving maximum 2147483647 and
    // value 1073741823. The lower limit of 1 keeps a total below one from producing an empty
    // range.
    const int maximum = std::max(1, int(total * scale));
    m_bar->setMaximum(maximum);
    m_bar->setValue(std::min(maximum, int(std::clamp(done, 0.0, total) * scale)));
}

bool QueueButton::isProgressVisible() const
{
    // isHidden() reflects the explicit show() and hide() calls, so the answer also holds while the
    // window itself is not on screen.
    return !m_bar->isHidden();
}

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
