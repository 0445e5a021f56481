#pragma once

#include "GUI/Widgets/progresswheelprivate.h"

namespace Qocoa {
class QProgressIndicatorSpinning;
}

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The wheel as the small spinning indicator, 16 x 16 pixels.
class MacProgressWheelPrivate : public ProgressWheelPrivate
{
public:
    explicit MacProgressWheelPrivate(QWidget* parent);

    void animate(bool on) override;

private:
    Qocoa::QProgressIndicatorSpinning* m_spinner = nullptr;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
