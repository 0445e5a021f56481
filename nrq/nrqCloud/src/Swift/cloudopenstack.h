#pragma once

#include "Foundation/Connection/cloudhttp.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <memory>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

class CloudOpenStackPrivate;

/// Storage connection of OpenStack Swift and the services built on it: containers per
/// region, JSON listings, single uploads, static large objects made of segments, ranged
/// downloads, deletion and temporary URLs; every request goes through the private frame.
class CloudOpenStack : public CloudHttp
{
public:
    /// Takes the private part from the private-part factory (or the provider plug-in).
    explicit CloudOpenStack(Type type = TypeOpenstack);
    /// Takes ownership of the given private part; throws InternalError when it is null.
    CloudOpenStack(Type type, CloudOpenStackPrivate* d);

    bool setConfig(const QVariantMap& config) override;
    ~CloudOpenStack() override;

    /// Applies config and authenticates; a refused login throws.
    bool checkConfig(const QString& container, QVariantMap& config) override;
    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                          const QString& delimiter, ushort maxCount) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       const QByteArray& data, const QUuid& id) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override;
    void download(const QString& container, const QString& path, QIODevice& device,
                  QVariantMap& metadata, const QUuid& id) override;
    /// Deletes the object (a large object with its segments); true also when it was gone.
    bool delete_(const QString& container, const QJsonObject& object) override;
    /// Refused with UnsupportedOperation: Swift accounts here have no batch delete.
    QJsonArray delete_(const QString& container, const QJsonArray& objects) override;
    QByteArray beginMultipartUpload(const QString& container, const QString& path,
                                    const QVariantMap& metadata) override;
    QJsonObject endMultipartUpload(const QString& container, const QString& path,
                                   const QByteArray& uploadId,
                                   const QList<QPair<quint64, QByteArray>>& parts) override;
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               const QByteArray& data, const QUuid& id) override;
    QByteArray uploadMultipart(const QString& container, const QString& path,
                               const QByteArray& uploadId, quint64 partNumber,
                               QSharedPointer<QIODevice> device, qint64 size,
                               const QUuid& id) override;
    /// Removes what this upload's own folder holds, its saved metadata last; a segment that the
    /// object stored under the name uses stays, and so do the segments directly in the
    /// object's segment folder, which no upload id names.
    void abortMultipartUpload(const QString& container, const QString& path,
                              const QByteArray& uploadId) override;
    /// Every part of the upload found on the service; marker is 0 on return.
    QJsonArray listPartsMultipart(const QString& container, const QString& path,
                                  const QByteArray& uploadId, quint64& marker) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            const QByteArray& data) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            QSharedPointer<QIODevice> device,
                                            qint64 size) override;
    QByteArray download(const QString& container, const QString& path, qint64 position,
                        qint64 extent, QVariantMap& metadata, const QUuid& id) override;
    void download(const QString& container, const QString& path, qint64 position, qint64 extent,
                  QIODevice& device, QVariantMap& metadata, const QUuid& id) override;
    /// Not offered: throws UnsupportedOperation.
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    /// Not offered: throws UnsupportedOperation.
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    QString signUrl(const QString& container, const QString& path, bool useSsl,
                    const QDateTime& expires) override;

    bool createContainers(const QJsonObject& params) override;
    /// Not offered: false, nothing sent.
    bool removeContainers(const QString& name) override;
    QJsonDocument containers() override;

    const QUrl& endpoint() const override;
    void setEndpoint(const QUrl& endpoint) override;
    /// Empty: a Swift account always names its authentication address.
    QUrl defaultEndpoint() const override;

    /// Removes the segments that the large object's manifest names; true when done.
    bool removeSegments(const QString& container, const QString& path);
    /// One DELETE; a missing object counts as deleted, any other refusal throws.
    bool simpleDelete(const QString& container, const QString& path);

    /// The lower-case hex MD5 of everything the device holds from its position on; the
    /// position is restored. Empty for a null device.
    static QByteArray calculateETag(QSharedPointer<QIODevice> device);

protected:
    CloudOpenStackPrivate* d_func() const { return m_d; }

private:
    CloudOpenStack(Type type, std::unique_ptr<CloudOpenStackPrivate>&& d);

    QByteArray putSegment(const QString& container, const QString& path, const QByteArray& uploadId,
                          quint64 partNumber, QSharedPointer<QIODevice> device, qint64 size, const QUuid& id);
    /// Every object below the folder, paging to the end.
    QJsonArray listFolder(const QString& container, const QString& folder);
    /// Part records of the segments directly in the object's segment folder (the layout
    /// without a folder per upload), each naming its segment object.
    QJsonArray sharedSegmentParts(const QString& container, const QString& path);
    /// The segments ("/container/object") directly in the object's segment folder that used
    /// does not name, all listing pages read.
    QStringList unusedSharedSegments(const QString& container, const QString& path, const QSet<QString>& used);
    /// The segments ("/container/object") that the static large object stored under path
    /// names; empty when none is stored, the failure of any other answer.
    QSet<QString> storedSegments(const QString& container, const QString& path);
    /// The reply headers of the object stored under path, read as a manifest (HEAD with
    /// multipart-manifest=get); NoContent when nothing is stored there.
    QMap<QByteArray, QByteArray> storedObjectHeaders(const QString& container, const QString& path);
    /// The segment names ("/container/object") of a static large object's manifest;
    /// empty when the object is no such manifest.
    QStringList manifestSegments(const QString& container, const QString& path);

    CloudOpenStackPrivate* m_d;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
