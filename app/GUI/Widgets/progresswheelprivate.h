#pragma once

#include <QWidget>

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The implementation behind a ProgressWheel: a spinner or an animated picture.
class ProgressWheelPrivate : public QWidget
{
public:
    using QWidget::QWidget;

    /// True starts and shows the indicator, false stops and hides it.
    virtual void animate(bool on) = 0;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
