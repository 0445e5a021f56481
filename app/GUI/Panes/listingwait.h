#pragma once

class QAbstractItemModel;

namespace NRQ {
namespace Skovel {
namespace Models {
class CloudContentModel;
}
namespace GUI {

/// Waits, in a local event loop that keeps the window responsive, for a cloud listing to
/// end before a row of it is selected. The wait also ends when the model goes away and
/// after a time limit, so a listing that never answers cannot hold the pane.
class ListingWait
{
public:
    enum class End { Listed, ModelGone, TimedOut };

    /// Returns how the wait ended; a null model ends it at once.
    static End waitFor(Models::CloudContentModel* model);

    /// The time limit in milliseconds (tests shorten it).
    static void setLimit(int milliseconds);
    static int limit();
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
