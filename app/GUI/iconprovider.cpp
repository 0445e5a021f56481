/*
 * Makes a 16 x 16 icon for a kind by trying three sources in turn: picture asks the icon theme,
 * then the widget style, and at last has drawn paint a few lines. Both stop kinds and unknown
 * numbers share the default branches of the helpers.
 */
#include "GUI/iconprovider.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

constexpr int Side = 16;

QString themeName(int kind)
{
    switch (kind) {
    case IconProvider::FileServer:
        return QStringLiteral("network-server");
    case IconProvider::AddTemplate:
        return QStringLiteral("list-add");
    case IconProvider::RefreshTemplate:
        return QStringLiteral("view-refresh");
    default:
        return QStringLiteral("process-stop");
    }
}

// AddTemplate would fall to the stop picture here, so picture must not ask for it.
QStyle::StandardPixmap stylePixmap(int kind)
{
    switch (kind) {
    case IconProvider::FileServer:
        return QStyle::SP_DriveNetIcon;
    case IconProvider::RefreshTemplate:
        return QStyle::SP_BrowserReload;
    default:
        return QStyle::SP_BrowserStop;
    }
}

// The last resort, so that no control is left without a picture.
QPixmap drawn(int kind)
{
    QPixmap pixmap(Side, Side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 2));
    switch (kind) {
    case IconProvider::AddTemplate:
        painter.drawLine(8, 3, 8, 13);
        painter.drawLine(3, 8, 13, 8);
        break;
    case IconProvider::RefreshTemplate:
        // QPainter counts angles in sixteenths of a degree, anticlockwise from three o'clock: the
        // arc starts at 30 and spans 300 degrees, leaving a 60-degree gap on the right.
        painter.drawArc(QRect(3, 3, 10, 10), 30 * 16, 300 * 16);
        break;
    case IconProvider::FileServer:
        painter.drawRect(QRect(3, 2, 10, 12));
        painter.drawLine(5, 6, 11, 6);
        break;
    default:
        painter.drawLine(4, 4, 12, 12);
        painter.drawLine(12, 4, 4, 12);
        break;
    }
    return pixmap;
}

QPixmap picture(int kind)
{
    QIcon source = QIcon::fromTheme(themeName(kind));
    // The style has no "add" picture; the drawn plus stands in for it.
    if (source.isNull() && kind != IconProvider::AddTemplate)
        source = QApplication::style()->standardIcon(stylePixmap(kind));
    QPixmap pixmap = source.isNull() ? QPixmap() : source.pixmap(Side, Side);
    // An icon that is not null can still yield no pixmap.
    if (pixmap.isNull())
        pixmap = drawn(kind);
    // A source may deliver less than the size asked for: a 16 x 12 picture is stretched to 16 x
    // 16.
    return pixmap.scaled(Side, Side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

} // namespace

IconProvider::IconProvider(QObject* parent)
    : QObject(parent)
{
}

IconProvider::~IconProvider() = default;

QIcon IconProvider::icon(int kind)
{
    m_icon = QIcon(picture(kind));
    return m_icon;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
