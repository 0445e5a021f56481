#include "GUI/Operation/copywindow.h"

#include "Core/Operation/data.h"

#include <QLabel>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

CopyWindow::CopyWindow(QWidget* parent)
    : OperationWindowBase(parent)
{
    setWindowTitle(tr("Copy"));
    // The request describes the panes as they are when the window opens.
    createData();
    m_metrics = QFontMetrics(m_label->font());
    showText(tr("Copy to '%1' selected items?").arg(m_data->targetPath()));
}

void CopyWindow::execOperation()
{
    startOperation(Core::Operation::Copy);
    reject();
    // The caller goes on to its prompt for unfinished uploads only after a confirmation.
    setResult(QDialog::Accepted);
}

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
