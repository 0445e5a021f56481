#pragma once

#include "Foundation/cloudtype.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Info {
class Base;
}

namespace Api {

/// The one abstract storage connection every provider implements: configuration,
/// listing, whole and multipart upload, whole and ranged download, delete and signed links.
/// The declaration order of the virtual operations is part of the binary contract.
class IConnection
{
public:
    explicit IConnection(Type type);

    /// Reads "CloudId"; false (and nothing changed) when the key is missing.
    virtual bool setConfig(const QVariantMap& config);
    virtual ~IConnection();

    virtual bool checkConfig(const QString& container, QVariantMap& config) = 0;
    virtual QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                                  const QString& delimiter, ushort maxCount) = 0;
    virtual QJsonObject upload(const QString& container, const QString& path,
                               const QVariantMap& metadata, const QByteArray& data,
                               const QUuid& id) = 0;
    virtual QJsonObject upload(const QString& container, const QString& path,
                               const QVariantMap& metadata, QSharedPointer<QIODevice> device,
                               qint64 size, const QUuid& id) = 0;
    virtual void download(const QString& container, const QString& path, QIODevice& device,
                          QVariantMap& metadata, const QUuid& id) = 0;
    virtual bool delete_(const QString& container, const QJsonObject& object) = 0;
    virtual QJsonArray delete_(const QString& container, const QJsonArray& objects) = 0;
    virtual QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                            const QVariantMap& metadata) = 0;
    virtual QJsonObject endMultipartUpload(const QString& container, const QString& path,
                                           const QByteArray& uploadId,
                                           const QList<QPair<quint64, QByteArray>>& parts) = 0;
    virtual QByteArray uploadMultipart(const QString& container, const QString& path,
                                       const QByteArray& uploadId, quint64 partNumber,
                                       const QByteArray& data, const QUuid& id) = 0;
    virtual QByteArray uploadMultipart(const QString& container, const QString& path,
                                       const QByteArray& uploadId, quint64 partNumber,
                                       QSharedPointer<QIODevice> device, qint64 size,
                                       const QUuid& id) = 0;
    virtual void abortMultipartUpload(const QString& container, const QString& path,
                                      const QByteArray& uploadId) = 0;
    virtual QJsonArray listPartsMultipart(const QString& container, const QString& path,
                                          const QByteArray& uploadId, quint64& marker) = 0;
    virtual QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                    const QByteArray& data) = 0;
    virtual QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                                    QSharedPointer<QIODevice> device,
                                                    qint64 size) = 0;
    /// Bytes position .. position + extent, both ends included.
    virtual QByteArray download(const QString& container, const QString& path, qint64 position,
                                qint64 extent, QVariantMap& metadata, const QUuid& id) = 0;
    virtual void download(const QString& container, const QString& path, qint64 position,
                          qint64 extent, QIODevice& device, QVariantMap& metadata,
                          const QUuid& id) = 0;
    virtual QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) = 0;
    virtual void setHeader(const QString& container, const QString& path,
                           const QMap<QByteArray, QByteArray>& headers) = 0;
    virtual QString signUrl(const QString& container, const QString& path, bool useSsl,
                            const QDateTime& expires) = 0;

    Type type() const;
    /// Account identifier; null until setConfig has read "CloudId".
    const QUuid& id() const;
    bool supportEmptyFolder() const;
    qint64 minimumChunkSize() const;
    qint64 maximumChunkSize() const;
    qint64 maximumChunkCount() const;
    bool supportMultypartThread() const;
    qint64 maxDeleteCount() const;

    IConnection(const IConnection&) = delete;
    IConnection& operator=(const IConnection&) = delete;

protected:
    /// The capability record of the type; never null for a constructed connection.
    const QSharedPointer<Info::Base>& info() const;

private:
    Type m_type;
    QSharedPointer<Info::Base> m_info;
    QUuid m_id;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
