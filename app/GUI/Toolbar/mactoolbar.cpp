#include "GUI/Toolbar/mactoolbar.h"

#include "Core/Operation/Panes/panecontrol.h"
#include "Core/Operation/controller.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Search/searchcontrol.h"
#include "Core/eventmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Toolbar/queuebutton.h"
#include "GUI/Toolbar/searchfield.h"
#include "GUI/Toolbar/segmentbutton.h"
#include "GUI/Toolbar/toolbarimage.h"
#include "GUI/iconmanager.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QProgressBar>
#include <QTimerEvent>
#include <QToolBar>
#include <QWidget>

#include <algorithm>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

using Core::Operation::Controller;
using Core::Operation::QueueOperationManager;
using Menu::OperationMenu;
using TKV::GUI::IconManager;

ToolBar::ToolBar(QObject* parent)
    : ToolBarBase(parent)
{
    connect(Controller::instance(), SIGNAL(sendSearchData(QString)), this, SLOT(onSearchTabChanged(QString)));
}

ToolBar::~ToolBar()
{
    // Built without a window, the widget has no other owner.
    if (m_toolBar && !m_toolBar->parent())
        delete m_toolBar;
}

QAction* ToolBar::addButtonItem(const QString& label, int imageType, const QString& toolTip, bool enabled)
{
    QAction* action = m_toolBar->addAction(toolbarImage(IconManager::Type(imageType)), label);
    action->setToolTip(toolTip);
    action->setEnabled(enabled);
    if (QWidget* button = m_toolBar->widgetForAction(action))
        button->setFixedSize(40, 24);
    return action;
}

void ToolBar::build(QMainWindow* window)
{
    m_toolBar = new QToolBar(QObject::tr("Main ToolBar"));
    m_toolBar->setObjectName(QStringLiteral("mainToolBar"));
    connect(m_toolBar, &QObject::destroyed, this, &ToolBar::forgetItems);
    m_toolBar->setMovable(false);
    m_toolBar->setIconSize(QSize(19, 19));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);

    m_navigation = new SegmentButton(m_toolBar);
    m_navigation->setObjectName(QStringLiteral("navigation"));
    m_navigation->setAccessibleName(QObject::tr("Back/Forward"));
    m_toolBar->addWidget(m_navigation);
    m_spacer = new QWidget(m_toolBar);
    m_spacer->setObjectName(QStringLiteral("sidebarSpacer"));
    m_spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_toolBar->addWidget(m_spacer);

    m_copy = addButtonItem(QObject::tr("Copy"), IconManager::Copy, QStringLiteral("Copy F5"), false);
    m_move = addButtonItem(QObject::tr("Move"), IconManager::Transfer, QStringLiteral("Move F6"), false);
    m_newFolder =
        addButtonItem(QObject::tr("New Folder"), IconManager::NewFolder, QStringLiteral("New folder F7"), false);
    m_delete = addButtonItem(QObject::tr("Delete"), IconManager::Delete, QStringLiteral("Delete F8"), false);
    // The shortcut in the desktop's own notation (the command key on macOS).
    const QString preferencesKey = QKeySequence(Qt::CTRL | Qt::Key_Comma).toString(QKeySequence::NativeText);
    m_preferences = addButtonItem(QObject::tr("Preferences"), IconManager::Properties,
                                  QStringLiteral("Preferences ") + preferencesKey, true);

    m_flexibleSpace = new QWidget(m_toolBar);
    m_flexibleSpace->setObjectName(QStringLiteral("flexibleSpace"));
    m_flexibleSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(m_flexibleSpace);

    m_searchField = new SearchField(m_toolBar);
    m_searchField->setAccessibleName(QObject::tr("Search"));
    m_searchField->setFixedSize(m_searchField->sizeHint());
    m_toolBar->addWidget(m_searchField);

    m_queueButton = new QueueButton(m_toolBar);
    m_queueButton->setToolTip(QStringLiteral("Queue operations"));
    m_queueButton->setAccessibleName(QObject::tr("Queue operations"));
    m_queueButton->setEnabled(false);
    m_progressBar = m_queueButton->progressBar();
    m_marker = m_queueButton->marker();
    m_toolBar->addWidget(m_queueButton);

    if (window)
        window->addToolBar(m_toolBar);

    connect(m_navigation, &SegmentButton::clicked, this, &ToolBar::onNavigationSegmentClicked);
    connect(m_copy, &QAction::triggered, this, &ToolBar::copyClicked);
    connect(m_move, &QAction::triggered, this, &ToolBar::moveClicked);
    connect(m_newFolder, &QAction::triggered, this, &ToolBar::newFolderClicked);
    connect(m_delete, &QAction::triggered, this, &ToolBar::deleteClicked);
    connect(m_preferences, &QAction::triggered, this, &ToolBar::propertiesClicked);
    connect(m_queueButton, &QToolButton::clicked, this, &ToolBar::operationsView);

    connect(m_searchField, &SearchField::textChangedByUser, this, &ToolBar::onSearchTextChanged);
    connect(m_searchField, &SearchField::editingBegan, this, &ToolBar::onSearchEditingBegan);
    connect(m_searchField, &SearchField::editingEnded, this, &ToolBar::onSearchEditingEnded);
    connect(m_searchField, &SearchField::searchClicked, this, &ToolBar::onSearchClicked);
    connect(m_searchField, &SearchField::clearClicked, this, &ToolBar::onSearchCleared);

    Controller* controller = Controller::instance();
    connect(controller, SIGNAL(currentPanelChanged(int)), this, SLOT(onCurrentPanelChanged(int)));
    connect(controller, SIGNAL(isCopyReady(bool)), this, SLOT(copyEnabled(bool)), Qt::QueuedConnection);
    connect(controller, SIGNAL(isDeleteReady(bool)), this, SLOT(deleteEnabled(bool)), Qt::QueuedConnection);
    connect(controller, SIGNAL(isNewFolderReady(bool)), this, SLOT(newFolderEnabled(bool)), Qt::QueuedConnection);
    connect(controller, SIGNAL(isSearchEnabled(bool)), this, SLOT(onSearchEnabled(bool)), Qt::QueuedConnection);
    connect(OperationMenu::instance(), SIGNAL(createUrls()), this, SLOT(generateUrls()), Qt::QueuedConnection);
    connect(controller, SIGNAL(isNavigation(bool,int)), this, SLOT(isNavigation(bool, int)), Qt::QueuedConnection);
    connect(this, SIGNAL(isMoveEnabled()), this, SLOT(moveEnabled()), Qt::QueuedConnection);
    connect(QueueOperationManager::instance(), SIGNAL(updateModel()), this, SLOT(setProgressVisible()),
            Qt::QueuedConnection);
    Core::Search::SearchControl* search = Core::Search::SearchControl::instance();
    connect(this, SIGNAL(searchStarted(QString)), search, SIGNAL(searchStarted(QString)));
    connect(this, SIGNAL(searchStopped()), search, SIGNAL(searchStopped()));
    connect(search, SIGNAL(searchModelMoved()), this, SLOT(onSearchModelMoved()), Qt::QueuedConnection);
    // The journal is read again only when it has changed, not for every event the toolbar gets.
    connect(&Core::EventManager::instance(), &Core::EventManager::addEvent, this, &ToolBar::onJournalChanged,
            Qt::QueuedConnection);

    m_navigation->setEnabled(false, 0);
    m_navigation->setEnabled(false, 1);
    rereadInterruptedUploads();
    applyInterruptedUploads();
}

