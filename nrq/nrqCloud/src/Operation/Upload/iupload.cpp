#include "Operation/Upload/iupload.h"

#include <QMutexLocker>

namespace NRQ {
namespace Cloud {
namespace Operation {

IUpload::IUpload(const QString& type, const QVariantMap& cloudConfig, const QString& cloudPath,
                 const QVariantMap& meta, QIODevice* device, QObject* parent)
    : IOperation(type, cloudConfig, parent)
    , m_cloudPath(cloudPath)
    , m_device(device)
    , m_meta(meta)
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

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
