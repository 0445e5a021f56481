#pragma once

#include <QList>
#include <QObject>

class QLayout;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Widgets {

/// Keeps a window's Tab order in reading order: the widgets of its layouts top to bottom
/// and left to right, so the fields come first and the buttons below them last. The order
/// is set again when the window is shown and whenever its layout changes, so a row added
/// later takes its place; a hidden or disabled widget keeps its place and Tab passes it.
class FocusChain : public QObject
{
    Q_OBJECT

public:
    /// Keeps the Tab order of window from now on; the window owns the returned object.
    static FocusChain* keep(QWidget* window);

    /// The widgets of window that Tab can reach, in the order its layouts show them.
    static QList<QWidget*> readingOrder(QWidget* window);

    /// Sets the Tab order of window to its reading order.
    static void apply(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusChain(QWidget* window);
};

} // namespace Widgets
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
