/*
 * Lists the volumes known to the mount-point watcher as rows that hold nothing but ids. data()
 * looks a volume up again on each read, so a row whose volume has gone gives empty values until
 * the next update. load() and onUpdate() share fill(), but only onUpdate() tells attached views
 * about the change. An unmount leaves the rows alone and is passed on with the root id that fill()
 * last stored.
 */
#include "Models/mountpointmodel.h"

#include "Core/mountpointmanager.h"

#include <QDir>
#include <QFileInfo>

namespace NRQ {
namespace Skovel {
namespace Models {

using Core::MountPoint;
using Core::MountPointManager;

namespace {

QSharedPointer<MountPoint> record(const QUuid& id)
{
    MountPointManager* watcher = MountPointManager::instance().data();
    return watcher ? watcher->mountPoint(id) : QSharedPointer<MountPoint>();
}

QMap<QUuid, QSharedPointer<MountPoint>> volumes()
{
    MountPointManager* watcher = MountPointManager::instance().data();
    return watcher ? watcher->mountPoints() : QMap<QUuid, QSharedPointer<MountPoint>>();
}

} // namespace

MountPointModel::MountPointModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    MountPointManager* watcher = MountPointManager::instance().data();
    if (watcher) {
        connect(watcher, SIGNAL(update()), this, SLOT(onUpdate()));
        connect(watcher, SIGNAL(unmounted(QUuid)), this, SLOT(onUnmounted(QUuid)));
    }
}

MountPointModel::~MountPointModel() = default;

void MountPointModel::load()
{
    m_rows.clear();
    fill(volumes());
}

const QUuid& MountPointModel::rootId() const
{
    return m_rootId;
}

void MountPointModel::fill(const QMap<QUuid, QSharedPointer<MountPoint>>& points)
{
    // The map runs in id order, and prepending lifts the root above it: ids A, B, C with B as root
    // give rows B, A, C.
    for (auto it = points.cbegin(); it != points.cend(); ++it) {
        if (QDir(it.value()->path()).isRoot()) {
            m_rootId = it.key();
            emit sendRootId(m_rootId);
            m_rows.prepend(it.key());
        } else {
            m_rows.append(it.key());
        }
    }
}

void MountPointModel::onUpdate()
{
    // The range given to beginRemoveRows() includes its last row, so an empty list must skip it: 0
    // rows would announce 0 to -1.
    if (!m_rows.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
        m_rows.clear();
        endRemoveRows();
    }
    // One copy for the count and the rows: the watcher may change in between.
    const QMap<QUuid, QSharedPointer<MountPoint>> points = volumes();
    // With no volumes the list stays empty, while m_rootId keeps the id of the last root seen.
    if (points.isEmpty())
        return;
    // fill() adds exactly one row per map entry to the list emptied above, so the announced range
    // matches what is inserted.
    beginInsertRows(QModelIndex(), 0, points.size() - 1);
    fill(points);
    endInsertRows();
}

void MountPointModel::onUnmounted(QUuid id)
{
    emit unmounted(id, m_rootId);
}

QModelIndex MountPointModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex MountPointModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int MountPointModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int MountPointModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant MountPointModel::data(const QModelIndex& index, int role) const
{
    // A view may hold an index from before a refresh, so the row is checked again before m_rows is
    // read.
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return QVariant();
    const QSharedPointer<MountPoint> point = record(m_rows.at(index.row()));
    if (!point)
        return QVariant();
    if (role == Qt::DisplayRole && index.column() == 0)
        return point->id();
    if (index.column() != 1)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return point->name();
    case Qt::DecorationRole:
        // A network path is not looked at from the GUI thread: its host may not answer.
        if (point->isNetwork())
            return m_iconProvider.icon(QFileIconProvider::Network);
        return m_iconProvider.icon(QFileInfo(point->path()));
    case Qt::UserRole:
        // One reason is enough: an external disk gives true even when neither ejectable nor
        // removable, and a fixed internal local disk gives false.
        return point->isEjectable() || point->isRemovable() || point->isNetwork() || !point->isInternal();
    default:
        return QVariant();
    }
}

QVariant MountPointModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical || role != Qt::DisplayRole)
        return QAbstractItemModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return tr("ID");
    case 1:
        return tr("Name");
    default:
        return QVariant();
    }
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
