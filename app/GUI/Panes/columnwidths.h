#pragma once

class QTableView;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The width a pane's Size, Type or Date Modified column needs so that neither its title
/// nor the longest texts its cells take (for local and cloud rows alike) are cut, in the
/// view's own font and style.
class ColumnWidths
{
public:
    static int needed(const QTableView& view, int column);
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
