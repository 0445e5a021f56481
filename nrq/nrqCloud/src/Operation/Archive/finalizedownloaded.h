#pragma once

#include "Operation/ioperationsimple.h"

namespace NRQ {
namespace Cloud {
namespace Operation {
namespace Archive {

/// Tells the provider that the restored object has been downloaded (Azure Blob moves
/// it back to its archive tier; Amazon S3 lets the copy expire by itself).
class FinalizeDownloaded : public IOperationSimple
{
    Q_OBJECT

public:
    FinalizeDownloaded(const QVariantMap& cloudConfig, const QString& path, QObject* parent);
    ~FinalizeDownloaded() override;

    const QString& path() const;

protected:
    QJsonDocument execJob() override;
    void execResult(const QJsonObject& result) override;

private:
    const QString m_path;
};

} // namespace Archive
} // namespace Operation
} // namespace Cloud
} // namespace NRQ
