/*
 * Keeps the devices of unfinished downloads alive until their operations end. adopt() disposes of
 * finished entries at once and hands the rest to one keeper, which has no parent and deletes
 * itself. Each finished() signal leads to onFinished(), which frees that operation's device and
 * removes the operation.
 */
#include "Cloud/orphaneddownloads.h"

#include "Operation/ioperation.h"

#include <QIODevice>

namespace NRQ {
namespace Stream {
namespace Cloud {

OrphanedDownloads::OrphanedDownloads() = default;

OrphanedDownloads::~OrphanedDownloads()
{
    // Operations are let go here, outside their own finished() emission.
    for (const Download& download : qAsConst(m_downloads))
        delete download.second;
}

void OrphanedDownloads::adopt(const QList<Download>& downloads)
{
    auto* keeper = new OrphanedDownloads;
    for (const Download& download : downloads) {
        NRQ::Cloud::IOperation* operation = download.first.data();
        if (!operation || operation->isComplite()) {
            delete download.second;
            if (operation)
                operation->remove();
            continue;
        }
        keeper->m_downloads.append(download);
        connect(operation, &NRQ::Cloud::IOperation::finished, keeper,
                [keeper, operation] { keeper->onFinished(operation); });
    }
    if (keeper->m_downloads.isEmpty())
        delete keeper;
}

void OrphanedDownloads::onFinished(NRQ::Cloud::IOperation* operation)
{
    // A repeated finished() must neither remove the operation again nor count twice below.
    if (m_finished.contains(operation))
        return;
    m_finished.insert(operation);
    for (Download& download : m_downloads) {
        if (download.first.data() == operation) {
            delete download.second;
            // Nulled so that the destructor's delete does nothing for this entry.
            download.second = nullptr;
        }
    }
    operation->remove();
    // Deferred, because the keeper's shared pointers must hold the operation while its signal is
    // still being delivered.
    if (m_finished.size() == m_downloads.size())
        deleteLater();
}

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
