/*
 * Runs two blocking message boxes, one a notice and one a question whose answers go back to the
 * caller. Both are built on the heap, attached to the given parent or the active window, and
 * destroyed when the function returns.
 */
#include "GUI/Panes/panequestions.h"

#include "Core/editioninfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

QString plain(const QString& text)
{
    return QObject::tr("<span style = 'font-weight: normal'>%1</span>").arg(text);
}

QWidget* sheetParent(QWidget* parent)
{
    // With neither a parent nor an active window this is null, and the box opens as a window of
    // its own.
    return parent ? parent : QApplication::activeWindow();
}

} // namespace

void PaneQuestions::storageNotReady(QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(sheetParent(parent));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(Core::EditionInfo().displayName());
    box->setText(plain(QObject::tr("Storage is not ready! Please try again later.")));
    box->setStandardButtons(QMessageBox::Close);
    box->setWindowFlags(box->windowFlags() | Qt::Sheet);
    box->setContentsMargins(10, 10, 10, 10);
    box->exec();
}

bool PaneQuestions::requestFolderSize(QWidget* parent, bool& always)
{
    auto box = std::make_unique<QMessageBox>(sheetParent(parent));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(Core::EditionInfo().displayName());
    box->setText(
        plain(QObject::tr("The folder may contain numerous files\n the request could lead to additional charges.")));
    box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box->button(QMessageBox::Ok)->setText(QObject::tr("Request"));
    auto* check = new QCheckBox(QObject::tr("Everytime request folder size"));
    // The box takes ownership of the check box, so it must not be deleted here and is valid only
    // while the box lives.
    box->setCheckBox(check);
    box->setWindowFlags(box->windowFlags() | Qt::Sheet);
    const bool request = box->exec() == QMessageBox::Ok;
    // Written on Cancel too, so a caller has to look at the return value before acting on it.
    always = check->isChecked();
    return request;
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
