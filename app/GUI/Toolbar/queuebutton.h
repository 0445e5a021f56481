#pragma once

#include <QToolButton>

class QLabel;
class QProgressBar;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

/// The "Queue operations" button: its picture while the queue is idle, a marker and a
/// thin progress bar in its place while transfers run.
class QueueButton : public QToolButton
{
    Q_OBJECT

public:
    explicit QueueButton(QWidget* parent = nullptr);

    QProgressBar* progressBar() const;
    QLabel* marker() const;

    /// Shows the marker and the bar with done of total bytes, without the picture.
    void showProgress(double total, double done);
    /// Brings back the picture without the marker and the bar.
    void hideProgress();
    /// Sets the bar from the byte sums; total 0 shows an empty bar.
    void setProgress(double total, double done);
    bool isProgressVisible() const;

private:
    QLabel* m_marker = nullptr;
    QProgressBar* m_bar = nullptr;
};

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
