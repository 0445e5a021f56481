/*
 * Adds up the bytes below one folder by walking a local or a cloud listing, and gives no total
 * once the shared stop flag is up. A local walk polls the flag between entries. A cloud walk
 * blocks inside its listing, so it is entered in a mutex-guarded map through which stop() can
 * reach it.
 */
#include "GUI/Panes/foldersizejobs.h"

#include "Core/Operation/cloudlisting.h"
#include "Core/Operation/filesystemlisting.h"

#include <QFileInfo>
#include <QStringList>

namespace NRQ {
namespace Skovel {
namespace GUI {

using Core::Operation::CloudListing;
using Core::Operation::FileSystemListing;

bool FolderSizeJobs::stop()
{
    const bool was = m_stopped.exchange(true);
    std::lock_guard<std::mutex> locker(m_mutex);
    // The lock is held across these calls: the listings live on the stack of measureCloud(), whose
    // remove() has to wait here before its listing can go.
    for (auto it = m_listings.cbegin(); it != m_listings.cend(); ++it)
        it.key()->stop(it.value());
    return was;
}

bool FolderSizeJobs::isStopped() const
{
    return m_stopped.load();
}

std::optional<quint64> FolderSizeJobs::measureLocal(const Item& folder)
{
    FileSystemListing walker(QList<Item>{folder}, QStringList(), false, false, FileSystemListing::Report,
                             QStringList(), FileSystemListing::NoFilter);
    quint64 total = 0;
    while (!walker.atEnd()) {
        if (m_stopped.load())
            return std::nullopt;
        const FileSystemListing::Entry entry = walker.next();
        if (!entry.path.isEmpty())
            total += static_cast<quint64>(QFileInfo(entry.path).size());
    }
    return total;
}

std::optional<quint64> FolderSizeJobs::measureCloud(const QVariantMap& settings, const Item& folder)
{
    const QUuid id = QUuid::createUuid();
    CloudListing listing(id);
    if (!add(&listing, id))
        return std::nullopt;
    listing.list(settings, QList<Item>{folder}, QString());
    // Taken out before the function returns, or stop() could later call into a dead stack object.
    // The flag is tested again below because a stop may have cut the walk short, leaving a partial
    // total.
    remove(&listing);
    if (m_stopped.load() || listing.isStopped() || listing.failed())
        return std::nullopt;
    return listing.totalSize();
}

bool FolderSizeJobs::add(CloudListing* listing, const QUuid& id)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // Checked under the lock: a stop either sees this walk or this walk sees the stop.
    if (m_stopped.load())
        return false;
    m_listings.insert(listing, id);
    return true;
}

void FolderSizeJobs::remove(CloudListing* listing)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_listings.remove(listing);
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
