#pragma once

#include <QUuid>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Utility {
class ProgressReporter;
}

namespace Api {

/// Reports the bytes a local-folder transfer moved, to the global totals and to the transfer;
/// a progress channel that cannot be reached costs the transfer nothing but its progress.
class ProgressSender
{
public:
    explicit ProgressSender(const QUuid& transfer);
    ~ProgressSender();

    ProgressSender(const ProgressSender&) = delete;
    ProgressSender& operator=(const ProgressSender&) = delete;

    void report(quint64 downloaded, quint64 uploaded);
    /// Takes back everything reported so far: those bytes are not kept where they went.
    /// Never throws.
    void takeBack();

private:
    QUuid m_transfer;
    quint64 m_downloaded = 0;
    quint64 m_uploaded = 0;
    std::unique_ptr<Utility::ProgressReporter> m_reporter;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
