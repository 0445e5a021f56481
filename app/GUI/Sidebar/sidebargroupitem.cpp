/*
 * A picture and a text in one row, tied together by an identity value. A released mouse button
 * sends that identity out, and onActivate() compares an incoming identity with it to choose the
 * background; the row does not highlight itself on a click.
 */
#include "GUI/Sidebar/sidebargroupitem.h"

#include "GUI/Sidebar/elidedlabel.h"
#include "GUI/Sidebar/sidebarcolors.h"

#include <QHBoxLayout>
#include <QLabel>

namespace TKV {
namespace GUI {

SidebarGroupItem::SidebarGroupItem(const QPixmap& picture, const QString& text, const QVariant& identity,
                                   QWidget* parent)
    : QWidget(parent)
    , m_identity(identity)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(15, 5, 5, 5);
    layout->setSpacing(5);
    m_picture = new QLabel(this);
    m_picture->setPixmap(picture);
    m_text = new ElidedLabel(text, this);
    setSidebarColor(m_text, QPalette::WindowText, SidebarItemTextColor);
    layout->addWidget(m_picture, 0);
    // The stretch gives the text all the width the picture leaves. The label ignores its own
    // preferred width, so a long name is shortened instead of widening the row.
    layout->addWidget(m_text, 1);
    setSidebarBackground(this, SidebarBackgroundColor);
}

void SidebarGroupItem::setItem(const QPixmap& picture, const QString& text, const QVariant& identity)
{
    m_picture->setPixmap(picture);
    m_text->setText(text);
    // The background is not touched here; it follows the new identity at the next onActivate().
    m_identity = identity;
}

const QVariant& SidebarGroupItem::identity() const
{
    return m_identity;
}

ElidedLabel* SidebarGroupItem::textLabel() const
{
    return m_text;
}

void SidebarGroupItem::onActivate(QVariant identity)
{
    setSidebarBackground(this, identity == m_identity ? SidebarSelectionColor : SidebarBackgroundColor);
}

void SidebarGroupItem::mouseReleaseEvent(QMouseEvent* event)
{
    emit clicked(m_identity);
    QWidget::mouseReleaseEvent(event);
}

} // namespace GUI
} // namespace TKV
