#pragma once

#include "GUI/Toolbar/toolbarbase.h"

#include <QPointer>

class QAction;
class QToolBar;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Classic {

/// The widget toolbar of the older systems: one action per command, switched on and off
/// by the operation controller's ready signals.
class ToolBar : public ToolBarBase
{
    Q_OBJECT

public:
    explicit ToolBar(QObject* parent = nullptr);
    ~ToolBar() override;

    void build(QMainWindow* window) override;
    bool isCopyItemEnabled() const override;
    bool isMoveItemEnabled() const override;
    bool isNewFolderItemEnabled() const override;
    bool isDeleteItemEnabled() const override;

signals:
    void isMoveEnabled();

public slots:
    void onResizeSidebar(int width) override;
    void copyEnabled(bool enabled);
    void deleteEnabled(bool enabled);
    /// Move needs both Copy and Delete.
    void moveEnabled();
    void newFolderEnabled(bool enabled);
    void generateUrls();
    /// which 0 is Back, 1 Forward; other values change nothing.
    void isNavigation(bool enabled, int which);

private:
    QAction* addItem(int iconType, const QString& text, bool enabled);
    // The window deleted the widget: the items went with it.
    void forgetItems();

    // The window owns the widget once it is added and may delete it first.
    QPointer<QToolBar> m_toolBar;
    QWidget* m_spacer = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_icon = nullptr;
    QAction* m_list = nullptr;
    QAction* m_column = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_move = nullptr;
    QAction* m_newFolder = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_feedBack = nullptr;
};

} // namespace Classic
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
