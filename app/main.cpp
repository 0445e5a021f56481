// The application's entry point: start-up and shut-down in their fixed order.

#include "Core/Operation/abandoneduploads.h"
#include "Core/mountpointmanager.h"
#include "Core/startup.h"
#include "GUI/mainwindow.h"
#include "Log/nrqdebug.h"

#include <QApplication>
#include <QThreadPool>

using namespace NRQ::Skovel;

int main(int argc, char* argv[])
{
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QApplication application(argc, argv);

    Core::StartUp::beforeWindow();

    int code = 0;
    {
        GUI::MainWindow window(nullptr);
        Core::StartUp::placeWindow(window);
        Core::MountPointManager::instance()->start();
        Core::StartUp::showWindow(window);
        NRQ::NrqDebug("SKV").info() << "Main window shown";

        code = application.exec();
        NRQ::NrqDebug("SKV").info() << "Event loop ended, code:" << code;

        // A quit without the window's close handler (a signal) still ends the transfers.
        window.stopBackgroundWork();
        Core::MountPointManager::instance()->stop();
        NRQ::NrqDebug("SKV").info() << "Volume watcher stopped";
        QThreadPool::globalInstance()->waitForDone(-1);
        NRQ::NrqDebug("SKV").info() << "Thread pool drained";
        // The window's own aborts run on a worker of their own.
        Core::Operation::AbandonedUploads::waitForAborts();
        NRQ::NrqDebug("SKV").info() << "Aborts of unfinished uploads ended";
    }
    NRQ::NrqDebug("SKV").info() << "Main window destroyed, application ends";
    return code;
}
