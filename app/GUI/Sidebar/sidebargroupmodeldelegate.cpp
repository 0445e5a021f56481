/*
 * Paints the rows of a model-backed sidebar group and turns mouse events on them into two flags.
 * editorEvent() sets ejectRequested and activationAllowed, and the group widget reads them to
 * decide whether a click ejects, opens or does nothing. Painting and hit testing share
 * ejectRect(), so the button drawn is also the button clicked.
 */
#include "GUI/Sidebar/sidebargroupmodeldelegate.h"

#include "GUI/Sidebar/sidebarcolors.h"
#include "GUI/iconmanager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace TKV {
namespace GUI {

SidebarGroupModelWidget::Delegate::Delegate(const QFontMetrics& metrics, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_metrics(metrics)
{
}

// The square is as high as a text line, centred vertically, and starts one row height before the
// right edge. For a row at 0,0 that is 200 wide and 26 high with a 16 pixel font, top is (26 - 16)
// / 2 = 5 and left is 199 + 1 - 26 = 174, which leaves 10 pixels free at the right.
QRect SidebarGroupModelWidget::Delegate::ejectRect(const QRect& row) const
{
    const int h = m_metrics.height();
    const int top = row.top() + static_cast<int>((row.height() - h) * 0.5);
    return QRect(row.right() + 1 - row.height(), top, h, h);
}

bool SidebarGroupModelWidget::Delegate::insideEject(const QPoint& point, const QRect& row) const
{
    const QRect square = ejectRect(row);
    const int h = m_metrics.height();
    // Strict on all four sides, so the first pixel column and row do not count: with the square at
    // 174,5 and a size of 16, x from 175 to 189 and y from 6 to 20 hit.
    return square.left() < point.x() && point.x() < square.left() + h && square.top() < point.y()
           && point.y() < square.top() + h;
}

void SidebarGroupModelWidget::Delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? SidebarSelectionColor : SidebarBackgroundColor);
    if (index.data(Qt::UserRole).toBool()) {
        const int h = m_metrics.height();
        QStyleOptionButton button;
        button.rect = ejectRect(option.rect);
        button.icon = IconManager::icon(IconManager::Eject, IconManager::Size16);
        button.iconSize = QSize(h, h);
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter, nullptr);
    }
    // Runs after the button is drawn. It calls initStyleOption() on its own copy of the option,
    // which sets the colours and shortens the name so that the text keeps clear of the button.
    QStyledItemDelegate::paint(painter, option, index);
}

QSize SidebarGroupModelWidget::Delegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Must give the same height as SidebarGroupModelWidget::rowHeight(), from which the widget
    // computes the fixed height of the whole list.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_metrics.height() + 10);
}

QWidget* SidebarGroupModelWidget::Delegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                         const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->setFrame(false);
    editor->setStyleSheet(QStringLiteral("QLineEdit { background-color: rgb(%1, %2, %3); }")
                              .arg(SidebarSelectionColor.red())
                              .arg(SidebarSelectionColor.green())
                              .arg(SidebarSelectionColor.blue()));
    return editor;
}

void SidebarGroupModelWidget::Delegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data().toString());
}

void SidebarGroupModelWidget::Delegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The sidebar never writes a name back.
}

bool SidebarGroupModelWidget::Delegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                                    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Both flags are reset for every event that arrives, so they describe only the latest one.
    ejectRequested = false;
    activationAllowed = true;
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonPress) {
        const QPoint point = static_cast<QMouseEvent*>(event)->localPos().toPoint();
        // A release asks for an eject only on a row whose user-role value is true. A press in the
        // same square blocks activation on every row, whether or not it shows a button.
        if (insideEject(point, option.rect)) {
            if (event->type() == QEvent::MouseButtonRelease)
                ejectRequested = index.data(Qt::UserRole).toBool();
            else
                activationAllowed = false;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool SidebarGroupModelWidget::Delegate::helpEvent(QHelpEvent* e, QAbstractItemView* view,
                                                  const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!e || !view)
        return false;
    if (e->type() == QEvent::ToolTip) {
        const QString text = index.data().toString();
        // The width the full name would need: text, picture and 35 pixels of margin. A text of 80
        // with a picture of 16 needs 131, so a row 120 wide shows the tooltip and one 140 wide
        // does not.
        const int needed = option.fontMetrics.horizontalAdvance(text) + option.decorationSize.width() + 35;
        if (view->visualRect(index).width() < needed)
            QToolTip::showText(e->globalPos(), text, view);
        QStyledItemDelegate::helpEvent(e, view, option, index);
        // A tooltip request counts as handled whatever the base class returns.
        return true;
    }
    return QStyledItemDelegate::helpEvent(e, view, option, index);
}

void SidebarGroupModelWidget::Delegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Text and highlighted text get the same colour, so selecting a row changes only its
    // background.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option->palette.setColor(group, QPalette::Base, SidebarBackgroundColor);
        option->palette.setColor(group, QPalette::Text, SidebarItemTextColor);
        option->palette.setColor(group, QPalette::HighlightedText, SidebarItemTextColor);
        option->palette.setColor(group, QPalette::Highlight, SidebarSelectionColor);
    }
    // Room for the picture at the left and the eject button at the right.
    const int width = static_cast<int>(option->rect.width() - 2.5 * option->rect.height());
    // Two and a half row heights are kept free: a row 200 wide and 26 high leaves 200 - 65 = 135
    // pixels for the name.
    option->text = m_metrics.elidedText(option->text, Qt::ElideRight, width);
}

} // namespace GUI
} // namespace TKV
