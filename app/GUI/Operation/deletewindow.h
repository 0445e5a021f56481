#pragma once

#include "GUI/Operation/operationwindowbase.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

/// Asks whether the selection is to be deleted; opens with Cancel focused. Ok queues the
/// delete; the run always ends Rejected.
class DeleteWindow : public OperationWindowBase
{
    Q_OBJECT

public:
    explicit DeleteWindow(QWidget* parent);

private slots:
    void execOperation() override;
};

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
