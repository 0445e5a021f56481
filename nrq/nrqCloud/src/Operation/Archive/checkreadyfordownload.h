#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Archive {

/// Asks whether the restored copy of an archived object can be read; each check is an
/// operation of its own.
class CheckReadyForDownload : public IOperationSimple
{
    Q_OBJECT

public:
    CheckReadyForDownload(const QVariantMap& cloudConfig, const QString& path, QObject* parent);
    ~CheckReadyForDownload() override;

    bool isReady() const;
    const QString& path() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_path;
    bool m_ready = false;
};

} // namespace Archive
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
