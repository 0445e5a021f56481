/*
 * Shows the busy picture through a label and starts or stops its movie together with that label's
 * visibility.
 */
#include "GUI/Widgets/movieprogresswheelprivate.h"

#include "GUI/Widgets/busymovie.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

namespace NRQ {
namespace Skovel {
namespace GUI {

MovieProgressWheelPrivate::MovieProgressWheelPrivate(QWidget* parent)
    : ProgressWheelPrivate(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(this);
    m_movie = new QMovie(m_label);
    // This must come before the scaled size is read below: it sets 16 by 16 or 32 by 32, which the
    // wheel keeps while the label is hidden.
    setupBusyMovie(m_movie, devicePixelRatioF());
    m_label->setMovie(m_movie);
    m_label->hide();
    layout->addWidget(m_label);
    setFixedSize(m_movie->scaledSize());
}

void MovieProgressWheelPrivate::animate(bool on)
{
    if (on) {
        m_movie->start();
        m_label->show();
    } else {
        m_label->hide();
        m_movie->stop();
    }
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
