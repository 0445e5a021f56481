#pragma once

#include <QTimer>
#include <QWidget>

namespace Qocoa {

/// The small spinning busy indicator: twelve spokes of turning shade, painted by Qt and
/// drawn only while it runs. Its size is fixed at construction.
class QProgressIndicatorSpinning : public QWidget
{
    Q_OBJECT

public:
    explicit QProgressIndicatorSpinning(QWidget* parent, int size = 16);

    /// Starts (true) or stops (false) the turning.
    void animate(bool on);
    bool isAnimating() const;
    /// The leading spoke, 0 to 11.
    int frame() const;

public slots:
    /// Turns the spokes one step; the timer calls it while the indicator runs.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_frame = 0;
};

} // namespace Qocoa
