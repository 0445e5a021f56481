/*
 * Sends byte counts to a progress reporter, under a null id for the global totals and under the
 * transfer's own id, and sums them so that takeBack can withdraw them in one step. If the reporter
 * can't be constructed, the pointer stays null and both calls do nothing.
 */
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

// Defined here because the header only declares ProgressReporter, and unique_ptr needs the full
// type to delete it.
ProgressSender::~ProgressSender() = default;

void ProgressSender::report(quint64 downloaded, quint64 uploaded)
{
    if (!m_reporter)
        return;
    m_reporter->update(QUuid(), downloaded, uploaded);
    // A null id already counted towards the global totals.
    if (!m_transfer.isNull())
        m_reporter->update(m_transfer, downloaded, uploaded);
    m_downloaded += downloaded;
    m_uploaded += uploaded;
}

void ProgressSender::takeBack()
{
    if (!m_reporter || m_downloaded + m_uploaded == 0)
        return;
    try {
        m_reporter->takeBack(QUuid(), m_downloaded, m_uploaded);
        if (!m_transfer.isNull())
            m_reporter->takeBack(m_transfer, m_downloaded, m_uploaded);
    } catch (const std::exception& e) {
        NrqDebug("NRC").warning() << "Progress channel failed:" << e.what();
    }
    // Cleared after a caught failure too, so a second call doesn't withdraw the same bytes twice.
    m_downloaded = 0;
    m_uploaded = 0;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
