// The main window's commands: the operation, settings, support, queue and account
// windows, and the questions it asks for the transfer side.

#include "GUI/mainwindow.h"

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/editioninfo.h"
#include "Core/eventmanager.h"
#include "Core/eventrecord.h"
#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/accountdialogfactory.h"
#include "GUI/Operation/copywindow.h"
#include "GUI/Operation/deletewindow.h"
#include "GUI/Operation/generateurlwindow.h"
#include "GUI/Operation/movewindow.h"
#include "GUI/Operation/newfolderwindow.h"
#include "GUI/Queue/queuewindow.h"
#include "GUI/Settings/diagnostic.h"
#include "GUI/Update/softwareupdatedialog.h"
#include "GUI/settingdialog.h"
#include "GUI/warningdialog.h"
#include "Log/nrqdebug.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// The text goes in as it is, so callers escape file names and other foreign text first.
QString normalWeight(const QString& text)
{
    return QStringLiteral("<span style = 'font-weight: normal'>%1</span>").arg(text);
}

/// Runs a command window modally and frees it, unless it went with its parent meanwhile.
int runWindow(QDialog* window)
{
    // exec() runs a nested event loop in which the parent can be destroyed and take the window
    // with it. The guard then reads null and the delete does nothing, where deleting the raw
    // pointer would free the window twice.
    QPointer<QDialog> guard(window);
    const int result = window->exec();
    delete guard.data();
    return result;
}

} // namespace

// With a modal dialog open, that dialog is the active window and a new one stacks on it. There is
// no active window while another application is in front, hence the fallback.
QWidget* MainWindow::dialogParent()
{
    QWidget* active = QApplication::activeWindow();
    return active ? active : this;
}

// Icon and buttons travel as plain ints, so the header needs no QMessageBox. The result is the
// value of the chosen button; callers compare it with Yes and take everything else as a refusal.
int MainWindow::askBox(int icon, const QString& text, int buttons)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), Core::EditionInfo().productName(), text,
                    static_cast<QMessageBox::StandardButtons>(buttons), dialogParent());
    box.setWindowFlags(box.windowFlags() | Qt::Sheet);
    // In rich text a plain newline breaks no line, which is why showFolderExistMessage() replaces
    // its own.
    box.setTextFormat(Qt::RichText);
    return box.exec();
}

void MainWindow::onToolBarBackClicked()
{
    // 0 means back and 1 forward; the controller's signal of the same name passes the number on.
    emit onNavigation(0);
}

void MainWindow::onToolBarForwardClicked()
{
    emit onNavigation(1);
}

void MainWindow::onToolBarViewModeChanged(ToolBarBase::ViewMode mode)
{
    NrqDebug("SKV").debug() << "onToolBarViewModeChanged: " << static_cast<int>(mode);
}

void MainWindow::onToolBarCopyClicked()
{
    // The toolbar's item is the one guard of the toolbar, the key and the context menu.
    if (!m_toolBar || !m_toolBar->isCopyItemEnabled())
        return;
    // Only an accepted window leads to the offer to continue interrupted uploads; a cancelled one
    // ends here.
    if (runWindow(new Operation::CopyWindow(dialogParent())) == QDialog::Accepted)
        promptInterruptedUploads();
}

void MainWindow::onToolBarMoveClicked()
{
    if (!m_toolBar || !m_toolBar->isMoveItemEnabled())
        return;
    if (runWindow(new Operation::MoveWindow(dialogParent())) == QDialog::Accepted)
        promptInterruptedUploads();
}

void MainWindow::onToolBarNewFolderClicked()
{
    if (!m_toolBar || !m_toolBar->isNewFolderItemEnabled())
        return;
    // The result is dropped: new folder and delete, unlike copy and move, make no offer about
    // interrupted uploads.
    runWindow(new Operation::NewFolderWindow(dialogParent()));
}

void MainWindow::onToolBarDeleteClicked()
{
    if (!m_toolBar || !m_toolBar->isDeleteItemEnabled())
        return;
    runWindow(new Operation::DeleteWindow(dialogParent()));
}

void MainWindow::onToolBarPropertiesClicked()
{
    runWindow(new SettingDialog(dialogParent()));
}

void MainWindow::onToolBarFeedBackClicked()
{
    runWindow(new Settings::Diagnostic(dialogParent()));
}

void MainWindow::onToolBarQueueOperationsClicked()
{
    runWindow(new Queue::QueueWindow(dialogParent()));
}

void MainWindow::geneateUrls()
{
    runWindow(new Operation::GenerateUrlWindow(dialogParent()));
}

