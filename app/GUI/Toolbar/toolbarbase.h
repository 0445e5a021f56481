#pragma once

#include <QObject>

class QMainWindow;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// What the main window knows of its toolbar: the signals of the user's clicks, the
/// queries that gate the operation commands, and the sidebar width it lines up with.
/// The classic and the native toolbar implement it.
class ToolBarBase : public QObject
{
    Q_OBJECT

public:
    enum ViewMode { Icon = 0, List = 1, Column = 2 };
    Q_ENUM(ViewMode)

    explicit ToolBarBase(QObject* parent = nullptr);
    ~ToolBarBase() override;

    /// Creates the items on the window and wires their enabling sources; runs once.
    virtual void build(QMainWindow* window) = 0;
    virtual bool isCopyItemEnabled() const = 0;
    virtual bool isMoveItemEnabled() const = 0;
    virtual bool isNewFolderItemEnabled() const = 0;
    virtual bool isDeleteItemEnabled() const = 0;

signals:
    void backClicked();
    void forwardClicked();
    void viewModeChanged(ViewMode mode);
    void copyClicked();
    void moveClicked();
    void newFolderClicked();
    void deleteClicked();
    void propertiesClicked();
    void feedBackClicked();
    void createUrls();
    void operationsView();

public slots:
    /// The sidebar's new width in pixels: the items after the navigation start above the panes.
    virtual void onResizeSidebar(int width) = 0;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
