#include "GUI/Widgets/focuschain.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <algorithm>
#include <tuple>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Widgets {

namespace {

void collectLayout(QLayout* layout, QList<QWidget*>& order);

// A widget that forwards its focus (a tab widget to its bar) is reached through the
// widget it forwards to, so only widgets without a proxy are chained.
bool takesTabFocus(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

void collectWidget(QWidget* widget, QList<QWidget*>& order)
{
    if (widget->isWindow() || order.contains(widget))
        return;
    // A tab widget places its bar and pages itself, without a layout.
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        collectWidget(tabs->tabBar(), order);
        for (int i = 0; i < tabs->count(); ++i)
            collectWidget(tabs->widget(i), order);
        return;
    }
    if (takesTabFocus(widget)) {
        order << widget;
        return;
    }
    if (widget->layout())
        collectLayout(widget->layout(), order);
}

void collectItem(QLayoutItem* item, QList<QWidget*>& order)
{
    if (!item)
        return;
    if (QWidget* widget = item->widget())
        collectWidget(widget, order);
    else if (QLayout* inner = item->layout())
        collectLayout(inner, order);
}

void collectForm(QFormLayout* form, QList<QWidget*>& order)
{
    for (int row = 0; row < form->rowCount(); ++row) {
        for (QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
            collectItem(form->itemAt(row, role), order);
    }
}

void collectGrid(QGridLayout* grid, QList<QWidget*>& order)
{
    struct Cell
    {
        int row;
        int column;
        QLayoutItem* item;
    };
    QList<Cell> cells;
    for (int i = 0; i < grid->count(); ++i) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        cells.append({row, column, grid->itemAt(i)});
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
        return std::tie(a.row, a.column) < std::tie(b.row, b.column);
    });
    for (const Cell& cell : cells)
        collectItem(cell.item, order);
}

void collectLayout(QLayout* layout, QList<QWidget*>& order)
{
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        collectForm(form, order);
        return;
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        collectGrid(grid, order);
        return;
    }
    const auto* box = qobject_cast<QBoxLayout*>(layout);
    const bool reversed =
        box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop);
    const int count = layout->count();
    for (int i = 0; i < count; ++i)
        collectItem(layout->itemAt(reversed ? count - 1 - i : i), order);
}

// The parts of a widget that the chain holds (a tab bar's scroll buttons, a spin box's
// line edit), in their order there. They move with the widget: left behind, they would
// part the last field from the button box, which takes no focus and so cannot be moved,
// and the box would then send a Tab past the last button back to the first one.
QList<QWidget*> focusParts(QWidget* widget)
{
    QList<QWidget*> parts;
    for (QWidget* next = widget->nextInFocusChain(); next != widget; next = next->nextInFocusChain()) {
        if (widget->isAncestorOf(next) && next->focusPolicy() != Qt::NoFocus)
            parts << next;
    }
    return parts;
}

} // namespace

FocusChain::FocusChain(QWidget* window)
    : QObject(window)
{
    window->installEventFilter(this);
}

FocusChain* FocusChain::keep(QWidget* window)
{
    return new FocusChain(window);
}

QList<QWidget*> FocusChain::readingOrder(QWidget* window)
{
    QList<QWidget*> order;
    if (window && window->layout())
        collectLayout(window->layout(), order);
    return order;
}

void FocusChain::apply(QWidget* window)
{
    QWidget* last = nullptr;
    for (QWidget* widget : readingOrder(window)) {
        if (last)
            QWidget::setTabOrder(last, widget);
        last = widget;
        for (QWidget* part : focusParts(widget)) {
            QWidget::setTabOrder(last, part);
            last = part;
        }
    }
}

bool FocusChain::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request follows every row added, removed, shown or hidden.
    if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
        apply(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

} // namespace Widgets
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
