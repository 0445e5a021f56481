#include "GUI/Operation/movewindow.h"

#include "Core/Operation/data.h"

#include <QLabel>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

MoveWindow::MoveWindow(QWidget* parent)
    : OperationWindowBase(parent)
{
    setWindowTitle(tr("Move"));
    // The request describes the panes as they are when the window opens.
    createData();
    m_metrics = QFontMetrics(m_label->font());
    showText(tr("Move to '%1' selected items?").arg(m_data->targetPath()));
}

void MoveWindow::execOperation()
{
    startOperation(Core::Operation::Move);
    reject();
    // The caller goes on to its prompt for unfinished uploads only after a confirmation.
    setResult(QDialog::Accepted);
}

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
