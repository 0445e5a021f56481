#pragma once

#include "GUI/Widgets/progresswheelprivate.h"

class QLabel;
class QMovie;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// The wheel as the animated busy picture, in a label that is hidden while stopped.
class MovieProgressWheelPrivate : public ProgressWheelPrivate
{
public:
    explicit MovieProgressWheelPrivate(QWidget* parent);

    void animate(bool on) override;

private:
    QLabel* m_label = nullptr;
    QMovie* m_movie = nullptr;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