void ToolBar::forgetItems()
{
    for (QAction** item : {&m_copy, &m_move, &m_newFolder, &m_delete, &m_preferences})
        *item = nullptr;
    m_navigation = nullptr;
    m_spacer = nullptr;
    m_flexibleSpace = nullptr;
    m_progressBar = nullptr;
    m_marker = nullptr;
    m_queueButton = nullptr;
    m_searchField = nullptr;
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

void ToolBar::setFocusPanel(FocusPanel focus)
{
    m_focusPanel = std::move(focus);
}

int ToolBar::progressTimerId() const
{
    return m_progressTimer;
}

void ToolBar::onResizeSidebar(int width)
{
    if (!m_spacer)
        return;
    // The spacer sits directly in the toolbar: its place there is its own frame.
    const int sx = m_spacer->frameGeometry().x();
    const int vx = 0;
    const int spacerWidth = std::max(0, width - sx - 2 * vx);
    m_spacer->setMinimumWidth(spacerWidth);
    m_spacer->setMaximumWidth(spacerWidth);
}

void ToolBar::copyEnabled(bool enabled)
{
    OperationMenu::instance()->setActionEnabled(OperationMenu::Copy, enabled);
    if (m_copy)
        m_copy->setEnabled(enabled);
    emit isMoveEnabled();
}

void ToolBar::deleteEnabled(bool enabled)
{
    OperationMenu::instance()->setActionEnabled(OperationMenu::Delete, enabled);
    if (m_delete)
        m_delete->setEnabled(enabled);
}

void ToolBar::moveEnabled()
{
    const bool enabled = isCopyItemEnabled() && isDeleteItemEnabled();
    OperationMenu::instance()->setActionEnabled(OperationMenu::Move, enabled);
    if (m_move)
        m_move->setEnabled(enabled);
}

void ToolBar::newFolderEnabled(bool enabled)
{
    OperationMenu::instance()->setActionEnabled(OperationMenu::NewFolder, enabled);
    if (m_newFolder)
        m_newFolder->setEnabled(enabled);
}

void ToolBar::generateUrls()
{
    emit createUrls();
}

void ToolBar::isNavigation(bool enabled, int which)
{
    if (m_navigation)
        m_navigation->setEnabled(enabled, which);
}

void ToolBar::onNavigationSegmentClicked()
{
    if (!m_navigation)
        return;
    switch (m_navigation->selectedSegment()) {
    case 0:
        emit backClicked();
        break;
    case 1:
        emit forwardClicked();
        break;
    default:
        break;
    }
}

void ToolBar::onCurrentPanelChanged(int pane)
{
    m_activePane = pane;
    if (m_move && pane == 0)
        m_move->setIcon(toolbarImage(IconManager::Transfer));
    else if (m_move && pane == 1)
        m_move->setIcon(toolbarImage(IconManager::TransferLeft));
    if (m_searchField)
        m_searchField->setText(m_searchTexts.value(m_activePane));
}

void ToolBar::setProgressVisible()
{
    if (!m_progressBar || !m_queueButton)
        return;
    rereadInterruptedUploads();
    QueueOperationManager* queue = QueueOperationManager::instance();
    if (queue->hasActiveItems()) {
        m_queueButton->setEnabled(true);
        // One timer at a time: every queue change would otherwise add a ticking timer.
        if (m_progressTimer == 0)
            m_progressTimer = startTimer(1000, Qt::CoarseTimer);
        const QPair<double, double> sums = queue->progress();
        m_queueButton->showProgress(sums.first, sums.second);
    } else {
        m_queueButton->hideProgress();
        m_queueButton->setEnabled(false);
        applyInterruptedUploads();
    }
}

void ToolBar::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_progressTimer && m_queueButton) {
        if (!m_queueButton->isProgressVisible()) {
            m_queueButton->setEnabled(false);
            killTimer(m_progressTimer);
            m_progressTimer = 0;
            applyInterruptedUploads();
        } else {
            refreshProgress();
        }
    }
    QObject::timerEvent(event);
}

