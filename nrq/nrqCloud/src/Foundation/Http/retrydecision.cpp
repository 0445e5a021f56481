#include "Foundation/Http/retrydecision.h"

#include "Foundation/Http/httpcall.h"
#include "Foundation/Utility/transferstops.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

RetryDecision::RetryDecision(HttpCall& call)
    : m_call(call)
    , m_retry(QStringLiteral("CloudHttpPrivate"), 0, 0)
{
    const QUuid transfer = call.id;
    if (!transfer.isNull())
        m_retry.setPause([transfer](quint32 milliseconds) { Utility::TransferStops::pause(transfer, milliseconds); });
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
