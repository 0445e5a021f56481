/*
 * Lays out a pane's tabs, moves a single close button to the tab under the pointer, and turns a
 * pull on a tab into a drag that another bar can take in. Pointer events store the tab they find
 * in m_requestIndex, which the size hint reads here and the owning TabWidget reads for its close
 * command. A layout change runs from resizeEvent through setTabTextWidth to layoutTabs, so the
 * widths are settled before names are shortened to fit them. On a drop the receiving bar first
 * announces the new tab by signal, then has the source's TabWidget close the old one.
 */
#include "GUI/Panes/tabbar.h"

#include "Core/Operation/Panes/panemodels.h"
#include "Core/Search/searchcontrol.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelcontentwidget.h"
#include "GUI/Panes/tabwidget.h"
#include "GUI/iconprovider.h"
#include "Models/Sorting/sortfilterproxymodel.h"
#include "Models/cloudcontentmodel.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"

#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QTableView>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

constexpr int ButtonSide = 18;

// createDragData writes these dynamic properties and dropTab reads them back, so both must use the
// same names. They sit on the object, not in a MIME format.
const char StorageTypeProperty[] = "StorageType";
const char IsSearchProperty[] = "IsSearch";
const char IdProperty[] = "ID";
const char PathProperty[] = "PATH";

} // namespace

// ------------------------------------------------------------------------ CloseButton

TabBar::CloseButton::CloseButton(QWidget* parent)
    : QToolButton(parent)
{
}

void TabBar::CloseButton::enterEvent(QEvent* event)
{
    setStyleSheet(QObject::tr("QToolButton {background-color: lightGray; border: none;}"));
    QToolButton::enterEvent(event);
}

void TabBar::CloseButton::leaveEvent(QEvent* event)
{
    setStyleSheet(QObject::tr("QToolButton {background-color: transparent; border: none;}"));
    QToolButton::leaveEvent(event);
}

// ----------------------------------------------------------------------------- TabBar

TabBar::TabBar(QWidget* parent)
    : QTabBar(parent)
{
    // Without tracking, moves arrive only while a mouse button is held, and the close button could
    // not follow the pointer.
    setMouseTracking(true);
    setElideMode(Qt::ElideMiddle);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_closeButton = new CloseButton(this);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setStyleSheet(QObject::tr("QToolButton {background-color: transparent; border: none; }"));
    m_closeButton->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding, QSizePolicy::PushButton));
    IconProvider icons(nullptr);
    m_closeButton->setIcon(
        QIcon(icons.icon(IconProvider::StopProgressTemplate).pixmap(8, 8, QIcon::Disabled, QIcon::Off)));
    m_closeButton->setToolTip(QObject::tr("Close Tab"));
    m_closeButton->resize(ButtonSide, ButtonSide);
    m_closeButton->hide();

    Menu::TabMenu* menu = Menu::TabMenu::instance();
    connect(menu, &Menu::TabMenu::showPreviousTab, this, &TabBar::showPreviousTab);
    connect(menu, &Menu::TabMenu::showNextTab, this, &TabBar::showNextTab);
    if (auto* tabs = qobject_cast<TabWidget*>(parent)) {
        // Both click connections are queued, so the button's own mouse handling ends before a tab
        // goes. They are delivered in this order: the tab closes, then buttonStateChanged looks at
        // the tabs left.
        connect(m_closeButton, &QToolButton::clicked, tabs, &TabWidget::onButtonClicked, Qt::QueuedConnection);
    }
    connect(m_closeButton, &QToolButton::clicked, this, &TabBar::buttonStateChanged, Qt::QueuedConnection);
    // Must stay ahead of the connection to showMenu: slots run in connection order, and the index
    // has to be stored before the menu opens.
    connect(this, &QWidget::customContextMenuRequested, this, &TabBar::setRequestIndex);
    connect(menu, &QMenu::aboutToShow, this, &TabBar::setMenuConfig);
    connect(menu, &Menu::TabMenu::updateState, this, &TabBar::setMenuConfig);
    connect(this, &QWidget::customContextMenuRequested, menu, &Menu::TabMenu::showMenu);
    connect(this, &QTabBar::currentChanged, this, &TabBar::setTabTextWidth, Qt::QueuedConnection);
}

