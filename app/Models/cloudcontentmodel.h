#pragma once

#include "Core/Operation/Panes/panemodels.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFileIconProvider>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {
class ListingObject;
}
} // namespace Cloud

namespace Skovel {
namespace Core {
class Account;
namespace Operation {
namespace Cloud {
class CloudOperation;
}
} // namespace Operation
} // namespace Core

namespace Models {

inline constexpr char Nrq_CloudContentModel[] = "Nrq_CloudContentModel";

/// The rows of a pane tab that shows a cloud account: its containers, or one folder level
/// of a container (the objects and folders directly under a prefix, delimiter "/"), as a
/// flat table of five columns. Every provider request is a one-shot cloud operation on
/// the global thread pool; folder levels arrive in pages of 1000. Each navigation carries
/// a sequence number and only the latest one's answers change the rows and the path.
/// Lives on the GUI thread.
class CloudContentModel : public QAbstractItemModel, public Core::Operation::CloudPaneModel
{
    Q_OBJECT

public:
    /// One row. Kinds: 0 container, 1 file, 2 folder.
    struct Item
    {
        /// A container row: size 0, path the name followed by "/".
        Item(const QString& container, const QDateTime& created);
        /// An object row of one folder level inside the container.
        Item(const QString& container, const Cloud::Api::ListingObject& entry);
        Item(const QString& name, const QDateTime& modified, quint64 size, int kind, const QString& path);

        QString name;
        QDateTime modified;
        quint64 size = 0;
        int kind = 0;
        QString path;
    };

    enum Column {
        NameColumn = 0,
        SizeColumn = 1,
        TypeColumn = 2,
        ModifiedColumn = 3,
        PathColumn = 4,
        ColumnCount = 5
    };

    /// The model class for the account's provider type; null for other types or no account.
    static CloudContentModel* create(const QSharedPointer<Core::Account>& account, const QUuid& accountId,
                                     QObject* parent);

    CloudContentModel(const QSharedPointer<Core::Account>& account, const QUuid& accountId, QObject* parent);
    ~CloudContentModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// The committed path: what the rows show ("" or "/" the containers, "c/" a
    /// container's root, "c/prefix/" a folder).
    QString& path() override;
    /// The configuration the model lists with; inside a container with "ContainerName".
    QVariantMap& settings() override;
    QUuid& accountId() override;
    QString& accountName();
    QList<QPair<quint64, QString>>& selectedItems() override;
    /// The paths of the object rows of the shown folder, all its pages.
    QStringList& listedPaths();
    /// The listed paths, as the requests read them.
    QStringList& sourceSelection() override;
    int cloudType() const;

    /// Object key (one leading "/") -> provider file id, of every page of the shown folder.
    QMap<QString, QString> fileIds() const override;
    /// Object key (one leading "/") -> "dd.MM.yyyy hh:mm:ss", of every page of the shown folder.
    QMap<QString, QString> modifiedTimes() const override;

    /// Stores the path to open first ("a/b/" form); an empty path is ignored.
    void setDefaultPath(const QString& path);
    /// The first listing: the default path when it names a container, else the containers.
    void openDefaultPath();
    void openPath(const QString& path);
    /// No folder page is taken or requested afterwards; returns the former state.
    bool stop();

    /// Size-column text of a row; callable from any thread.
    void setFolderSize(int row, const QString& text);
    void clearFolderSizes();
    void setSelectedItems(const QList<QPair<quint64, QString>>& items);
    void clearSelectedItems();
    /// The first row whose text in the column is the container name followed by name.
    QModelIndex indexByName(const QString& name, int column) const;

signals:
    /// A request has been started.
    void update();
    /// The rows of a container list or of one page are in.
    void complite();
    /// A request failed; the text says why (the rows show the container list then).
    void error(QString message);

public slots:
    /// Lists the committed path again.
    void updateModel();
    void nameChanged(QString name, QUuid id);

private slots:
    void savePath();

private:
    using Operation = QSharedPointer<Core::Operation::Cloud::CloudOperation>;
    using Call = std::function<void(Core::Operation::Cloud::CloudOperation&)>;
    using Done = std::function<void(const Operation&)>;

    /// Runs the call on the global pool; done follows on this thread unless the model is
    /// gone by then. The task keeps the operation alive until its call has returned.
    void launch(const QVariantMap& settings, const Call& call, const Done& done);

    void listContainers(quint64 sequence);
    void openContainer(const QString& container, quint64 sequence);
    void listFolder(const QString& container, const QString& prefix, const QString& marker, bool appending,
                    quint64 sequence);

    void onContainersListed(const Operation& operation, quint64 sequence);
    void onContainerChecked(const Operation& operation, quint64 sequence);
    void onPageListed(const Operation& operation, bool appending, quint64 sequence);
    void appendPage(Core::Operation::Cloud::CloudOperation& operation, bool appending);

    bool isCurrent(quint64 sequence) const;
    bool isB2() const;
    void removeAllRows();
    QVariantMap withFreshId(QVariantMap settings) const;

    mutable QMutex m_mutex;
    QString m_path;
    QString m_requestedPath;
    QString m_accountName;
    QString m_defaultPath;
    QList<QPair<quint64, QString>> m_selectedItems;
    QStringList m_listedPaths;
    int m_cloudType = -1;
    QVariantMap m_settings;
    QVariantMap m_baseSettings;
    QMap<int, QString> m_folderSizes;
    QUuid m_accountId;
    std::atomic<bool> m_stopped{false};
    quint64 m_sequence = 0;
    QVector<QSharedPointer<Item>> m_rows;
    QFileIconProvider m_iconProvider;

    mutable QMutex m_keysMutex;
    QMap<QString, QString> m_fileIds;
    QMap<QString, QString> m_modifiedTimes;

    // Operations whose answer this model still waits for.
    QHash<Core::Operation::Cloud::CloudOperation*, Operation> m_pending;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
