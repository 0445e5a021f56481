#pragma once

#include <QPointer>
#include <QTabBar>
#include <QToolButton>
#include <QUuid>

class QAbstractItemModel;
class QMimeData;

namespace NRQ {
namespace Skovel {

namespace Models {
class SearchModel;
}

namespace GUI {

/// The bar of a pane's tabs: one close button that follows the pointer, middle-elided
/// texts, a wider hovered (or current) tab when there are many, the previous and next
/// commands of the tab menu, and tabs dragged onto the other pane's bar. A drag carries
/// only a tab's kind, id and path (and whether it is a search), never account settings.
class TabBar : public QTabBar
{
    Q_OBJECT

public:
    class CloseButton;

    explicit TabBar(QWidget* parent = nullptr);
    ~TabBar() override;

    CloseButton* closeButton() const;
    /// The tab last found under the pointer; -1 for none.
    int requestIndex() const;
    /// The search model of the last search tab dragged from or dropped onto this bar.
    Models::SearchModel* draggedSearchModel() const;

    /// Whether this bar's pane is the one that acts on a shared menu command.
    bool hasPaneFocus();

    /// What a drag of the current tab carries: its kind, id and path as properties of a
    /// data object without formats. Null when the tab may not be dragged (the only tab,
    /// showing search results). The caller owns the result.
    QMimeData* createDragData();
    /// A tab's data arrived from the source at the index (-1 off the tabs).
    void dropTab(const QMimeData* data, QObject* source, int index);

signals:
    /// A tab of the other pane was dropped at the index (-1 off the tabs): its storage
    /// kind (1 volume, 2 account), id and path.
    void insertNewTab(int index, int type, QUuid id, QString path);
    /// The dropped tab was a search; its model follows.
    void setSearchModel(QAbstractItemModel* model);

public slots:
    /// Elides every tab's name in the middle to its tab's width.
    void setTabTextWidth();
    void setRequestIndex(QPoint point);
    /// Sets the tab menu's actions before it shows.
    void setMenuConfig();
    void showButton(int index);
    void hideButton();
    void buttonStateChanged();
    void showPreviousTab();
    void showNextTab();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    int tabUnderPointer() const;
    bool pointerInside() const;
    void relayout();
    void layoutTabs();
    /// False when the tab may not be dragged.
    bool startDrag();

    QPointer<Models::SearchModel> m_draggedSearchModel;
    CloseButton* m_closeButton = nullptr;
    int m_requestIndex = -1;
};

/// The bar's one close button; lighter while the pointer is on it.
class TabBar::CloseButton : public QToolButton
{
    Q_OBJECT

public:
    explicit CloseButton(QWidget* parent = nullptr);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
