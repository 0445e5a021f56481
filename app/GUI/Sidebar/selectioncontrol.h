#pragma once

#include <QObject>
#include <QUuid>

namespace TKV {
namespace GUI {

/// Keeps one entry highlighted across the sidebar groups and both panes: the panes
/// announce the id their current tab shows, every group highlights it.
class SelectionControl : public QObject
{
    Q_OBJECT

public:
    static SelectionControl* instance();

    /// Enables "Edit..." and "Delete..." exactly when the id is a stored account, then
    /// announces the id.
    void select(const QUuid& id);

signals:
    void changeSelection(QUuid id);

private:
    SelectionControl() = default;
};

} // namespace GUI
} // namespace TKV
