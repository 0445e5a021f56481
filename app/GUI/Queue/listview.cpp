#include "GUI/Queue/listview.h"

#include <QAbstractItemDelegate>
#include <QMouseEvent>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

ListView::ListView(QWidget* parent)
    : QListView(parent)
{
}

void ListView::mousePressEvent(QMouseEvent* event)
{
    event->ignore();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->ignore();
}

void ListView::mouseMoveEvent(QMouseEvent* event)
{
    event->ignore();
}

void ListView::mouseReleaseEvent(QMouseEvent* event)
{
    // The item view hands a release to the delegate only after a press on the same row,
    // and presses never get here: the row's buttons are given the release directly.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) {
        if (QAbstractItemDelegate* delegate = itemDelegate(index)) {
            QStyleOptionViewItem option = viewOptions();
            option.rect = visualRect(index);
            delegate->editorEvent(event, model(), option, index);
        }
    }
    QListView::mouseReleaseEvent(event);
}

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
