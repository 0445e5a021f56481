/*
 * Turns a row's rectangle into positions for its parts with integer arithmetic. QueueDelegate
 * builds one for each paint and each mouse event, so drawing and the vertical hit test start from
 * the same rectangle rules.
 */
#include "GUI/Queue/queuerowlayout.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

QueueRowLayout::QueueRowLayout(const QRect& row)
    : m_left(row.left())
    , m_top(row.top())
    , m_width(row.width())
    , m_height(row.height())
    , m_barWidth(row.width() - row.width() / 4)
{
}

int QueueRowLayout::barWidth() const
{
    return m_barWidth;
}

QPoint QueueRowLayout::barPoint() const
{
    return QPoint(m_left + (m_width - m_barWidth) / 2 + m_height / 4, m_top + m_height / 2);
}

QPoint QueueRowLayout::cancelPoint() const
{
    // For a 300 by 40 row at the origin, x is 37 + 225 + 8 + 6 = 276 and y is 10 + 3 = 13. The
    // resume button then starts at x 251.
    return QPoint(m_left + (m_width - m_barWidth) / 2 + m_barWidth + m_height / 5 + m_height / 6,
                  m_top + m_height / 4 + 3);
}

QPoint QueueRowLayout::resumePoint() const
{
    return cancelPoint() - QPoint(ResumeOffset, 0);
}

QPoint QueueRowLayout::namePoint() const
{
    return QPoint(m_left + (m_width - m_barWidth) / 2 + 3 + m_height / 5, m_top + (m_height - 24) / 2);
}

QPoint QueueRowLayout::statusPoint(bool interrupted) const
{
    const int x = m_left + (m_width - m_barWidth) / 2 + 3 + m_height / 5;
    return QPoint(x, interrupted ? m_top + (m_height + 8) / 2 : m_top + m_height / 2 + 8);
}

int QueueRowLayout::statusWidth(bool interrupted) const
{
    return interrupted ? m_barWidth - ResumeOffset : m_barWidth;
}

QPoint QueueRowLayout::separatorPoint() const
{
    return QPoint(m_left, m_top + m_height - 1 + 7);
}

int QueueRowLayout::separatorWidth() const
{
    return m_width;
}

bool QueueRowLayout::inRowRange(int y) const
{
    // Reaches past the rectangle into the gap below: top 0 and height 40 accept y from 1 to 47.
    return m_top < y && y < m_top + m_height - 1 + 9;
}

bool QueueRowLayout::inButtonColumn(int x, const QPoint& button)
{
    return button.x() < x && x < button.x() + ButtonSize;
}

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
