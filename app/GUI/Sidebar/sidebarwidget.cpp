#include "GUI/Sidebar/sidebarwidget.h"

#include "GUI/Sidebar/sidebarcolors.h"
#include "GUI/Sidebar/sidebargroupwidget.h"
#include "GUI/Widgets/logo.h"

#include <QSpacerItem>
#include <QVBoxLayout>

namespace TKV {
namespace GUI {

SidebarWidget::SidebarWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));
    layout->addWidget(new NRQ::Skovel::GUI::Logo::Logo(this));
    setSidebarBackground(this, SidebarBackgroundColor);
}

void SidebarWidget::addGroup(SidebarGroupWidget* group)
{
    insertGroup(layout() ? layout()->count() - 2 : 0, group);
}

void SidebarWidget::insertGroup(int position, SidebarGroupWidget* group)
{
    auto* box = qobject_cast<QBoxLayout*>(layout());
    if (!group || !box)
        return;
    connect(group, SIGNAL(expanded(bool)), this, SLOT(onExpanded(bool)));
    connect(group, SIGNAL(activated(QVariant)), this, SLOT(onActivated(QVariant)));
    connect(this, SIGNAL(globaActivated(QVariant)), group, SLOT(onGlobalActivated(QVariant)));
    box->insertWidget(position, group);
}

void SidebarWidget::onExpanded(bool)
{
    update();
}

void SidebarWidget::onActivated(QVariant identity)
{
    auto* group = qobject_cast<QWidget*>(sender());
    if (!group || !layout())
        return;
    emit activated(layout()->indexOf(group), identity);
    emit globaActivated(identity);
}

void SidebarWidget::activate(int, QVariant identity)
{
    emit globaActivated(identity);
}

void SidebarWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit resized();
}

} // namespace GUI
} // namespace TKV
