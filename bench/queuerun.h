#pragma once

// Runs one request through the application's operation manager and transfer queue, as the
// copy window submits it, while what the window runs on the GUI thread (the queue model,
// the status ticker) runs too; waits on the GUI thread's event loop until no queue row is
// left. Gives the seconds and the GUI thread's longest event-loop stall meanwhile.

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/statusticker.h"
#include "Models/queuemodel.h"
#include "guistallprobe.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// type: what the window asks for (copy unless told).
inline double runThroughQueue(NRQ::Skovel::Core::Operation::Data* data, double& stallMs,
                              int type = NRQ::Skovel::Core::Operation::Copy)
{
    using NRQ::Skovel::Core::Operation::OperationManager;
    using NRQ::Skovel::Core::Operation::QueueOperationManager;
    // Made once, as the window is there before the transfer.
    static auto* model = new NRQ::Skovel::Models::QueueModel;
    static auto* ticker = new NRQ::Skovel::Core::Operation::StatusTicker;
    Q_UNUSED(model);
    ticker->start();
    GuiStallProbe probe;
    probe.start();
    QElapsedTimer timer;
    timer.start();
    data->assignIds();
    OperationManager* manager = OperationManager::instance();
    QMetaObject::invokeMethod(manager, [manager, data, type] { manager->execOperation(type, data); },
                              Qt::QueuedConnection);
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (QueueOperationManager::instance()->items().isEmpty())
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    stallMs = probe.stop();
    return seconds;
}
