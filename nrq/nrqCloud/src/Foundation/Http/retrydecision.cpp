#include "Foundation/Http/retrydecision.h"

#include "Foundation/Http/httpcall.h"
#include "Foundation/Utility/callstop.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

constexpr qint64 PauseSliceMs = 50;

// A cancelled transfer, or a stopped call, does not sit out its pause: the next attempt is
// refused at once.
void pauseUnlessStopped(const QUuid& transfer, quint32 milliseconds)
{
    const QDeadlineTimer end{qint64(milliseconds)};
    while (!Utility::TransferStops::isStopped(transfer) && !Utility::CallStop::raisedHere()) {
        const qint64 left = end.remainingTime();
        if (left <= 0)
            return;
        QThread::msleep(static_cast<unsigned long>(std::min(left, PauseSliceMs)));
    }
}

} // namespace

RetryDecision::RetryDecision(HttpCall& call)
    : m_call(call)
    , m_retry(QStringLiteral("CloudHttpPrivate"), 0, 0)
{
    const QUuid transfer = call.id;
    if (!transfer.isNull())
        m_retry.setPause([transfer](quint32 milliseconds) { pauseUnlessStopped(transfer, milliseconds); });
}

bool RetryDecision::next()
{
    // Checked before the pause: waiting would not bring the bytes back.
    if (!m_call.canRepeat()) {
        NrqDebug("NRC").warning() << "Request cannot be repeated: the stream cannot be rewound";
        return false;
    }
    m_retry.retry();
    if (!m_retry)
        return false;
    if (!m_call.rewind()) {
        NrqDebug("NRC").warning() << "Request cannot be repeated: the stream cannot be rewound";
        return false;
    }
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
