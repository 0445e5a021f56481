#pragma once

#include "Core/Operation/operation.h"

#include <QFile>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Copies one cloud object to another account by way of a local temporary file: a
/// download operation fetches it into the temporary-files folder, then the engine
/// uploads that file under the target folder and the file is removed. Ends with
/// finished(id) on every path, with the outcome of the failing step in its record.
class CloudToCloudOperation : public Operation
{
    Q_OBJECT

public:
    /// targetFolder: the key prefix in the target settings' container that receives the object.
    CloudToCloudOperation(const QVariantMap& sourceSettings, const QVariantMap& targetSettings, const QUuid& id,
                          const QString& sourceKey, const QString& temporaryPath, const QString& targetFolder,
                          const QJsonObject& object, QObject* parent = nullptr);
    ~CloudToCloudOperation() override;

    const QString& temporaryPath() const;
    /// The key the upload uses; empty before the download has finished.
    const QString& targetKey() const;

public slots:
    bool startOperation() override;

private slots:
    void onOperationFinished() override;
    void onUploadFinished();

private:
    void end();

    QString m_temporaryPath;
    QString m_targetFolder;
    QVariantMap m_targetSettings;
    QJsonObject m_object;
    QString m_targetKey;
    QJsonObject m_downloadEvent;
    QSharedPointer<QFile> m_file;
    QSharedPointer<NRQ::Cloud::IOperation> m_upload;
    bool m_ended = false;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
