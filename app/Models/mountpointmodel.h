#pragma once

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QMap>
#include <QSharedPointer>
#include <QUuid>
#include <QVector>

namespace NRQ {
namespace Skovel {

namespace Core {
class MountPoint;
}

namespace Models {

/// The volumes of the volume watcher as a flat list, the root file system first: column 0
/// the id, column 1 the name with the volume's icon and, under the user role, whether it
/// can be ejected. Relays a lost volume together with the root volume to fall back to.
class MountPointModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit MountPointModel(QObject* parent = nullptr);
    ~MountPointModel() override;

    /// Fills the rows from the watcher without model signals; called before a view is set.
    void load();
    /// The root volume's id; null until the watcher reported one.
    const QUuid& rootId() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    /// The lost volume's id, then the root volume's id.
    void unmounted(QUuid id, QUuid rootId);
    void sendRootId(QUuid id);

public slots:
    void onUpdate();
    void onUnmounted(QUuid id);

private:
    void fill(const QMap<QUuid, QSharedPointer<Core::MountPoint>>& points);

    QUuid m_rootId;
    QVector<QUuid> m_rows;
    QFileIconProvider m_iconProvider;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
