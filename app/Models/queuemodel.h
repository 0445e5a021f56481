#pragma once

#include "Models/queueitem.h"

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVector>

class QTimer;

namespace NRQ {
namespace Skovel {
namespace Models {

/// The list behind the transfer-queue window: the queue's active rows followed by its
/// rows of interrupted uploads, re-read once a second and whenever the queue changes.
class QueueModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    /// One queue row.
    using Item = QueueItem;

    explicit QueueModel(QObject* parent = nullptr);
    ~QueueModel() override;

    /// The first filling.
    void load();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void empty();

private slots:
    void updateModel();

private:
    static QVector<QPointer<Item>> currentRows();
    void watch(const QVector<QPointer<Item>>& rows);
    // A row being deleted leaves the list at once, announced while it can still answer.
    void rowGone();

    // Guarded: the queue deletes its rows on its own schedule.
    QVector<QPointer<Item>> m_rows;
    QTimer* m_timer = nullptr;
    bool m_resumeRead = false;
    quint64 m_resumeGeneration = 0;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
