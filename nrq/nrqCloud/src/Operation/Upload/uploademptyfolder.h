#pragma once

#include "Operation/Upload/iupload.h"

namespace NRQ {
namespace Cloud {
namespace Operation {

/// Creates the empty object that marks an empty folder, where the provider accepts one.
class UploadEmptyFolder : public IUpload
{
    Q_OBJECT

public:
    UploadEmptyFolder(const QVariantMap& cloudConfig, const QString& cloudPath, QObject* parent);
    ~UploadEmptyFolder() override;

    QJsonDocument makeJob() override;
    void resultJob(const QJsonDocument& result) override;

private:
    enum Stage : int {
        NotBuilt = 0,
        Sent = 1,
        Handled = 2,
    };

    Stage m_stage = NotBuilt;
};

} // namespace Operation
} // namespace Cloud
} // namespace NRQ
