/*
 * Holds what uploads share: target path, metadata, source device, size and cancellation.
 * Cancelling sets a flag that isCancelled reports and stops the transfer registered under the
 * current transfer id.
 */
#include "Operation/Upload/iupload.h"

#include "Foundation/Utility/transferstops.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Operation {

// The transfer id starts as the operation's own id, available here because the base class is
// already constructed; setTransferId can replace it.
IUpload::IUpload(const QString& type, const QVariantMap& cloudConfig, const QString& cloudPath,
                 const QVariantMap& meta, QIODevice* device, QObject* parent)
    : IOperation(type, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_device(device)
    , m_meta(meta)
    , m_transferId(id())
{
}

IUpload::~IUpload() = default;

qint64 IUpload::size() const
{
    return m_size.load();
}

QJsonObject IUpload::info() const
{
    return m_info;
}

QString IUpload::cloudPath() const
{
    return m_cloudPath;
}

void IUpload::setStartPartId(const QUuid& id)
{
    QMutexLocker locker(&m_mutex);
    m_startPartId = id;
}

void IUpload::cancel()
{
    markCancelled();
}

QString IUpload::beforeBeginSent()
{
    return QString();
}

bool IUpload::jobGoingOut(const QJsonObject&)
{
    return true;
}

bool IUpload::isCancelled() const
{
    return m_cancelled.load();
}

QString IUpload::cancelledText()
{
    return QCoreApplication::translate("QObject", "The upload was cancelled");
}

QUuid IUpload::transferId() const
{
    return m_transferId;
}

void IUpload::setTransferId(const QUuid& id)
{
    m_transferId = id;
}

bool IUpload::markCancelled()
{
    // The exchange lets only the first caller through, even when several threads cancel at once.
    // The flag is set before the stop, so code that the stop interrupts already sees isCancelled()
    // as true.
    if (m_cancelled.exchange(true))
        return false;
    Utility::TransferStops::stop(m_transferId);
    return true;
}

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
