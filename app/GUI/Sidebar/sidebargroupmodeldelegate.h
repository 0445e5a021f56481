#pragma once

#include "GUI/Sidebar/sidebargroupmodelwidget.h"

#include <QFontMetrics>
#include <QStyledItemDelegate>

namespace TKV {
namespace GUI {

/// The row painter of a model group: sidebar colours, names shortened to leave room for
/// the picture and the eject button, the full name as tooltip when shortened, an eject
/// button on rows whose user-role value is true, and detection of clicks on it.
class SidebarGroupModelWidget::Delegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    Delegate(const QFontMetrics& metrics, QObject* parent);

    /// The eject button's square in a row rectangle.
    QRect ejectRect(const QRect& row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    /// The last mouse release hit the eject button of a row that has one.
    bool ejectRequested = false;
    /// The last mouse press was not on an eject button.
    bool activationAllowed = false;

signals:
    void eject(QUuid id);

public slots:
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    bool insideEject(const QPoint& point, const QRect& row) const;

    QFontMetrics m_metrics;
};

} // namespace GUI
} // namespace TKV
