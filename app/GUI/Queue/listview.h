#pragma once

#include <QListView>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Queue {

/// The transfer-queue list: presses, double-clicks and drags do nothing; a release goes
/// to the row's painter, which answers its buttons.
class ListView : public QListView
{
    Q_OBJECT

public:
    explicit ListView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace Queue
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
