#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>

class QIODevice;

namespace NRQ {
namespace Cloud {
class IOperation;
}

namespace Stream {
namespace Cloud {

/// Outlives a prepared stream destroyed while its downloads run: an engine worker
/// writes into a download's device until the operation has finished, so each device
/// is deleted (and its operation let go by the engine) only then.
class OrphanedDownloads : public QObject
{
public:
    using Download = QPair<QSharedPointer<NRQ::Cloud::IOperation>, QIODevice*>;

    /// Takes the operations and owns the devices; those already finished go at once.
    static void adopt(const QList<Download>& downloads);

    ~OrphanedDownloads() override;

private:
    OrphanedDownloads();
    void onFinished(NRQ::Cloud::IOperation* operation);

    QList<Download> m_downloads;
    QSet<NRQ::Cloud::IOperation*> m_finished;
};

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
