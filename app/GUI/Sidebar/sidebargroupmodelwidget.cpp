/*
 * Connects a list view, its model and the rest of the sidebar. A row the user picks is remembered
 * in m_highlighted and announced with activated(); an id announced by SelectionControl takes the
 * way back and highlights the matching row without announcing it again. Comparing with
 * m_highlighted is what keeps these two directions from triggering each other. setup() must run
 * before the view is used, and the other methods tolerate a missing view where they can be reached
 * earlier.
 */
#include "GUI/Sidebar/sidebargroupmodelwidget.h"

#include "GUI/Sidebar/selectioncontrol.h"
#include "GUI/Sidebar/sidebargroupmodeldelegate.h"
#include "GUI/Sidebar/sidebarmenus.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QVBoxLayout>

namespace TKV {
namespace GUI {

// The two columns are fixed for the life of the widget: one is displayed, the other supplies the
// identity of a row.
SidebarGroupModelWidget::SidebarGroupModelWidget(const QString& title, int shownColumn, int identityColumn,
                                                 QWidget* parent)
    : SidebarGroupWidget(title, parent)
    , m_shownColumn(shownColumn)
    , m_identityColumn(identityColumn)
    , m_menu(new QMenu(this))
{
}

SidebarGroupModelWidget::~SidebarGroupModelWidget() = default;

bool SidebarGroupModelWidget::setup(QAbstractItemModel* model, bool withMenu, QStyledItemDelegate* painter)
{
    // Without a model nothing is created or connected, and the caller gets false.
    if (!model)
        return false;
    connect(model, &QAbstractItemModel::rowsInserted, this, &SidebarGroupModelWidget::adjust);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &SidebarGroupModelWidget::adjust);

    m_view = new QListView(this);
    QPalette palette = m_view->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, Qt::transparent);
    m_view->setPalette(palette);
    m_view->setMinimumSize(0, 0);
    m_view->setModel(model);
    m_view->setModelColumn(m_shownColumn);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setMovement(QListView::Free);
    // Has to follow setModel(), which gives the view a new selection model; a connection made
    // earlier would listen to the wrong object.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SidebarGroupModelWidget::onSelectionChanged);
    connect(m_view, &QListView::clicked, this, &SidebarGroupModelWidget::onActivated);

    // The id is wrapped in a QVariant so that it can be matched against model data. Passing this
    // as context ends the connection when the widget is destroyed.
    connect(SelectionControl::instance(), &SelectionControl::changeSelection, this,
            [this](QUuid id) { onGlobalActivated(QVariant::fromValue(id)); }, Qt::DirectConnection);

    m_view->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Only the built-in delegate supplies the eject and activation flags. With a painter from the
    // caller none is created here, so selection changes have no flag to permit a pick and clicks
    // do that work.
    if (!painter) {
        m_delegate = new Delegate(QFontMetrics(font()), this);
        painter = m_delegate;
    }
    m_view->setItemDelegate(painter);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setStyleSheet(QStringLiteral("QListView::item:icon { border: 0px; padding-left: %1px; }").arg(10));

    adjust();
    layout()->addWidget(m_view);

    if (withMenu) {
        // The later sort decides the main order, here column 2. The order by column 1 survives
        // within equal values if the model's sort keeps ties in place.
        model->sort(1, Qt::AscendingOrder);
        model->sort(2, Qt::AscendingOrder);
        m_view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_view, &QListView::customContextMenuRequested, this,
                &SidebarGroupModelWidget::onContextMenuRequested);
        SidebarMenus* menus = SidebarMenus::instance();
        // The actions come from the shared menus, so one trigger reaches each group that was set
        // up with a menu. An action that does not exist is left out.
        if (QAction* editAction = menus->editAccountAction()) {
            m_menu->addAction(editAction);
            connect(editAction, &QAction::triggered, this, &SidebarGroupModelWidget::edit);
        }
        if (QAction* deleteAction = menus->deleteAccountAction()) {
            m_menu->addAction(deleteAction);
            connect(deleteAction, &QAction::triggered, this, &SidebarGroupModelWidget::remove);
        }
    }
    m_view->installEventFilter(this);
    return true;
}

QListView* SidebarGroupModelWidget::view() const
{
    return m_view;
}

QMenu* SidebarGroupModelWidget::contextMenu() const
{
    return m_menu;
}

const QVariant& SidebarGroupModelWidget::highlighted() const
{
    return m_highlighted;
}

int SidebarGroupModelWidget::rowHeight() const
{
    return QFontMetrics(font()).height() + 10;
}

