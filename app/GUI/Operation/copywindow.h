#pragma once

#include "GUI/Operation/operationwindowbase.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

/// Asks whether the selection is to be copied into the other pane's folder; Ok queues the
/// copy and ends the run Accepted.
class CopyWindow : public OperationWindowBase
{
    Q_OBJECT

public:
    explicit CopyWindow(QWidget* parent);

private slots:
    void execOperation() override;
};

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
