#pragma once

#include <QWidget>

class QTableView;

namespace NRQ {
namespace Skovel {
namespace GUI {

class PathLineWidget;
namespace Delegates {
class NameDelegate;
class SizeDelegate;
class TypeFolderDelegate;
class DateTimeDelegate;
} // namespace Delegates

/// One tab of a pane: its path line above its table, with the column delegates (the name
/// column edits in place). Closing a tab that lists an account stops that listing.
class PanelContentWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PanelContentWidget(QWidget* parent = nullptr);
    ~PanelContentWidget() override;

    PathLineWidget* pathLine() const;
    QTableView* view() const;
    Delegates::NameDelegate* nameDelegate() const;

signals:
    /// A rename editor of the name column closed, committed or not.
    void closeEditor();

private:
    PathLineWidget* m_pathLine = nullptr;
    QTableView* m_view = nullptr;
    Delegates::NameDelegate* m_nameDelegate = nullptr;
    Delegates::SizeDelegate* m_sizeDelegate = nullptr;
    Delegates::TypeFolderDelegate* m_typeDelegate = nullptr;
    Delegates::DateTimeDelegate* m_dateDelegate = nullptr;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