void SidebarGroupModelWidget::adjust()
{
    if (!m_view || m_view->isHidden() || !m_view->model())
        return;
    // Scroll bars are switched off, so the view must be tall enough for all rows: a font height of
    // 16 and three rows give 26 * 3 = 78 pixels, and an empty model gives 0.
    m_view->setFixedHeight(rowHeight() * m_view->model()->rowCount());
}

void SidebarGroupModelWidget::onShow(bool shown)
{
    if (!m_view)
        return;
    // Visibility comes first because adjust() skips a hidden view; the call after it catches up on
    // rows added or removed in the meantime.
    m_view->setVisible(shown);
    adjust();
}

QVariant SidebarGroupModelWidget::identityOf(const QModelIndex& index) const
{
    if (!index.isValid() || !index.model())
        return QVariant();
    // Reads the identity column of the same row, so an index from any column will do. An invalid
    // index gives an empty value.
    return index.model()->index(index.row(), m_identityColumn, index.parent()).data();
}

void SidebarGroupModelWidget::onGlobalActivated(QVariant identity)
{
    if (!m_view || !m_view->model())
        return;
    QAbstractItemModel* model = m_view->model();
    const QModelIndexList found =
        model->match(model->index(0, m_identityColumn), Qt::DisplayRole, identity, 1, Qt::MatchExactly);
    // The id belongs to another group or to none, so this group drops its highlight. The resulting
    // selection change selects nothing and onSelectionChanged() ignores it.
    if (found.isEmpty()) {
        m_highlighted = QVariant();
        m_view->setCurrentIndex(QModelIndex());
        return;
    }
    // Set before the current index changes: onSelectionChanged() then finds the row already
    // highlighted and does not emit activated().
    m_highlighted = identity;
    const QModelIndex row = model->index(found.first().row(), m_shownColumn);
    if (m_view->currentIndex() != row || !m_view->selectionModel()->isSelected(row))
        m_view->setCurrentIndex(row);
}

// Clears the flag as it reads it, so one release ejects once even if both the click and the
// selection handler run.
bool SidebarGroupModelWidget::takeEjectRequest()
{
    if (!m_delegate || !m_delegate->ejectRequested)
        return false;
    m_delegate->ejectRequested = false;
    return true;
}

bool SidebarGroupModelWidget::activationAllowed() const
{
    return m_delegate && m_delegate->activationAllowed;
}

void SidebarGroupModelWidget::ejectRow(const QModelIndex& index)
{
    emit eject(identityOf(index).toUuid());
    m_view->clearSelection();
    // Forgetting the identity lets a later click on the same row count as a new choice.
    m_highlighted = QVariant();
}

void SidebarGroupModelWidget::pick(const QModelIndex& index)
{
    const QVariant identity = identityOf(index);
    // Stored before the signal goes out, so a listener that announces the same id back, or the
    // click that follows a selection change, finds nothing new to do.
    m_highlighted = identity;
    emit activated(identity);
}

void SidebarGroupModelWidget::onActivated(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // Asked before the highlight check, otherwise the eject button of the row already highlighted
    // would do nothing.
    if (takeEjectRequest()) {
        ejectRow(index);
        return;
    }
    if (identityOf(index) == m_highlighted)
        return;
    pick(index);
}

// Covers changes of the selection that come without a click, such as moving with the arrow keys. A
// row already highlighted is left alone, and a press on the eject square stops the pick through
// activationAllowed().
void SidebarGroupModelWidget::onSelectionChanged(const QItemSelection& selected, const QItemSelection&)
{
    if (selected.isEmpty())
        return;
    const QModelIndex index = selected.indexes().value(0);
    if (!index.isValid() || !index.model())
        return;
    if (identityOf(index) == m_highlighted)
        return;
    if (takeEjectRequest())
        ejectRow(index);
    else if (activationAllowed())
        pick(index);
}

void SidebarGroupModelWidget::onContextMenuRequested(QPoint point)
{
    // A request over the empty part of the list opens no menu, since the actions need a row.
    if (!m_view || !m_view->indexAt(point).isValid())
        return;
    m_menu->exec(QCursor::pos());
}

void SidebarGroupModelWidget::keyPressEvent(QKeyEvent* event)
{
    // The modifier keys are not looked at, and the event still goes on to the base class after
    // either signal.
    if (event->key() == Qt::Key_D)
        emit remove();
    else if (event->key() == Qt::Key_E)
        emit edit();
    SidebarGroupWidget::keyPressEvent(event);
}

// Returning true keeps the event from the view; all others go to the base class. The filter is
// installed at the end of setup().
bool SidebarGroupModelWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Gaining the focus must not make a row current.
    if (watched == m_view && event->type() == QEvent::FocusIn)
        return true;
    return SidebarGroupWidget::eventFilter(watched, event);
}

} // namespace GUI
} // namespace TKV
