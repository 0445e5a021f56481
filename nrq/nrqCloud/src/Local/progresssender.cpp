#include "Local/progresssender.h"

#include "Foundation/Progress/progressreporter.h"
#include "Log/nrqdebug.h"

#include <exception>

namespace NRQ {
namespace Cloud {
namespace Api {

ProgressSender::ProgressSender(const QUuid& transfer)
    : m_transfer(transfer)
{
    try {
        m_reporter.reset(new Utility::ProgressReporter);
    } catch (const std::exception& e) {
        NrqDebug("NRC").warning() << "Progress channel not available:" << e.what();
    }
}

ProgressSender::~ProgressSender() = default;

void ProgressSender::report(quint64 downloaded, quint64 uploaded)
{
    if (!m_reporter)
        return;
    m_reporter->update(QUuid(), downloaded, uploaded);
    // A null id already counted towards the global totals.
    if (!m_transfer.isNull())
        m_reporter->update(m_transfer, downloaded, uploaded);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
