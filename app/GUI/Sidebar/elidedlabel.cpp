/*
 * Caches a shortened copy of the label's text and paints that copy, while QLabel keeps the full
 * text. The copy is renewed when the text is set or the width changes, so painting does no
 * measuring.
 */
#include "GUI/Sidebar/elidedlabel.h"

#include <QPainter>
#include <QResizeEvent>

namespace TKV {
namespace GUI {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::WindowFlags flags)
    : ElidedLabel(QString(), Qt::ElideRight, parent, flags)
{
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : ElidedLabel(text, Qt::ElideRight, parent, flags)
{
}

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(text, parent, flags)
    , m_mode(mode)
{
    // Never asks for the width of the full text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setText(const QString& text)
{
    // The base text comes first because updateElidedText() reads it back through text().
    // QLabel::setText() is not virtual, so a call through a QLabel pointer bypasses this method
    // and leaves the old shortened copy.
    QLabel::setText(text);
    setToolTip(text);
    updateElidedText(width());
}

void ElidedLabel::updateElidedText(int width)
{
    m_elided = fontMetrics().elidedText(text(), m_mode, width, Qt::TextShowMnemonic);
}

const QString& ElidedLabel::elidedText() const
{
    return m_elided;
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateElidedText(event->size().width());
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // Without eliding, QLabel paints the full text itself and the cached copy is not used.
    if (m_mode == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawText(rect(), static_cast<int>(alignment()), m_elided);
}

void ElidedLabel::mousePressEvent(QMouseEvent*)
{
    emit clicked();
}

} // namespace GUI
} // namespace TKV
