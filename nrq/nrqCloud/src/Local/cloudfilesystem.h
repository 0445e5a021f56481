#pragma once

#include "Foundation/Connection/iconnection.h"
#include "Local/durablerename.h"
#include "Local/rootfolder.h"

#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

struct ListingIteratorState;

/// Storage connection over a folder of the local file system (a local disk or a mounted
/// share): the folder is the one container, objects are files and folders below it. Every
/// file and folder is reached through a descriptor walk from the root (RootFolder), so
/// nothing outside the root is ever read, written or removed.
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
    /// Moves the walk to the next entry that passes the state's name filter; its name below
    /// the walk's folder, null at the end.
    static QString nextListingEntry(ListingIteratorState& state);

protected:
    /// Removes the folders of a walk from the deepest up while they are empty; never the
    /// root, and never a folder that was reached through a link.
    void removePath(const RootFolder::Location& location) const;
    /// Copies count bytes from position of the open file fd (named file in messages) into
    /// device, cut at the end of the file; throws when the file cannot be read or shrinks,
    /// the device refuses, or transfers are stopped.
    void copyFileRangeToStream(int fd, const QString& file, QIODevice& device, qint64 position, qint64 count,
                               const QUuid& id) const;

private:
    RootFolder root() const;
    /// How an upload's new file takes its place (Config::FileSystem::SyncNewFiles).
    DurableRename::When placement() const;

    QUrl m_rootUrl;
    bool m_syncNewFiles = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