void MainWindow::onAddAccount(Cloud::Type type)
{
    QDialog* dialog = Settings::AccountDialogFactory().createAddDialog(type, dialogParent());
    // runWindow() calls exec() unchecked, so a null result from the factory must not reach it.
    if (dialog)
        runWindow(dialog);
}

void MainWindow::onActionCheckUpdateTriggered()
{
    Update::SoftwareUpdateDialog::checkUpdate();
}

void MainWindow::onWarningDialog(QString fileName, QObject* holder)
{
    // The holder lives on the operation thread and goes when its wait ends (a stop, a
    // logout): the window names it to the manager, never touches it.
    Core::Operation::OperationManager* manager = Core::Operation::OperationManager::instance();
    // The id is fetched before the window opens and goes back with the answer, because the holder
    // may be gone by the time the user decides. A null id ends here, with no window and no answer.
    const QUuid question = manager->openQuestion(holder);
    if (question.isNull())
        return;
    // The name is the user's or the storage's text inside rich text: escaped.
    const QString text = tr("File %1 already exist. Would you like to overwrite it?").arg(fileName.toHtmlEscaped());
    // The name is filled in first and the result then goes into the second template as an
    // argument, so a name that contains a placeholder such as %1 stays as it is.
    auto* dialog = new WarningDialog(tr("<span style = 'font-weight: normal'>%1</span>").arg(text), dialogParent());
    // The arguments are evaluated first: the window runs to its end, then answer() gets whatever
    // exec() returned.
    manager->answer(holder, question, runWindow(dialog));
}

void MainWindow::showFolderExistMessage(QString name)
{
    askBox(QMessageBox::Warning,
           normalWeight(tr("The name \"%1\" is already taken. \nPlease choose a different name.")
                            .arg(name.toHtmlEscaped())
                            .replace(QLatin1Char('\n'), QStringLiteral("<br>"))),
           QMessageBox::Ok);
}

// With no interrupted uploads on record, the user sees nothing.
void MainWindow::promptInterruptedUploads()
{
    const QJsonArray records = Core::EventManager::instance().interruptedUploads();
    if (records.isEmpty())
        return;
    const int answer = askBox(
        QMessageBox::Question,
        normalWeight(tr("Unfinished uploads found would you like to continue the upload process?")),
        QMessageBox::Yes | QMessageBox::No);
    // Closing the box without choosing counts as No and also gives up the resume data.
    if (answer != QMessageBox::Yes) {
        // Only what was asked about: another window's upload that became free meanwhile was not.
        Core::EventManager::instance().abandonResumeData(records);
        return;
    }
    resumeInterruptedUploads(records);
}

void MainWindow::resumeInterruptedUploads(const QJsonArray& records)
{
    Core::Operation::QueueOperationManager* queue = Core::Operation::QueueOperationManager::instance();
    // Kept on disk until the operation thread takes them over; those that cannot be stay offered.
    QJsonArray gone;
    // Splits the records: with three offered and one that cannot go on, the box names that one,
    // and the other two get queue items and travel in the signal.
    const QJsonArray continued = Core::EventManager::instance().handOverResumeData(records, &gone);
    if (!gone.isEmpty())
        tellUploadsGone(gone);
    if (continued.isEmpty())
        return;
    for (const QJsonValue& value : continued) {
        const QJsonObject record = value.toObject();
        const QString path = record.value(Core::EventRecord::Path).toString();
        const QUuid id(record.value(Core::EventRecord::Id).toString());
        // QFileInfo gives size 0 for a file that no longer exists, so such an item enters the
        // queue with 0 bytes.
        queue->addItem(path, id, static_cast<quint64>(QFileInfo(path).size()), 1, false);
    }
    // Emitted last, so the queue already holds an item for each record when the manager receives
    // them.
    emit continueUpload(continued);
}

// Reached directly from resumeInterruptedUploads() and, through the queued connection, from the
// queue's interruptedUploadsGone signal. Each record becomes one line of path and reason.
void MainWindow::tellUploadsGone(const QJsonArray& records)
{
    QStringList lines;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        // Both values go into a single arg() call, which fills the placeholders in one pass. With
        // two chained calls, a path containing %2 would have the reason inserted into it.
        lines.append(tr("%1: %2")
                         .arg(record.value(Core::EventRecord::Path).toString().toHtmlEscaped(),
                              record.value(Core::EventManager::GoneReason).toString().toHtmlEscaped()));
    }
    askBox(QMessageBox::Information,
           normalWeight(tr("These uploads can no longer be continued, each for the reason after it. The history "
                           "tells what became of their unfinished uploads.<br><br>%1")
                            .arg(lines.join(QStringLiteral("<br>")))),
           QMessageBox::Ok);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
