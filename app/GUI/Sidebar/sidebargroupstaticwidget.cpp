#include "GUI/Sidebar/sidebargroupstaticwidget.h"

#include "GUI/Sidebar/sidebargroupitem.h"

#include <QBoxLayout>

namespace TKV {
namespace GUI {

SidebarGroupStaticWidget::SidebarGroupStaticWidget(const QString& title, QWidget* parent)
    : SidebarGroupWidget(title, parent)
{
}

void SidebarGroupStaticWidget::insertItem(int index, const QPixmap& picture, const QString& text,
                                          const QVariant& identity)
{
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (!box)
        return;
    index = qBound(0, index, m_items.size());
    auto* item = new SidebarGroupItem(picture, text, identity);
    m_items.insert(index, item);
    box->insertWidget(index + 1, item);
    item->show();
    connect(item, SIGNAL(clicked(QVariant)), this, SIGNAL(activated(QVariant)));
    connect(this, SIGNAL(globalActivated(QVariant)), item, SLOT(onActivate(QVariant)));
}

void SidebarGroupStaticWidget::removeItem(int index)
{
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (!box || index < 0 || index >= m_items.size())
        return;
    SidebarGroupItem* item = m_items.takeAt(index);
    box->removeWidget(item);
    item->hide();
    item->deleteLater();
}

void SidebarGroupStaticWidget::setItem(int index, const QPixmap& picture, const QString& text,
                                       const QVariant& identity)
{
    if (index >= 0 && index < m_items.size())
        m_items.at(index)->setItem(picture, text, identity);
}

const QVector<SidebarGroupItem*>& SidebarGroupStaticWidget::items() const
{
    return m_items;
}

void SidebarGroupStaticWidget::onShow(bool shown)
{
    auto* box = qobject_cast<QBoxLayout*>(layout());
    for (SidebarGroupItem* item : qAsConst(m_items)) {
        if (shown) {
            if (box)
                box->addWidget(item);
            item->show();
        } else {
            if (box)
                box->removeWidget(item);
            item->hide();
        }
    }
    emit expanded(shown);
}

void SidebarGroupStaticWidget::onGlobalActivated(QVariant identity)
{
    emit globalActivated(identity);
}

} // namespace GUI
} // namespace TKV