TabBar::~TabBar() = default;

TabBar::CloseButton* TabBar::closeButton() const
{
    return m_closeButton;
}

int TabBar::requestIndex() const
{
    return m_requestIndex;
}

Models::SearchModel* TabBar::draggedSearchModel() const
{
    return m_draggedSearchModel;
}

bool TabBar::hasPaneFocus()
{
    auto* tabs = qobject_cast<TabWidget*>(parentWidget());
    return tabs ? tabs->hasPaneFocus() : hasFocus();
}

int TabBar::tabUnderPointer() const
{
    return tabAt(mapFromGlobal(QCursor::pos()));
}

// m_requestIndex keeps its value when the pointer leaves the bar, so tabSizeHint asks this before
// using it.
bool TabBar::pointerInside() const
{
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void TabBar::relayout()
{
    // The hovered tab may have become the wide one.
    QResizeEvent event(size(), size());
    resizeEvent(&event);
}

// Names the base class on purpose: the override calls setTabTextWidth, which would call this again
// without end.
void TabBar::layoutTabs()
{
    // The widths depend on the current and the hovered tab, which Qt does not watch.
    QResizeEvent event(size(), size());
    QTabBar::resizeEvent(&event);
}

void TabBar::setTabTextWidth()
{
    layoutTabs();
    const QFontMetrics metrics(font());
    for (int i = 0; i < count(); ++i) {
        // Shortens the full name kept in the tab data, not the shown text, so a tab that widens
        // gets its letters back. A 120 pixel wide tab in a 26 pixel high bar leaves 120 - 52 = 68
        // pixels for the name.
        const QString elided =
            metrics.elidedText(tabData(i).toString(), Qt::ElideMiddle, tabRect(i).width() - 2 * height());
        // Only a change: setting a text lays the bar out again.
        if (tabText(i) != elided) {
            setTabText(i, elided);
        }
    }
}

void TabBar::setRequestIndex(QPoint point)
{
    Q_UNUSED(point)
    m_requestIndex = tabUnderPointer();
}

// The menu is one shared instance that each bar listens to, so a bar without the pane focus leaves
// the actions alone.
void TabBar::setMenuConfig()
{
    m_requestIndex = tabUnderPointer();
    if (!hasPaneFocus()) {
        return;
    }
    const bool several = count() >= 2;
    Menu::TabMenu* menu = Menu::TabMenu::instance();
    menu->setActionEnabled(Menu::TabMenu::ShowPreviousTab, several);
    menu->setActionEnabled(Menu::TabMenu::ShowNextTab, several);
    menu->setActionEnabled(Menu::TabMenu::CloseTab, several);
    menu->setActionEnabled(Menu::TabMenu::CloseOtherTabs, several);
}

// The index may be -1, as enterEvent passes on whatever it finds. The rectangle is then empty,
// narrower than the bar's height, and the button is hidden.
void TabBar::showButton(int index)
{
    const QRect tab = tabRect(index);
    const int offset = static_cast<int>((tab.height() - ButtonSide) * 0.5);
    m_closeButton->setGeometry(QRect(tab.topLeft() + QPoint(offset, offset), QSize(ButtonSide, ButtonSide)));
    if (tab.width() >= height()) {
        m_closeButton->show();
    } else {
        hideButton();
    }
    // Set before the layout, because tabSizeHint may give the extra width to this tab.
    m_requestIndex = tabUnderPointer();
    relayout();
}

void TabBar::hideButton()
{
    m_closeButton->hide();
    relayout();
}

void TabBar::buttonStateChanged()
{
    hideButton();
    if (count() < 2) {
        return;
    }
    // Over the first tab the button waits for the pointer to move.
    const int index = tabUnderPointer();
    if (index > 0) {
        showButton(index);
    }
}

// Wraps round: with three tabs, index 0 leads to 2, and in showNextTab index 2 leads to 0.
void TabBar::showPreviousTab()
{
    if (!hasPaneFocus() || count() == 0) {
        return;
    }
    const int current = currentIndex();
    setCurrentIndex(current <= 0 ? count() - 1 : current - 1);
}

void TabBar::showNextTab()
{
    if (!hasPaneFocus() || count() == 0) {
        return;
    }
    const int current = currentIndex();
    setCurrentIndex(current >= count() - 1 ? 0 : current + 1);
}

void TabBar::mouseMoveEvent(QMouseEvent* event)
{
    if (count() >= 2) {
        const int index = tabAt(event->pos());
        if (index < 0) {
            QTabBar::mouseMoveEvent(event);
            return;
        }
        showButton(index);
    } else {
        hideButton();
    }
    if (!rect().contains(event->pos())) {
        hideButton();
    }
    // Only the left button held alone starts a drag. The call returns when the drag is over; false
    // means the tab may not be dragged, and the base class then never sees the move.
    if (event->buttons() == Qt::LeftButton && !startDrag()) {
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

// Describes the page on show, reached through the proxy model of its view. Without a source model
// the result is an object with no properties, not null, and only null stops startDrag.
QMimeData* TabBar::createDragData()
{
    // Only the tab's kind, id and path travel; account settings never leave the pane.
    auto* data = new QMimeData;
    auto* tabs = qobject_cast<TabWidget*>(parentWidget());
    auto* page = tabs ? qobject_cast<PanelContentWidget*>(tabs->currentWidget()) : nullptr;
    auto* proxy = page ? qobject_cast<Models::Sorting::SortFilterProxyModel*>(page->view()->model()) : nullptr;
    QAbstractItemModel* source = proxy ? proxy->sourceModel() : nullptr;
    if (!source) {
        return data;
    }
    const int kind = source->property(Core::Operation::ModelTypeProperty).toInt();
    data->setProperty(StorageTypeProperty, kind);
    data->setProperty(IsSearchProperty, false);
    if (kind == Core::Operation::SearchResultsModel) {
        if (count() < 2) {
            delete data;
            return nullptr;
        }
        if (auto* search = qobject_cast<Models::SearchModel*>(source)) {
            data->setProperty(IdProperty, search->storageId());
            data->setProperty(PathProperty, search->rootDir());
            data->setProperty(IsSearchProperty, true);
            data->setProperty(StorageTypeProperty, search->storageType());
            // The model itself is not in the data: the receiving bar fetches it from here through
            // draggedSearchModel().
            m_draggedSearchModel = search;
        }
    } else if (kind == Core::Operation::CloudAccountModel) {
        if (auto* cloud = qobject_cast<Models::CloudContentModel*>(source)) {
            data->setProperty(IdProperty, cloud->accountId());
            data->setProperty(PathProperty, cloud->path());
        }
    } else if (kind == Core::Operation::LocalVolumeModel) {
        if (auto* local = qobject_cast<Models::MainFileSystemModel*>(source)) {
            data->setProperty(IdProperty, local->mountPointId());
            data->setProperty(PathProperty, local->currentPath());
        }
    }
    return data;
}

bool TabBar::startDrag()
{
    // Comes first, so the close button is not in the picture rendered below.
    hideButton();
    QMimeData* data = createDragData();
    if (!data) {
        return false;
    }
    const QRect tab = tabRect(currentIndex());
    QPixmap image(tab.size().isEmpty() ? QSize(1, 1) : tab.size());
    render(&image, QPoint(), QRegion(tab), QWidget::DrawWindowBackground | QWidget::DrawChildren);

    auto* drag = new QDrag(this);
    drag->setPixmap(image);
    drag->setMimeData(data);
    drag->setDragCursor(QCursor(Qt::ClosedHandCursor).pixmap(), Qt::MoveAction);
    drag->setHotSpot(QPoint(0, 0));
    // Blocks until the drop or cancel. By then another bar's dropTab may have closed the dragged
    // tab, so neither it nor its index may be used afterwards.
    drag->exec(Qt::MoveAction);
    return true;
}

void TabBar::enterEvent(QEvent* event)
{
    if (count() >= 2) {
        showButton(tabUnderPointer());
    }
    QTabBar::enterEvent(event);
}

void TabBar::leaveEvent(QEvent* event)
{
    hideButton();
    QTabBar::leaveEvent(event);
}

void TabBar::resizeEvent(QResizeEvent* event)
{
    QTabBar::resizeEvent(event);
    if (width() != 0) {
        setTabTextWidth();
    }
}

void TabBar::dragEnterEvent(QDragEnterEvent* event)
{
    // Only tabs of this application's bars; files dragged from elsewhere are no tabs.
    event->setAccepted(qobject_cast<TabBar*>(event->source()) != nullptr);
}

void TabBar::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void TabBar::dropEvent(QDropEvent* event)
{
    if (!qobject_cast<TabBar*>(event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    dropTab(event->mimeData(), event->source(), tabAt(event->pos()));
}

// No index travels with a tab, because the dragged one is the current tab of its bar. Within one
// bar it just moves, and a drop off the tabs changes nothing.
void TabBar::dropTab(const QMimeData* data, QObject* source, int index)
{
    if (!data) {
        return;
    }
    if (source == this) {
        if (index >= 0) {
            moveTab(currentIndex(), index);
        }
        return;
    }
    // Goes out before setSearchModel, which carries no index and refers to this tab.
    emit insertNewTab(index, data->property(StorageTypeProperty).toInt(), data->property(IdProperty).toUuid(),
                      data->property(PathProperty).toString());
    auto* sourceBar = qobject_cast<TabBar*>(source);
    if (data->property(IsSearchProperty).toBool()) {
        m_draggedSearchModel = sourceBar ? sourceBar->draggedSearchModel() : nullptr;
        if (m_draggedSearchModel) {
            emit setSearchModel(m_draggedSearchModel);
            emit Core::Search::SearchControl::instance()->searchModelMoved();
        }
    }
    // The only tab of a pane is copied, any other moves.
    if (sourceBar && sourceBar->count() >= 2) {
        // Closing comes last, so the source page still exists while the signals above go out.
        if (auto* tabs = qobject_cast<TabWidget*>(sourceBar->parentWidget())) {
            tabs->onCloseTab(tabs->currentIndex());
        }
    }
}

QSize TabBar::tabSizeHint(int index) const
{
    // The height is taken off the width to leave room for the square "New Tab" button in the
    // corner.
    const int h = height();
    const int full = parentWidget() ? parentWidget()->width() : width();
    const int n = count();
    const int available = full - h;
    if (n < 2 || available <= 0) {
        return QSize(qMax(available, 0), h);
    }
    // Up to three tabs share evenly: 100 / 3 = 33 is above 30, 100 / 4 = 25 is not. The current
    // tab takes the rounding loss: of 400 pixels, three tabs get 133 each and it gets one more.
    const int even = available / n;
    if ((even * 100) / available > 30) {
        int width = even;
        if (index == currentIndex()) {
            width += full - n * even - h;
        }
        return QSize(width, h);
    }
    // Many tabs: one takes about 30 % and the others share the rest.
    const int narrow = (available - static_cast<int>(0.3 * available)) / (n - 1);
    // With 400 pixels and five tabs, narrow is (400 - 120) / 4 = 70 and the wide tab gets 400 - 4
    // * 70 = 120, so the sum is exact. The hovered tab goes before the current one while the
    // pointer is on the bar.
    const int wide = (m_requestIndex >= 0 && pointerInside()) ? m_requestIndex : currentIndex();
    return QSize(index == wide ? available - (n - 1) * narrow : narrow, h);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
