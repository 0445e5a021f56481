#pragma once

#include "Operation/ioperationsimple.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Reads one byte range of an object into the engine's memory store and hands the
/// bytes over through data(). The range is position .. position + size, both ends
/// included; its size + 1 bytes are reserved in the store before the job goes out.
class DownloadBlob : public IOperationSimple
{
    Q_OBJECT

public:
    DownloadBlob(const QVariantMap& cloudConfig, const QString& cloudPath, quint64 position, quint64 size,
                 QObject* parent);
    ~DownloadBlob() override;

    /// The bytes read; empty until a successful answer, and after a failure.
    const QByteArray& data() const;
    /// The object's metadata as the provider reported it.
    const QVariantMap& metaData() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_cloudPath;
    const quint64 m_position;
    const quint64 m_size;
    QByteArray m_data;
    QVariantMap m_metaData;
    QUuid m_reservation;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
