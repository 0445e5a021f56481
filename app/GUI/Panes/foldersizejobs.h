#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <mutex>
#include <optional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
class CloudListing;
}
} // namespace Core

namespace GUI {

/// The folder measurements a pane runs on the global thread pool and their stop flag.
/// The pane holds it by shared pointer and so do its jobs, which may outlive the pane.
/// Only the (size, path) pair and the account settings travel to a job: the models and
/// the view stay on the GUI thread.
class FolderSizeJobs
{
public:
    using Item = QPair<quint64, QString>;

    /// Sets the stop flag and ends the running cloud walks after their current page;
    /// returns the former state. Any thread.
    bool stop();
    bool isStopped() const;

    /// The bytes below a local folder (files, links and empty folders each by their own
    /// size); nothing when stopped meanwhile.
    std::optional<quint64> measureLocal(const Item& folder);
    /// The bytes of every object below a cloud folder; nothing when stopped meanwhile or
    /// when a listing page failed.
    std::optional<quint64> measureCloud(const QVariantMap& settings, const Item& folder);

private:
    bool add(Core::Operation::CloudListing* listing, const QUuid& id);
    void remove(Core::Operation::CloudListing* listing);

    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    QHash<Core::Operation::CloudListing*, QUuid> m_listings;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