void ToolBar::refreshProgress()
{
    const QPair<double, double> sums = QueueOperationManager::instance()->progress();
    m_queueButton->setProgress(sums.first, sums.second);
}

void ToolBar::onJournalChanged()
{
    // A burst of records arrives as a burst of calls: the journal is read once after them.
    if (m_journalRereadPending)
        return;
    m_journalRereadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_journalRereadPending = false;
            rereadInterruptedUploads();
            applyInterruptedUploads();
        },
        Qt::QueuedConnection);
}

void ToolBar::rereadInterruptedUploads()
{
    m_hasInterruptedUploads = !Core::EventManager::instance().interruptedUploads().isEmpty();
}

void ToolBar::applyInterruptedUploads()
{
    if (m_queueButton && !m_queueButton->isProgressVisible())
        m_queueButton->setEnabled(m_hasInterruptedUploads);
}

void ToolBar::onSearchTextChanged(const QString& text)
{
    m_editing = true;
    m_searchTexts[m_activePane] = text;
    emit searchStopped();
}

void ToolBar::onSearchEditingBegan()
{
    emit Core::Search::SearchControl::instance()->searchDataEditing();
    m_editing = true;
}

void ToolBar::onSearchEditingEnded(bool byReturn)
{
    m_editing = false;
    m_searchTexts[m_activePane] = m_searchField->text();
    if (byReturn)
        startSearch();
}

void ToolBar::onSearchClicked()
{
    startSearch();
}

void ToolBar::onSearchCleared()
{
    m_searchTexts[m_activePane] = QString();
    emit searchStopped();
}

void ToolBar::startSearch()
{
    const QString text = m_searchTexts.value(m_activePane);
    if (text.isEmpty())
        return;
    focusPanel(m_activePane);
    emit searchStarted(text);
}

void ToolBar::focusPanel(int pane)
{
    if (m_focusPanel) {
        m_focusPanel(pane);
        return;
    }
    Core::Operation::PaneControl* control = Core::Operation::PaneControl::instance();
    if (!control)
        return;
    const QVector<QPointer<QObject>> panes = control->panes();
    if (pane < 0 || pane >= panes.size())
        return;
    auto* widget = qobject_cast<QWidget*>(panes.at(pane).data());
    if (!widget)
        return;
    // Only the current tab's view is shown.
    const QList<QAbstractItemView*> views = widget->findChildren<QAbstractItemView*>();
    auto current = std::find_if(views.begin(), views.end(), [](QAbstractItemView* view) { return view->isVisible(); });
    QWidget* target = current == views.end() ? widget : *current;
    if (!target->hasFocus())
        target->setFocus(Qt::OtherFocusReason);
}

void ToolBar::onSearchTabChanged(QString text)
{
    if (m_editing || !m_searchField)
        return;
    m_searchTexts[m_activePane] = text;
    m_searchField->setText(text);
}

void ToolBar::onSearchModelMoved()
{
    if (!m_searchField)
        return;
    const QString text = m_searchTexts.value(m_activePane);
    m_searchField->setText(text);
    const int other = m_activePane > 0 ? m_activePane - 1 : 1 - m_activePane;
    m_searchTexts[other] = text;
}

void ToolBar::onSearchEnabled(bool isEnabled)
{
    if (m_searchField)
        m_searchField->setEnabled(isEnabled);
}

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
