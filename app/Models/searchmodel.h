#pragma once

#include "Core/Operation/Panes/panemodels.h"

#include <QAbstractItemModel>
#include <QFuture>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QVector>

class QFileSystemWatcher;
class QThreadPool;

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Search {
class SearchManager;
}
} // namespace Core

namespace Models {

/// The rows of a search tab ("ModelType" 3): the hits of one search of a volume or an
/// account, in the order they arrive, in four columns. The search runs on a thread pool
/// of the model's own, one at a time; local rows can be renamed, and rows whose files
/// are gone disappear. Column 1 gives a row's byte count under Qt::UserRole.
class SearchModel : public QAbstractItemModel, public Core::Operation::SearchPaneModel
{
    Q_OBJECT

public:
    enum Role {
        StorageIdRole = 27,
        ConfigRole = 31
    };

    SearchModel(const QUuid& id, QObject* parent = nullptr);
    /// Stops the running search and waits for it.
    ~SearchModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    /// Renames a local result (edit role, column 0).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    QUuid id() const;
    QUuid storageId() const override;
    void setStorageId(const QUuid& id);
    /// 1 a local volume, 2 a storage account.
    int storageType() const override;
    /// Sets the storage type and follows changes to the results for it.
    void watchChanges(int storageType);
    /// The object whose fileDeleted(QString) and folderDeleted(QString) report what the
    /// transfers deleted (the operation manager); cloud searches follow it.
    static void setDeletionNotifier(QObject* notifier);
    QString& searchData();
    QString searchData() const override;
    void setSearchData(const QString& data);
    QString rootDir() const override;
    void setRootDir(const QString& rootDir);
    QVariantMap config() const override;
    void setConfig(const QVariantMap& config);
    /// Removes every row.
    void clear();
    /// Starts a search with the stored parameters; a running one is stopped first.
    void startSearch();
    void setSelectedItems(const QList<QPair<quint64, QString>>& items);
    void clearSelectedItems();
    QList<QPair<quint64, QString>>& selectedItems() override;

    /// Whether a search task is running.
    bool isSearching() const;

signals:
    void searchStarted(int storageType, QString rootDir, QString data, QVariantMap config);
    void searchStopped();

public slots:
    /// A file or folder at the path changed or, for a cloud search, was deleted (an
    /// object's listing name, or "container/folder/" for a folder).
    void onFileChanged(QString fileName);

private slots:
    void insertItem(QJsonObject row);
    void onSearchThreadStarted(int storageType, QString rootDir, QString data, QVariantMap config);
    void onSearchThreadStopped();

private:
    void onSearchStarted(quint64 sequence, int storageType, QString rootDir, QString data, QVariantMap config);
    void removeRowAt(int row);
    QString fullPath(const QJsonObject& row) const;

    QUuid m_id;
    QUuid m_storageId;
    int m_storageType = 1;
    QVector<QJsonObject> m_rows;
    QVariantMap m_config;
    QString m_rootDir;
    QString m_searchData;
    QList<QPair<quint64, QString>> m_selectedItems;
    QPointer<QFileSystemWatcher> m_watcher;
    mutable QMutex m_rowsMutex;
    QSharedPointer<Core::Search::SearchManager> m_manager;
    QFuture<void> m_searchFuture;
    QThreadPool* m_pool = nullptr;
    // Numbers of the latest search started and the latest one stopped (under the lock),
    // so that a stop that comes before its search's manager exists still stops it.
    quint64 m_started = 0;
    quint64 m_stopped = 0;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
