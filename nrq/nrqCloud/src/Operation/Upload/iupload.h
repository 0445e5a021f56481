#pragma once

#include "Operation/ioperation.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Base of every upload: the object key, the caller's source (read in the engine's
/// task thread, so the caller leaves it alone until finished()), the metadata, the
/// bytes uploaded and the provider's answer.
class IUpload : public IOperation
{
    Q_OBJECT

public:
    IUpload(const QString& type, const QVariantMap& cloudConfig, const QString& cloudPath,
            const QVariantMap& meta, QIODevice* device, QObject* parent);
    ~IUpload() override;

    /// Bytes uploaded; complete once finished() has come.
    qint64 size() const;
    /// The provider's answer of the finished upload; empty before.
    QJsonObject info() const;
    QString cloudPath() const;
    /// A part buffer filled before the operation started, to be sent as it is.
    void setStartPartId(const QUuid& id);

protected:
    /// Guards the subclasses' stages and results for all of makeJob and resultJob.
    QMutex m_mutex;
    const QString m_cloudPath;
    QIODevice* const m_device;
    std::atomic<qint64> m_size{0};
    const QVariantMap m_meta;
    QJsonObject m_info;
    QUuid m_startPartId;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
