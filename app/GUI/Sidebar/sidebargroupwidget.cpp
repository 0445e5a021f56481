#include "GUI/Sidebar/sidebargroupwidget.h"

#include "GUI/Sidebar/sidebarcolors.h"
#include "GUI/Sidebar/sidebargrouptitle.h"

#include <QVBoxLayout>

namespace TKV {
namespace GUI {

SidebarGroupWidget::SidebarGroupWidget(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new SidebarGroupTitle(title, this);
    layout->addWidget(m_title);
    connect(m_title, &SidebarGroupTitle::show, this, &SidebarGroupWidget::onShow);
    connect(m_title, &SidebarGroupTitle::buttonClicked, this, &SidebarGroupWidget::buttonClicked);
    setSidebarBackground(this, SidebarBackgroundColor);
}

SidebarGroupTitle* SidebarGroupWidget::title() const
{
    return m_title;
}

} // namespace GUI
} // namespace TKV
