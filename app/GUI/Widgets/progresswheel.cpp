/*
 * Picks one of two indicator widgets at construction and forwards each start and stop to it.
 */
#include "GUI/Widgets/progresswheel.h"

#include "GUI/Widgets/macprogresswheelprivate.h"
#include "GUI/Widgets/movieprogresswheelprivate.h"

#include <QHBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

const int movieStyle = 2;

} // namespace

ProgressWheel::ProgressWheel(QWidget* parent)
    : ProgressWheel(0, parent)
{
}

ProgressWheel::ProgressWheel(int style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Every style other than 2 gets the painted spinner, so an unknown number still yields a
    // wheel.
    if (m_style == movieStyle)
        m_wheel = new MovieProgressWheelPrivate(this);
    else
        m_wheel = new MacProgressWheelPrivate(this);
    layout->addWidget(m_wheel);
    // The indicator has fixed its own size in its constructor, so it can be copied here.
    setFixedSize(m_wheel->size());
}

ProgressWheel::~ProgressWheel() = default;

void ProgressWheel::animate(bool on)
{
    // The QPointer turns null if the indicator is destroyed first.
    if (m_wheel)
        m_wheel->animate(on);
}

void ProgressWheel::startAnimate()
{
    animate(true);
}

void ProgressWheel::stopAnimate()
{
    animate(false);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
