/*
 * Mirrors the queue's rows in a one-column list that views can follow. A timer and the queue's own
 * signal both lead to updateModel(), which compares the current rows with m_rows and announces
 * only the differences, falling back to a reset when the order changed. Between refreshes,
 * rowGone() takes out a row as it is being deleted. Progress numbers are not kept here: data()
 * asks the item for them on each read.
 */
#include "Models/queuemodel.h"

#include "Core/Operation/queueoperationmanager.h"
#include "Core/eventmanager.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QThread>
#include <QTimer>

namespace NRQ {
namespace Skovel {
namespace Models {

using Core::Operation::QueueOperationManager;

QueueModel::QueueModel(QObject* parent)
    : QAbstractItemModel(parent)
    , m_timer(new QTimer(this))
{
    // Queued, so the refresh runs from the event loop of the model's thread even when the queue
    // signals from another one.
    connect(QueueOperationManager::instance(), &QueueOperationManager::updateModel, this, &QueueModel::updateModel,
            Qt::QueuedConnection);
    connect(m_timer, &QTimer::timeout, this, &QueueModel::updateModel, Qt::QueuedConnection);
    m_timer->start(1000);
}

QueueModel::~QueueModel() = default;

QVector<QPointer<QueueModel::Item>> QueueModel::currentRows()
{
    QVector<QPointer<Item>> rows;
    for (Item* item : QueueOperationManager::instance()->items())
        rows.append(item);
    for (Item* item : QueueOperationManager::instance()->interruptedItems())
        rows.append(item);
    return rows;
}

// Called on each refresh with mostly the same rows; the unique connection keeps one link per item.
// It is direct so that rowGone() runs inside the item's destructor.
void QueueModel::watch(const QVector<QPointer<Item>>& rows)
{
    for (const QPointer<Item>& row : rows) {
        if (row)
            connect(row.data(), &Item::remove, this, &QueueModel::rowGone,
                    Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    }
}

void QueueModel::rowGone()
{
    // A row deleted on another thread is left to the next refresh.
    if (QThread::currentThread() != thread())
        return;
    // The item is still in its own destructor here, so its guarded pointer is not yet null and can
    // be matched with the sender.
    const QObject* gone = sender();
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).data() == gone) {
            beginRemoveRows(QModelIndex(), i, i);
            m_rows.remove(i);
            endRemoveRows();
            return;
        }
    }
}

// Announces an insertion and then replaces the whole list, so it must be called while the model is
// still empty.
void QueueModel::load()
{
    const QVector<QPointer<Item>> rows = currentRows();
    if (rows.isEmpty()) {
        emit empty();
        return;
    }
    watch(rows);
    beginInsertRows(QModelIndex(), 0, rows.size() - 1);
    m_rows = rows;
    endInsertRows();
}

void QueueModel::updateModel()
{
    // Reading the journal takes its lock and the disk: only after a write that may have
    // changed what can be continued, or, while no transfer runs, to see whether what is
    // offered still can be (its file or its account may have changed).
    Core::EventManager& journal = Core::EventManager::instance();
    QueueOperationManager* queue = QueueOperationManager::instance();
    // Taken before the journal is read: a write that comes in during the reading changes the
    // number again and causes another reading at the next refresh.
    const quint64 generation = journal.resumeGeneration();
    const bool recheck = !queue->hasActiveItems() && !queue->interruptedItems().isEmpty();
    if (!m_resumeRead || generation != m_resumeGeneration || recheck) {
        m_resumeRead = true;
        m_resumeGeneration = generation;
        // Done before currentRows(), so rows it adds to or takes from the queue show in this same
        // refresh.
        journal.restoreInterruptedUploads();
    }
    const QVector<QPointer<Item>> rows = currentRows();
    watch(rows);
    // Rows that left the queue go first, then the new ones are put in their places.
    for (int i = m_rows.size() - 1; i >= 0; --i) {
        if (!m_rows.at(i) || !rows.contains(m_rows.at(i))) {
            beginRemoveRows(QModelIndex(), i, i);
            m_rows.remove(i);
            endRemoveRows();
        }
    }
    // Counts how many remaining rows occur in the new list in the same order. Old A, C against new
    // A, B, C gives 2 of 2, so insertions are enough; old C, A gives only 1, as nothing follows C,
    // and the model is reset.
    int kept = 0;
    for (const QPointer<Item>& row : rows) {
        if (kept < m_rows.size() && m_rows.at(kept) == row)
            ++kept;
    }
    if (kept != m_rows.size()) {
        // The remaining rows changed their order: start over.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    } else {
        // Rows before j already equal the new list. With A, C becoming A, B, C, B is inserted at
        // 1, which moves C to 2, where it matches.
        for (int j = 0; j < rows.size(); ++j) {
            if (j < m_rows.size() && m_rows.at(j) == rows.at(j))
                continue;
            beginInsertRows(QModelIndex(), j, j);
            m_rows.insert(j, rows.at(j));
            endInsertRows();
        }
    }
    if (m_rows.isEmpty()) {
        emit empty();
        return;
    }
    // Items do not announce their progress to the model, so each refresh marks all rows as changed
    // to make views read the numbers again.
    emit dataChanged(index(0, 0), index(m_rows.size() - 1, 0));
}

QModelIndex QueueModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column != 0 || row >= m_rows.size())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex QueueModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int QueueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int QueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant QueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    // Null when the item was deleted on another thread and the next refresh has not yet dropped
    // its row.
    Item* item = m_rows.at(index.row()).data();
    if (!item)
        return QVariant();
    // With a single column, the row's facts are spread over roles: bytes done under EditRole, the
    // total under DisplayPropertyRole. Both ask the queue during the call.
    switch (role) {
    case Qt::DisplayRole:
        return item->name();
    case Qt::DecorationRole:
        return QFileIconProvider().icon(item->isFolder() ? QFileIconProvider::Folder : QFileIconProvider::File);
    case Qt::EditRole:
        return item->processedSize();
    case Qt::WhatsThisRole:
        return item->isCancelled();
    case Qt::DisplayPropertyRole:
        return item->size();
    case Qt::DecorationPropertyRole:
        return item->isFolder();
    case Qt::WhatsThisPropertyRole:
        return item->isInterrupted();
    case Qt::UserRole:
        return item->globalId();
    default:
        return QVariant();
    }
}

QVariant QueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section;
    return QAbstractItemModel::headerData(section, orientation, role);
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
