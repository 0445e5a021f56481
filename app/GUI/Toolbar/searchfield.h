#pragma once

#include <QLineEdit>

class QAction;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

/// The toolbar's search line: reports the user's edits (never text set by the program),
/// when an edit begins and when it ends (by Return or by leaving the field), and the
/// magnifier and clear buttons.
class SearchField : public QLineEdit
{
    Q_OBJECT

public:
    explicit SearchField(QWidget* parent = nullptr);

    QAction* searchAction() const;
    QAction* clearAction() const;

signals:
    void editingBegan();
    void textChangedByUser(const QString& text);
    /// byReturn: the edit ended with Return.
    void editingEnded(bool byReturn);
    void searchClicked();
    void clearClicked();

private:
    QAction* m_search = nullptr;
    QAction* m_clear = nullptr;
    bool m_editing = false;
};

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
