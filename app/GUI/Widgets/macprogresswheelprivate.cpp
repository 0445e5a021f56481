/*
 * Wraps the painted spinner in a layout without margins and passes each start or stop on to it,
 * together with its visibility.
 */
#include "GUI/Widgets/macprogresswheelprivate.h"

#include "GUI/Widgets/qprogressindicatorspinning.h"

#include <QHBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

MacProgressWheelPrivate::MacProgressWheelPrivate(QWidget* parent)
    : ProgressWheelPrivate(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Qocoa::QProgressIndicatorSpinning(this, 16);
    layout->addWidget(m_spinner);
    // The spinner has already fixed its size, so the wheel keeps it while the spinner is hidden.
    setFixedSize(m_spinner->size());
}

void MacProgressWheelPrivate::animate(bool on)
{
    m_spinner->animate(on);
    m_spinner->setVisible(on);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
