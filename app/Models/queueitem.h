#pragma once

#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Models {

/// One queue row: a root item the user selected, named by its global id; the queue
/// creates and deletes it. Its bytes done and total are read from the progress records
/// whose name holds the global id, on the calling thread.
class QueueItem : public QObject
{
    Q_OBJECT

public:
    /// kind: 1 local, 2 cloud.
    QueueItem(const QString& path, const QUuid& globalId, quint64 size, int kind, QObject* parent = nullptr);
    ~QueueItem() override;

    QString name();
    /// Bytes done: over the row's transfer names (the parts of one download share one),
    /// the sum of each name's bytes done, at most its size; 0 while the row does not run.
    quint64 processedSize();
    /// Total bytes: the sum of the sizes of the row's transfer names, the size given at
    /// creation until one registers; 0 while the row does not run.
    quint64 size();
    /// The last total stored, whether the row runs or not.
    quint64 storedSize() const;

    bool isFolder() const;
    bool isCancelled() const;
    bool isInterrupted() const;
    bool isMove() const;
    const QString& path() const;
    const QUuid& globalId() const;
    const QJsonArray& uploadInfo() const;
    int kind() const;
    void setCancelled(bool cancelled);
    void setInterrupted(bool interrupted);
    void setMove(bool move);
    void setUploadInfo(const QJsonArray& records);

signals:
    void remove();

private:
    bool m_isFolder = false;
    bool m_cancelled = false;
    bool m_interrupted = false;
    bool m_move = false;
    QString m_path;
    QString m_name;
    QUuid m_globalId;
    quint64 m_size = 0;
    quint64 m_processed = 0;
    int m_kind = 0;
    QJsonArray m_uploadInfo;
    // The GUI, the totals tick and operations measure a row at once.
    mutable QMutex m_mutex;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
