#include "GUI/Toolbar/classictoolbar.h"

#include "Core/Operation/controller.h"
#include "Core/Operation/operationmanager.h"
#include "GUI/iconmanager.h"

#include <QAction>
#include <QMainWindow>
#include <QToolBar>

#include <algorithm>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Classic {

using TKV::GUI::IconManager;

ToolBar::ToolBar(QObject* parent)
    : ToolBarBase(parent)
{
}

ToolBar::~ToolBar()
{
    // Built without a window, the widget has no other owner.
    if (m_toolBar && !m_toolBar->parent())
        delete m_toolBar;
}

QAction* ToolBar::addItem(int iconType, const QString& text, bool enabled)
{
    QAction* action = m_toolBar->addAction(IconManager::toolBarIcon(IconManager::Type(iconType)), text);
    action->setEnabled(enabled);
    return action;
}

void ToolBar::build(QMainWindow* window)
{
    m_toolBar = new QToolBar(QObject::tr("Main ToolBar"));
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    connect(m_toolBar, &QObject::destroyed, this, &ToolBar::forgetItems);
    if (window)
        window->addToolBar(m_toolBar);
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(24, 24));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QFont font = m_toolBar->font();
    if (font.pointSize() > 1)
        font.setPointSize(font.pointSize() - 1);
    font.setWeight(QFont::Normal);
    m_toolBar->setFont(font);

    m_back = addItem(IconManager::Back, QObject::tr("Back"), false);
    m_forward = addItem(IconManager::Forward, QObject::tr("Forward"), false);
    m_spacer = new QWidget(m_toolBar);
    m_spacer->setObjectName(QStringLiteral("sidebarSpacer"));
    m_spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_toolBar->addWidget(m_spacer);
    // Nothing in the application enables the view modes.
    m_icon = addItem(IconManager::IconView, QObject::tr("Icon"), false);
    m_list = addItem(IconManager::ListView, QObject::tr("List"), false);
    m_column = addItem(IconManager::ColumnView, QObject::tr("Column"), false);
    m_toolBar->addSeparator();
    m_copy = addItem(IconManager::Copy, QObject::tr("Copy"), false);
    m_move = addItem(IconManager::Transfer, QObject::tr("Move"), false);
    m_toolBar->addSeparator();
    m_newFolder = addItem(IconManager::NewFolder, QObject::tr("New Folder"), false);
    m_delete = addItem(IconManager::Delete, QObject::tr("Delete"), false);
    m_toolBar->addSeparator();
    m_settings = addItem(IconManager::Properties, QObject::tr("Settings"), true);
    m_feedBack = addItem(IconManager::Smile, QObject::tr("FeedBack"), true);

    connect(m_back, &QAction::triggered, this, &ToolBar::backClicked);
    connect(m_forward, &QAction::triggered, this, &ToolBar::forwardClicked);
    connect(m_icon, &QAction::triggered, this, [this] { emit viewModeChanged(Icon); });
    connect(m_list, &QAction::triggered, this, [this] { emit viewModeChanged(List); });
    connect(m_column, &QAction::triggered, this, [this] { emit viewModeChanged(Column); });
    connect(m_copy, &QAction::triggered, this, &ToolBar::copyClicked);
    connect(m_move, &QAction::triggered, this, &ToolBar::moveClicked);
    connect(m_newFolder, &QAction::triggered, this, &ToolBar::newFolderClicked);
    connect(m_delete, &QAction::triggered, this, &ToolBar::deleteClicked);
    connect(m_settings, &QAction::triggered, this, &ToolBar::propertiesClicked);
    connect(m_feedBack, &QAction::triggered, this, &ToolBar::feedBackClicked);

    using Core::Operation::Controller;
    Controller* controller = Controller::instance();
    connect(controller, SIGNAL(isCopyReady(bool)), this, SLOT(copyEnabled(bool)), Qt::QueuedConnection);
    connect(controller, SIGNAL(isDeleteReady(bool)), this, SLOT(deleteEnabled(bool)), Qt::QueuedConnection);
    connect(controller, SIGNAL(isNewFolderReady(bool)), this, SLOT(newFolderEnabled(bool)), Qt::QueuedConnection);
    connect(controller, SIGNAL(isNavigation(bool,int)), this, SLOT(isNavigation(bool, int)), Qt::QueuedConnection);
    connect(Core::Operation::OperationManager::instance(), SIGNAL(generateUrls()), this, SLOT(generateUrls()),
            Qt::QueuedConnection);
    connect(this, SIGNAL(isMoveEnabled()), this, SLOT(moveEnabled()), Qt::QueuedConnection);
}

void ToolBar::forgetItems()
{
    m_spacer = nullptr;
    for (QAction** item : {&m_back, &m_forward, &m_icon, &m_list, &m_column, &m_copy, &m_move, &m_newFolder,
                           &m_delete, &m_settings, &m_feedBack})
        *item = nullptr;
}

bool ToolBar::isCopyItemEnabled() const
{
    return m_copy && m_copy->isEnabled();
}

bool ToolBar::isMoveItemEnabled() const
{
    return m_move && m_move->isEnabled();
}

bool ToolBar::isNewFolderItemEnabled() const
{
    return m_newFolder && m_newFolder->isEnabled();
}

bool ToolBar::isDeleteItemEnabled() const
{
    return m_delete && m_delete->isEnabled();
}

void ToolBar::onResizeSidebar(int width)
{
    if (!m_spacer)
        return;
    const int spacerWidth = std::max(0, width - m_spacer->frameGeometry().x());
    m_spacer->setMinimumWidth(spacerWidth);
    m_spacer->setMaximumWidth(spacerWidth);
}

void ToolBar::copyEnabled(bool enabled)
{
    if (m_copy)
        m_copy->setEnabled(enabled);
    emit isMoveEnabled();
}

void ToolBar::deleteEnabled(bool enabled)
{
    if (m_delete)
        m_delete->setEnabled(enabled);
}

void ToolBar::moveEnabled()
{
    if (m_move)
        m_move->setEnabled(isCopyItemEnabled() && isDeleteItemEnabled());
}

void ToolBar::newFolderEnabled(bool enabled)
{
    if (m_newFolder)
        m_newFolder->setEnabled(enabled);
}

void ToolBar::generateUrls()
{
    emit createUrls();
}

void ToolBar::isNavigation(bool enabled, int which)
{
    QAction* item = which == 0 ? m_back : which == 1 ? m_forward : nullptr;
    if (item)
        item->setEnabled(enabled);
}

} // namespace Classic
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
