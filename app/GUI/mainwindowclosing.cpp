// Closing the main window: the question while transfers run, then the ordered stop of
// the search, the panes, the transfers, the engine and the operation thread; the window
// state saved ahead of the end.

#include "GUI/mainwindow.h"

#include "Core/Operation/abandoneduploads.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Search/searchcontrol.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/processsession.h"
#include "Core/startup.h"
#include "Core/transferengine.h"
#include "Foundation/Utility/bandwidth.h"
#include "GUI/Panes/panelcontrolwidget.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/mainwidgetsidebar.h"
#include "Log/nrqdebug.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <memory>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

// How long running transfers get to end as cancelled ones (with their resume data)
// before the engine is stopped under them.
constexpr int CancelWaitMs = 30000;

void waitForOperationThread()
{
    QThread* thread = Core::Operation::OperationManager::threadInstance();
    if (!thread->isRunning())
        return;
    QEventLoop loop;
    QObject::connect(thread, SIGNAL(finished()), &loop, SLOT(quit()), Qt::QueuedConnection);
    thread->quit();
    if (!thread->isFinished())
        loop.exec();
}

// The aborts' wait runs on a thread of its own, so the window still paints meanwhile.
void waitForOwnAborts(int timeoutMs)
{
    std::unique_ptr<QThread> waiter(
        QThread::create([timeoutMs] { Core::Operation::AbandonedUploads::waitForOwnAborts(timeoutMs); }));
    QEventLoop loop;
    QObject::connect(waiter.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    waiter->start();
    loop.exec();
    waiter->wait();
}

} // namespace

void MainWindow::setAbortWaitMs(int milliseconds)
{
    m_abortWaitMs = milliseconds;
}

bool MainWindow::transfersRunning()
{
    if (m_transfersRunning)
        return m_transfersRunning();
    return Core::Operation::OperationManager::instance()->hasActiveOperations();
}

void MainWindow::stopPanels()
{
    if (PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr) {
        for (const QPointer<PanelWidget>& pane : panes->panels()) {
            if (pane)
                pane->stop();
        }
    }
}

void MainWindow::saveWindowState()
{
    if (PanelControlWidget* panes = m_mainWidget ? m_mainWidget->panels() : nullptr) {
        for (const QPointer<PanelWidget>& pane : panes->panels()) {
            if (pane)
                pane->saveTabs();
        }
    }
    saveGeometryState();
}

void MainWindow::saveGeometryState()
{
    Core::Settings::SettingsManager& settings = Core::Settings::SettingsManager::instance();
    settings.setFullScreen(isFullScreen());
    settings.setRect(geometry());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    onMenusClose();
    if (m_closing)
        return;
    const bool transfers = transfersRunning();
    if (transfers) {
        const int answer = askBox(QMessageBox::Question,
                                  QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                                      .arg(QStringLiteral("Do you realy want terminate all operations <br>"
                                                          "and close application?")),
                                  QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    stopInOrder(transfers);
    m_closing = true;
    event->accept();
}

void MainWindow::stopBackgroundWork()
{
    stopInOrder(transfersRunning());
}

void MainWindow::stopInOrder(bool transfers)
{
    if (m_workStopped)
        return;
    m_workStopped = true;
    m_statusTimer->stop();
    emit Core::Search::SearchControl::instance()->searchStopped();

    stopPanels();
    if (transfers) {
        Core::Operation::OperationManager::instance()->stop();
        // Running uploads end as cancelled ones, so their resume data reach the journal
        // before the engine goes. Throttled transfers must not hold the stop up, but the
        // limit goes only once the uploads have seen their cancel: unthrottled, an upload
        // could finish its last parts first and leave nothing to resume. The stored limit
        // stays as it is.
        Core::Operation::OperationManager::cancelAll(CancelWaitMs, [] {
            if (Cloud::Utility::Bandwidth* bandwidth = Cloud::Utility::Bandwidth::instance())
                bandwidth->setNetworkMaxSpeed(0);
        });
    }
    // A window without its session lock keeps no resume data: what it cancelled is aborted
    // while the provider can still be reached. Its own aborts run apart from the older kept
    // ones, which do not count here. One that outlasts the wait is named in the log, with
    // whether it stays kept for the next start.
    if (!Core::ProcessSession::isHeld())
        waitForOwnAborts(m_abortWaitMs > 0 ? m_abortWaitMs : CancelWaitMs);
    Core::TransferEngine::stop();
    if (transfers)
        Core::StartUp::applySpeedLimit();

    waitForOperationThread();
    NrqDebug("SKV").info() << "Background work stopped";
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
