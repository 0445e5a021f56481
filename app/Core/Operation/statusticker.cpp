#include "Core/Operation/statusticker.h"

#include "Core/Operation/queueoperationmanager.h"

#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

StatusTicker::StatusTicker(QObject* parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_timer.setInterval(IntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StatusTicker::tick);
}

StatusTicker::~StatusTicker()
{
    m_timer.stop();
    m_pool.waitForDone();
}

void StatusTicker::start()
{
    m_timer.start();
}

void StatusTicker::stop()
{
    m_timer.stop();
}

void StatusTicker::tick()
{
    if (!m_measuring.testAndSetAcquire(0, 1))
        return;
    // The totals read the progress table under locks of their own: off the caller's thread.
    QtConcurrent::run(&m_pool, [this] {
        QueueOperationManager* queue = QueueOperationManager::instance();
        queue->updateTotals();
        // The pool's one thread runs the next tick after this one, so it may be asked now.
        m_measuring.storeRelease(0);
        queue->updateSpeed();
    });
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
