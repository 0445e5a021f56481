#include "GUI/Operation/deletewindow.h"

#include "Core/Operation/data.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

DeleteWindow::DeleteWindow(QWidget* parent)
    : OperationWindowBase(parent)
{
    setWindowTitle(tr("Delete"));
    createData();
    m_metrics = QFontMetrics(m_label->font());
    showText(tr("Do you really want to delete all selected items?"));
    // Deleting is not what a stray Return should do.
    m_buttons->button(QDialogButtonBox::Ok)->clearFocus();
    m_buttons->button(QDialogButtonBox::Cancel)->setFocus(Qt::OtherFocusReason);
}

void DeleteWindow::execOperation()
{
    startOperation(Core::Operation::Delete);
    reject();
}

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
