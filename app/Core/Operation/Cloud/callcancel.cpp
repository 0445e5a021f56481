/*
 * Pairs a CallStop, which the thread running the call binds, with a Qt signal that can wake the
 * thread waiting for it.
 */
#include "Core/Operation/Cloud/callcancel.h"

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

CallCancel::CallCancel(QObject* parent)
    : QObject(parent)
{
}

bool CallCancel::isRaised() const
{
    return m_stop.isRaised();
}

QString CallCancel::lastAddress() const
{
    return m_stop.lastAddress();
}

const ::NRQ::Cloud::Utility::CallStop& CallCancel::stop() const
{
    return m_stop;
}

void CallCancel::raise()
{
    if (m_stop.isRaised())
        return;
    // Set before the signal, so a slot called by raised() already finds isRaised() true.
    m_stop.raise();
    emit raised();
}

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
