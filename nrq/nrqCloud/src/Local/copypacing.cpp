#include "Local/copypacing.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"

#include <QThread>

#include <utility>

namespace NRQ {
namespace Cloud {
namespace Api {

CopyPacing::CopyPacing()
    : m_stopped([] { return ClientCurl::Terminate.load(); })
    , m_sleep([](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); })
{
}

CopyPacing::CopyPacing(std::function<bool()> stopped, std::function<void(int)> sleep)
    : m_stopped(std::move(stopped))
    , m_sleep(std::move(sleep))
{
}

bool CopyPacing::stopped() const
{
    return m_stopped && m_stopped();
}

void CopyPacing::checkStop() const
{
    if (stopped())
        throw Exception::Terminated();
}

void CopyPacing::pause() const
{
    if (m_sleep)
        m_sleep(SliceMs);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
