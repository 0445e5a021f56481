#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Aborts {

/// "abandoned_uploads_VantixSkovel.json" beside the event journal: the aborts not ended
/// yet, so that a later start tries again what this one could not. Shared with the user's
/// other processes; every read-change-write is one step under a mutex and a lock file. A
/// damaged file is copied aside (logged with both paths) before anything writes over it,
/// and then holds the records that could still be read of it.
class KeptAborts
{
public:
    static QString filePath();
    /// The kept records; empty when the file is missing; of a damaged file those still whole.
    static QJsonArray read();
    /// Whether the file holds the abort of this key now.
    static bool holds(const QString& key);
    /// Adds the abortable records that the file lacks; the keys it holds afterwards of these
    /// records (where it cannot be written, only those it held before). added, where given,
    /// gets the keys it gained.
    static QSet<QString> keep(const QList<QJsonObject>& records, QSet<QString>* added = nullptr);
    /// Drops the records of these keys; records added meanwhile stay.
    static void forget(const QSet<QString>& keys);
};

} // namespace Aborts
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
