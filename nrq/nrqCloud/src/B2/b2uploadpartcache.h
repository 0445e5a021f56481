#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The part-upload addresses of the large files in progress, one per connection object
/// (so that every worker thread sends its parts to an address of its own), process-wide.
/// Its mutex is held for one look-up, store or removal and never during a request.
class B2UploadPartUrlCache
{
public:
    static B2UploadPartUrlCache& instance();

    /// A copy of the record, or an empty object.
    QJsonObject lookup(const QByteArray& fileId, const QUuid& connection) const;
    void store(const QByteArray& fileId, const QUuid& connection, const QJsonObject& record);
    /// Drops the records of every connection for the file.
    void remove(const QByteArray& fileId);

private:
    B2UploadPartUrlCache() = default;

    mutable QMutex m_mutex;
    QHash<QByteArray, QMap<QUuid, QJsonObject>> m_records;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
