#pragma once

#include "GUI/Sidebar/sidebargroupwidget.h"

#include <QItemSelection>
#include <QPointer>
#include <QUuid>

class QAbstractItemModel;
class QListView;
class QMenu;
class QStyledItemDelegate;

namespace TKV {
namespace GUI {

/// A sidebar group showing one column of a flat item model in a list view that never
/// scrolls: its height is that of all rows. Picks are reported as activated(identity),
/// clicks on a row's eject button as eject(id); one row at most is highlighted, in step
/// with the other groups through SelectionControl.
class SidebarGroupModelWidget : public SidebarGroupWidget
{
    Q_OBJECT

public:
    class Delegate;

    SidebarGroupModelWidget(const QString& title, int shownColumn, int identityColumn, QWidget* parent);
    ~SidebarGroupModelWidget() override;

    /// Shows the model; with a menu the rows offer "Edit..." and "Delete..." and sort by
    /// columns 1 and 2. A null painter means the built-in one. False for a null model.
    bool setup(QAbstractItemModel* model, bool withMenu, QStyledItemDelegate* painter = nullptr);

    QListView* view() const;
    QMenu* contextMenu() const;
    /// The identity highlighted now; invalid when none.
    const QVariant& highlighted() const;

signals:
    void edit();
    void remove();
    void update();
    void eject(QUuid id);

public slots:
    void onShow(bool shown) override;
    void onGlobalActivated(QVariant identity) override;
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void onActivated(const QModelIndex& index);
    void adjust();

protected slots:
    virtual void onContextMenuRequested(QPoint point);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVariant identityOf(const QModelIndex& index) const;
    int rowHeight() const;
    // Reads and clears the painter's eject request, so no later selection change repeats it.
    bool takeEjectRequest();
    bool activationAllowed() const;
    void ejectRow(const QModelIndex& index);
    void pick(const QModelIndex& index);

    QListView* m_view = nullptr;
    const int m_shownColumn;
    const int m_identityColumn;
    QMenu* m_menu = nullptr;
    Delegate* m_delegate = nullptr;
    // What the group highlights, by an earlier pick or a broadcast: a new pick of it is repeated.
    QVariant m_highlighted;
};

} // namespace GUI
} // namespace TKV
