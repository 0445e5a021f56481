#pragma once

#include "Foundation/Connection/iconnection.h"

#include <QUrl>

class QFile;

namespace NRQ {
namespace Cloud {
namespace Api {

class RootPath;
struct ListingIteratorState;

/// Storage connection over a folder of the local file system (a local disk or a mounted
/// share): the folder is the one container, objects are files and folders below it.
class CloudFileSystem : public IConnection
{
public:
    CloudFileSystem();

    bool setConfig(const QVariantMap& config) override;
    ~CloudFileSystem() override;
    bool checkConfig(const QString& container, QVariantMap& config) override;
    QJsonDocument listing(const QString& container, const QString& prefix, QString& marker,
                          const QString& delimiter, ushort max) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       const QByteArray& data, const QUuid& id) override;
    QJsonObject upload(const QString& container, const QString& path, const QVariantMap& metadata,
                       QSharedPointer<QIODevice> device, qint64 size, const QUuid& id) override;
    void download(const QString& container, const QString& path, QIODevice& device,
                  QVariantMap& metadata, const QUuid& id) override;
    bool delete_(const QString& container, const QJsonObject& object) override;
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
    void abortMultipartUpload(const QString& container, const QString& path,
                              const QByteArray& uploadId) override;
    QJsonArray listPartsMultipart(const QString& container, const QString& path,
                                  const QByteArray& uploadId, quint64& marker) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            const QByteArray& data) override;
    QPair<bool, QByteArray> checkUploadPart(quint64 partNumber, const QJsonArray& parts,
                                            QSharedPointer<QIODevice> device,
                                            qint64 size) override;
    QByteArray download(const QString& container, const QString& path, qint64 from, qint64 last,
                        QVariantMap& metadata, const QUuid& id) override;
    void download(const QString& container, const QString& path, qint64 from, qint64 last,
                  QIODevice& device, QVariantMap& metadata, const QUuid& id) override;
    QMap<QByteArray, QByteArray> header(const QString& container, const QString& path) override;
    void setHeader(const QString& container, const QString& path,
                   const QMap<QByteArray, QByteArray>& headers) override;
    QString signUrl(const QString& container, const QString& path, bool useSsl,
                    const QDateTime& expires) override;

    /// The root folder as a local-file URL ending with "/"; empty before setConfig.
    const QUrl& rootUrl() const;

    /// Key of an interrupted listing in the process-wide listing cache.
    static QString listingCacheKey(const QString& rootPath, const QString& prefix,
                                   const QString& delimiter, const QString& marker);
    /// The next path of the walk that passes the state's name filter; null at the end.
    static QString nextListingEntry(ListingIteratorState& state);
    /// Whether the folder has no entries at all, hidden and system ones included.
    static bool isFolderEmpty(const QString& path);

protected:
    /// Removes the folder and the folders above it while they are empty, never the root.
    void removePath(const QString& folder) const;
    /// Copies count bytes from position of the open file into device (cut at the end of
    /// the file); throws when the file cannot be read or shrinks, or the device refuses.
    void copyFileRangeToStream(QFile& file, QIODevice& device, qint64 position, qint64 count,
                               const QUuid& id) const;

private:
    RootPath root() const;

    QUrl m_rootUrl;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
