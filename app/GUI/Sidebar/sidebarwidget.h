#pragma once

#include <QVariant>
#include <QWidget>

namespace TKV {
namespace GUI {

class SidebarGroupWidget;

/// The sidebar: a column of groups above a spacer and the partner logo. A pick in a
/// group is reported with the group's position and broadcast back to every group.
class SidebarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SidebarWidget(QWidget* parent = nullptr);

    /// Appends the group below those already added.
    void addGroup(SidebarGroupWidget* group);
    void insertGroup(int position, SidebarGroupWidget* group);

signals:
    void activated(int group, QVariant identity);
    void globaActivated(QVariant identity);
    void resized();

public slots:
    void onExpanded(bool shown);
    void onActivated(QVariant identity);
    /// Highlights the identity in every group; the group number is not used.
    void activate(int group, QVariant identity);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace GUI
} // namespace TKV
