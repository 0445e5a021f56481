#pragma once

#include "GUI/Toolbar/toolbarbase.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QLabel;
class QProgressBar;
class QTimerEvent;
class QToolBar;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

class QueueButton;
class SearchField;
class SegmentButton;

/// The toolbar of the current systems: navigation, the operation items, preferences, a
/// search field that keeps one text per pane, and the queue button that shows the
/// transfer progress and stays usable while interrupted uploads wait.
class ToolBar : public ToolBarBase
{
    Q_OBJECT

public:
    /// Gives the keyboard focus to the current view of pane 0 or 1.
    using FocusPanel = std::function<void(int pane)>;

    explicit ToolBar(QObject* parent = nullptr);
    ~ToolBar() override;

    void build(QMainWindow* window) override;
    bool isCopyItemEnabled() const override;
    bool isMoveItemEnabled() const override;
    bool isNewFolderItemEnabled() const override;
    bool isDeleteItemEnabled() const override;

    /// How a started search focuses the active pane; without one the shown item view of the
    /// pane widget takes the focus.
    void setFocusPanel(FocusPanel focus);
    /// The running progress timer, 0 when none runs.
    int progressTimerId() const;

signals:
    void isMoveEnabled();
    void searchStopped();
    void searchStarted(QString text);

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

protected slots:
    void onNavigationSegmentClicked();
    void onCurrentPanelChanged(int pane);
    /// The queue changed: progress while it has active rows, else the idle button.
    void setProgressVisible();
    void onSearchModelMoved();
    /// The current tab's search text; ignored while the user edits the field.
    void onSearchTabChanged(QString text);
    void onSearchEnabled(bool isEnabled);

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void onSearchTextChanged(const QString& text);
    void onSearchEditingBegan();
    void onSearchEditingEnded(bool byReturn);
    void onSearchClicked();
    void onSearchCleared();
    void onJournalChanged();

private:
    QAction* addButtonItem(const QString& label, int imageType, const QString& toolTip, bool enabled);
    void startSearch();
    void refreshProgress();
    void rereadInterruptedUploads();
    // While the bar is hidden the button serves the interrupted uploads.
    void applyInterruptedUploads();
    void focusPanel(int pane);
    // The window deleted the widget: the items went with it.
    void forgetItems();

    // The window owns the widget once it is added and may delete it first.
    QPointer<QToolBar> m_toolBar;
    SegmentButton* m_navigation = nullptr;
    QWidget* m_spacer = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_move = nullptr;
    QAction* m_newFolder = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_preferences = nullptr;
    QWidget* m_flexibleSpace = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_marker = nullptr;
    QueueButton* m_queueButton = nullptr;
    SearchField* m_searchField = nullptr;
    int m_activePane = 0;
    QMap<int, QString> m_searchTexts;
    bool m_editing = false;
    int m_progressTimer = 0;
    bool m_hasInterruptedUploads = false;
    bool m_journalRereadPending = false;
    FocusPanel m_focusPanel;
};

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
