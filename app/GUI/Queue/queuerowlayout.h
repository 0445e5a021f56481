#pragma once

#include <QPoint>
#include <QRect>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

/// Where the parts of a transfer-queue row go inside the rectangle the view gives the row,
/// and where its two buttons answer clicks. Every division truncates.
class QueueRowLayout
{
public:
    static constexpr int ButtonSize = 17;
    static constexpr int BarHeight = 8;
    static constexpr int SeparatorHeight = 6;
    static constexpr int ResumeOffset = 25;

    explicit QueueRowLayout(const QRect& row);

    /// Bar width: three quarters of the row, rounded up.
    int barWidth() const;
    QPoint barPoint() const;
    QPoint cancelPoint() const;
    QPoint resumePoint() const;
    /// The name of an interrupted row, painted by the row itself.
    QPoint namePoint() const;
    QPoint statusPoint(bool interrupted) const;
    int statusWidth(bool interrupted) const;
    QPoint separatorPoint() const;
    int separatorWidth() const;

    /// Whether a click at y belongs to this row: strictly between its top and 9 pixels
    /// below its bottom edge.
    bool inRowRange(int y) const;
    /// Whether x lies strictly inside the 17 pixels from the button's left edge.
    static bool inButtonColumn(int x, const QPoint& button);

private:
    int m_left;
    int m_top;
    int m_width;
    int m_height;
    int m_barWidth;
};

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
