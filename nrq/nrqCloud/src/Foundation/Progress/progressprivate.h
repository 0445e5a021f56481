#pragma once

#include "Foundation/Progress/progress.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVarLengthArray>

#include <atomic>
#include <functional>

#include <pthread.h>

class QByteArray;
class QDataStream;

namespace NRQ {
namespace Cloud {
namespace Utility {

/// The progress table with its consumer thread; the owner starts the thread.
class Progress::ProgressPrivate
{
public:
    using Items = QHash<QUuid, QSharedPointer<Item>>;

    /// A count that one message set.
    struct Change
    {
        QUuid id;
        QString name;
        quint64 count = 0;
    };
    /// The counts one message set: its transfer's and its group's.
    using Changes = QVarLengthArray<Change, 2>;

    ProgressPrivate();
    /// Stops and joins the consumer thread when one runs.
    ~ProgressPrivate();

    ProgressPrivate(const ProgressPrivate&) = delete;
    ProgressPrivate& operator=(const ProgressPrivate&) = delete;

    /// Thread entry: runs run() on the ProgressPrivate given as argument.
    static void* start(void* self);
    void run();

    Changes parceData(QByteArray& message);
    void globalUpdate(QDataStream& stream);
    QPair<quint64, quint64> globalProgress();
    /// Final items leave the table; active ones stay and are copied, so later
    /// messages do not change the snapshot.
    Items progress();

    /// A byte array read from the stream as UTF-8 text up to its first zero byte.
    static QString readText(QDataStream& stream);
    /// A uuid text read as by readText(); text that does not parse gives the null uuid.
    static QUuid readUuid(QDataStream& stream);
    static bool isActive(Item::Status status);

    /// Told on the consumer thread what each message changed, after the mutex is released.
    std::function<void(const Changes&)> changed;

    pthread_t thread = 0;
    std::atomic<bool> stop{false};
    quint64 download = 0;
    quint64 upload = 0;
    QMutex mutex;
    Items items;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
