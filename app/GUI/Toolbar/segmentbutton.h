#pragma once

#include <QWidget>

class QToolButton;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace MAC {

/// Back and forward as one control of two segments, each enabled on its own; a click
/// selects its segment and emits clicked().
class SegmentButton : public QWidget
{
    Q_OBJECT

public:
    explicit SegmentButton(QWidget* parent = nullptr);

    void setEnabled(bool enabled, int segment);
    bool isEnabled(int segment) const;
    /// The segment of the last click; -1 before any.
    int selectedSegment() const;

signals:
    void clicked();

private:
    QToolButton* m_segments[2] = {nullptr, nullptr};
    int m_selected = -1;
};

} // namespace MAC
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
