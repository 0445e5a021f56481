#pragma once

#include "Operation/ioperationsimple.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Reads a whole object into the caller's device from its current position (written
/// on a worker thread; the caller leaves it alone until finished()).
class Download2Stream : public IOperationSimple
{
    Q_OBJECT

public:
    Download2Stream(const QVariantMap& cloudConfig, const QString& cloudPath, QIODevice* device, QObject* parent);
    ~Download2Stream() override;

    const QVariantMap& metaData() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_cloudPath;
    QIODevice* const m_device;
    QVariantMap m_metaData;
    QUuid m_streamId;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
