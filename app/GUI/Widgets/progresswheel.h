#pragma once

#include <QPointer>
#include <QWidget>

namespace NRQ {
namespace Skovel {
namespace GUI {

class ProgressWheelPrivate;

/// The small fixed-size busy indicator: the spinning indicator (style 0 or 1, 16 x 16) or
/// the animated busy picture (style 2). Created stopped and hidden; keeps its size while stopped.
class ProgressWheel : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressWheel(QWidget* parent);
    ProgressWheel(int style, QWidget* parent);
    ~ProgressWheel() override;

    /// True starts the animation and shows the indicator, false stops and hides it.
    void animate(bool on);

public slots:
    void startAnimate();
    void stopAnimate();

private:
    int m_style;
    QPointer<ProgressWheelPrivate> m_wheel;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
