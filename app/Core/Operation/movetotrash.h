#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Moves selected local files and folders to the user's trash (on Linux the
/// freedesktop.org trash in the user's data folder) in one background request that
/// nobody waits for; an item that cannot be trashed is passed over without a message.
class MoveToTrash : public QObject
{
    Q_OBJECT

public:
    /// items: (size, path) pairs of the selection; only the paths are used.
    explicit MoveToTrash(const QList<QPair<quint64, QString>>& items, QObject* parent = nullptr);

    /// Hands every path to the trash on a global pool task and returns at once; the
    /// future tells when the task is done (callers need not look).
    QFuture<void> run();

private:
    QList<QPair<quint64, QString>> m_items;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
