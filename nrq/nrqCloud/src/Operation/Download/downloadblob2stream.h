#pragma once

#include "Operation/ioperationsimple.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Reads one byte range of an object into the caller's device (written on a worker
/// thread; the caller leaves it alone until finished()). The range is position ..
/// position + size, both ends included.
class DownloadBlob2Stream : public IOperationSimple
{
    Q_OBJECT

public:
    DownloadBlob2Stream(const QVariantMap& cloudConfig, const QString& cloudPath, quint64 position, quint64 size,
                        QIODevice* device, QObject* parent);
    ~DownloadBlob2Stream() override;

    const QVariantMap& metaData() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    // Kept as text: a key with "%" or other characters a URL would change must reach
    // the provider as it is.
    const QString m_cloudPath;
    const quint64 m_position;
    const quint64 m_size;
    QIODevice* const m_device;
    QVariantMap m_metaData;
    QUuid m_streamId;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
