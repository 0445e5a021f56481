#pragma once

#include "GUI/Operation/operationwindowbase.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

/// Asks whether the selection is to be moved into the other pane's folder; Ok queues the
/// move and ends the run Accepted.
class MoveWindow : public OperationWindowBase
{
    Q_OBJECT

public:
    explicit MoveWindow(QWidget* parent);

private slots:
    void execOperation() override;
};

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
