/*
 * Paints twelve spokes around the centre, shaded by how far they lie behind a leading spoke that a
 * timer moves on. The timer is also the running state: animate() starts or stops it, and
 * paintEvent() draws nothing while it is inactive.
 */
#include "GUI/Widgets/qprogressindicatorspinning.h"

#include <QPainter>

namespace Qocoa {

namespace {

const int spokeCount = 12;
// One turn a second.
const int stepMs = 1000 / spokeCount;

} // namespace

QProgressIndicatorSpinning::QProgressIndicatorSpinning(QWidget* parent, int size)
    : QWidget(parent)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
    // Integer division makes this 83 ms, so a turn takes 996 ms.
    m_timer.setInterval(stepMs);
    connect(&m_timer, &QTimer::timeout, this, &QProgressIndicatorSpinning::advance);
}

void QProgressIndicatorSpinning::animate(bool on)
{
    if (on)
        m_timer.start();
    else
        m_timer.stop();
    // Needed on stopping too, as the repaint is what clears the last spokes.
    update();
}

bool QProgressIndicatorSpinning::isAnimating() const
{
    return m_timer.isActive();
}

int QProgressIndicatorSpinning::frame() const
{
    return m_frame;
}

void QProgressIndicatorSpinning::advance()
{
    m_frame = (m_frame + 1) % spokeCount;
    update();
}

void QProgressIndicatorSpinning::paintEvent(QPaintEvent*)
{
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    const qreal outer = side / 2.0 - 0.5;
    const qreal inner = side * 0.22;
    QPen pen(palette().color(QPalette::WindowText));
    pen.setWidthF(qMax(1.5, side / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < spokeCount; ++i) {
        // The leading spoke is darkest; the ones behind it fade.
        const int age = (m_frame - i + spokeCount) % spokeCount;
        // Alpha falls from 1.0 at age 0 to 0.25 at age 11; at frame 2, spoke 0 has age 2 and alpha
        // of about 0.86.
        QColor colour = pen.color();
        colour.setAlphaF(1.0 - 0.75 * age / (spokeCount - 1));
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / spokeCount);
        // The round cap adds half a pen width, so at size 16 the line runs from 3.52 to 6.5 and
        // its cap ends at 7.5.
        painter.drawLine(QPointF(inner, 0), QPointF(outer - pen.widthF() / 2.0, 0));
        painter.restore();
    }
}

} // namespace Qocoa
