/*
 * Lays two tool buttons side by side and merges their clicks into one signal. A listener connects
 * to clicked() and then asks selectedSegment() which side was pressed, 0 for back or 1 for
 * forward.
 */
#include "GUI/Toolbar/segmentbutton.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

SegmentButton::SegmentButton(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    const QStyle::StandardPixmap pictures[2] = {QStyle::SP_ArrowBack, QStyle::SP_ArrowForward};
    const char* names[2] = {"backSegment", "forwardSegment"};
    for (int segment = 0; segment < 2; ++segment) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(names[segment]));
        button->setIcon(style()->standardIcon(pictures[segment]));
        button->setAutoRaise(true);
        button->setFixedSize(28, 24);
        // The index is captured by value because the loop variable is gone when the click comes.
        // m_selected is stored before the signal so that a directly connected slot reads the new
        // segment.
        connect(button, &QToolButton::clicked, this, [this, segment] {
            m_selected = segment;
            emit clicked();
        });
        layout->addWidget(button);
        m_segments[segment] = button;
    }
    // Two buttons of 28 plus the spacing of 4 give the width of 60.
    setFixedSize(60, 24);
}

void SegmentButton::setEnabled(bool enabled, int segment)
{
    // Any other index is ignored here, and isEnabled() answers false for it.
    if (segment == 0 || segment == 1)
        m_segments[segment]->setEnabled(enabled);
}

bool SegmentButton::isEnabled(int segment) const
{
    return (segment == 0 || segment == 1) && m_segments[segment]->isEnabled();
}

int SegmentButton::selectedSegment() const
{
    return m_selected;
}

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
