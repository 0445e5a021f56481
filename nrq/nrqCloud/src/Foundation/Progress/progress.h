#pragma once

#include <QJsonArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

class QDataStream;

namespace NRQ {
namespace Cloud {
namespace Utility {

/// Receiving half of the progress channel: one object per process whose own
/// thread keeps the table of transfers and the global byte totals, and hands
/// out snapshots of it. Increments may be negative (bytes taken back): no count
/// and no total goes below 0.
class Progress : public QObject
{
    Q_OBJECT

public:
    /// One transfer of the table.
    class Item
    {
    public:
        enum Status : int {
            Unknown = 0,
            Upload = 1,
            Download = 2,
            Finished = 3,
            Error = 4,
            Interrupted = 5,
            Reset = 6,
            Transformation = 7,
            TransformationFinished = 8,
            Read = 9,
            ReadFinished = 10,
        };

        /// Reads id, size, name and group of a registration message.
        Item(QDataStream& stream, Status status);

        QUuid id() const { return m_id; }
        QUuid groupId() const { return m_groupId; }
        QString name() const { return m_name; }
        qint64 size() const { return m_size; }
        quint64 count() const { return m_count; }
        Status status() const { return m_status; }

        /// Reads the downloaded and uploaded increments, applies the one that
        /// counts for this status and returns the change made (0 when none counts).
        qint64 update(QDataStream& stream);
        /// Applies a signed change, never below a count of 0; returns the change made.
        qint64 update(qint64 change);
        void changeStatus(Status status);

        static QString status2String(Status status);

    private:
        QUuid m_id;
        QUuid m_groupId;
        QString m_name;
        Status m_status = Unknown;
        qint64 m_size = 0;
        quint64 m_count = 0;
    };

    class ProgressPrivate;

    static const char* const ADDRESS;

    explicit Progress(QObject* parent = nullptr);
    ~Progress() override;

    /// Appends one record per transfer of a snapshot to items and sets the
    /// global totals. Finished transfers are returned once, then dropped.
    void progress(QJsonArray& items, quint64& download, quint64& upload);

    /// The process-wide object, created on first call and never destroyed.
    static QPointer<Progress> instance()
    {
        static QPointer<Progress> object(new Progress(nullptr));
        return object;
    }

signals:
    /// A transfer's byte count was set (registration, report, take-back, reset): emitted
    /// on the table's thread once the message is applied, with no lock held.
    void countChanged(const QUuid& id, const QString& name, quint64 count);

private:
    ProgressPrivate* d;
    // progress() may run on several threads at once; this guards what was last logged.
    QMutex m_logMutex;
    QJsonArray m_loggedItems;
    quint64 m_loggedDownload = 0;
    quint64 m_loggedUpload = 0;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
