#pragma once

// Runs one request through the application's operation manager and transfer queue, as the
// copy window submits it, while what the window runs on the GUI thread (the queue model,
// the status ticker) runs too; waits on the GUI thread's event loop until no queue row is
// left, at most the bound of benchwait.h. Gives the seconds and the GUI thread's longest
// event-loop stall meanwhile.

#include "Core/Operation/data.h"
#include "Core/Operation/operationmanager.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Core/Operation/statusticker.h"
#include "Models/queuemodel.h"
#include "benchwait.h"
#include "guistallprobe.h"

#include <QElapsedTimer>

// type: what the window asks for (copy unless told). False when rows were still in the
// queue at the bound.
inline bool runThroughQueue(NRQ::Skovel::Core::Operation::Data* data, double& seconds, double& stallMs,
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
    // The request's rows are in the queue from assignIds on.
    const bool emptied = BenchWait::until([] { return QueueOperationManager::instance()->items().isEmpty(); });
    seconds = timer.nsecsElapsed() / 1e9;
    stallMs = probe.stop();
    return emptied;
}
