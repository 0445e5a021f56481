/*
 * Builds the question sheet and carries a request record from creation to handover. A derived
 * window that uses the record calls createData() first and startOperation() on confirmation. Until
 * then the sheet owns the record, so a cancelled request is deleted with it.
 */
#include "GUI/Operation/operationwindowbase.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

using Core::Operation::OperationManager;

// Members are initialised in declaration order, so m_label must stay declared before m_metrics,
// which reads its font.
OperationWindowBase::OperationWindowBase(QWidget* parent)
    : QDialog(parent)
    , m_elideWidth(350)
    , m_label(new QLabel(this))
    , m_metrics(m_label->font())
    , m_layout(new QVBoxLayout(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowFlags(Qt::Sheet);
    setFixedWidth(400);
    m_layout->setContentsMargins(15, 10, 10, 10);
    m_layout->setSpacing(5);
    m_label->setTextFormat(Qt::RichText);
    m_layout->addWidget(m_label);
    m_layout->addWidget(m_buttons);

    connect(m_buttons, SIGNAL(accepted()), this, SLOT(execOperation()));
    connect(m_buttons, SIGNAL(rejected()), this, SLOT(reject()));
    connect(this, &OperationWindowBase::start, OperationManager::instance(), &OperationManager::execOperation);
}

OperationWindowBase::~OperationWindowBase()
{
    // Null after a handover or when no record was made, and deleting null does nothing.
    delete m_data;
}

void OperationWindowBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Tab) {
        QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok);
        QPushButton* cancel = m_buttons->button(QDialogButtonBox::Cancel);
        if (ok->hasFocus()) {
            cancel->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (cancel->hasFocus()) {
            ok->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    event->ignore();
}

void OperationWindowBase::showText(const QString& text)
{
    // Eliding comes before escaping: the cut could otherwise fall inside an entity such as
    // "&amp;", and the markup would count towards the width.
    m_label->setText(m_metrics.elidedText(text, Qt::ElideMiddle, m_elideWidth).toHtmlEscaped());
}

void OperationWindowBase::createData()
{
    m_data = new Core::Operation::Data(nullptr);
    OperationManager::instance()->fillData(m_data);
}

void OperationWindowBase::startOperation(int type)
{
    // The member is cleared before the signal goes out, because the receiver then owns the record
    // and the destructor must not delete it. Needs a record from createData().
    Core::Operation::Data* data = m_data;
    m_data = nullptr;
    // The rows appear in the queue before the manager starts on the request.
    data->assignIds();
    emit start(type, data);
}

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
