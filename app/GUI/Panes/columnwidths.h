#pragma once

class QTableView;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The widths a pane's columns need so that neither a title nor the longest texts their
/// cells take (for local and cloud rows alike) are cut, in the view's own font and style,
/// and the width the columns share.
class ColumnWidths
{
public:
    /// The width the Size, Type or Date Modified column needs for its title and texts.
    static int needed(const QTableView& view, int column);
    /// The width the column's title needs.
    static int title(const QTableView& view, int column);
    /// The width of the view's rows with the vertical scroll bar shown, whether it is
    /// shown yet or not: a folder listed later may bring it.
    static int available(const QTableView& view);
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
