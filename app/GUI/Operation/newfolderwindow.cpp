#include "GUI/Operation/newfolderwindow.h"

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Operation {

using Core::Operation::OperationManager;

NewFolderWindow::NewFolderWindow(QWidget* parent)
    : QDialog(parent)
    , m_name(new QLineEdit(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("New folder"));
    setWindowFlags(Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 10, 0, 0);
    layout->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("New folder name:"), this));
    row->addWidget(m_name);
    layout->addLayout(row);
    layout->addWidget(m_buttons);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);

    connect(m_name, SIGNAL(textChanged(QString)), this, SLOT(onCheckData(QString)));
    connect(m_name, SIGNAL(textEdited(QString)), this, SLOT(onCheckData(QString)));
    connect(m_buttons, SIGNAL(accepted()), this, SLOT(createNewFolder()));
    connect(m_buttons, SIGNAL(rejected()), this, SLOT(reject()));
    connect(this, &NewFolderWindow::createFolder, OperationManager::instance(), &OperationManager::createNewFolder);
}

bool NewFolderWindow::isValidName(const QString& name)
{
    const QString trimmed = name.trimmed();
    // A separator anywhere would make the folder somewhere else or several levels deep;
    // the dot entries name existing folders; NUL ends a path on the local disk.
    return !trimmed.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0))
           && trimmed != QLatin1String(".") && trimmed != QLatin1String("..");
}

void NewFolderWindow::onCheckData(QString /*text*/)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(isValidName(m_name->text()));
}

void NewFolderWindow::createNewFolder()
{
    // accepted() can come without a click on the enabled Ok button.
    if (!isValidName(m_name->text()))
        return;
    auto* data = new Core::Operation::Data(nullptr);
    OperationManager::instance()->fillData(data);
    data->setNewFolderName(m_name->text());
    emit createFolder(data);
    reject();
}

} // namespace Operation
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
