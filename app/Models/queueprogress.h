#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace NRQ {
namespace Skovel {
namespace Models {

/// The progress records of the queue rows, kept per row and per transfer name: the
/// progress table hands an ended transfer out once and then drops it, and the parts of
/// one download share a name and the file's size. Not locked; its owner guards it.
class QueueProgress
{
public:
    /// A row's bytes over its transfers; found is false until one has registered.
    struct Bytes
    {
        quint64 total = 0;
        quint64 done = 0;
        bool found = false;
    };

    /// Takes in one snapshot of the table ("name", "size", "count", "status"); a record
    /// counts for each row whose braced id its name holds.
    void merge(const QJsonArray& snapshot, const QSet<QUuid>& rows);
    /// Total: the sum of the sizes of the row's transfer names; done: the sum over the
    /// names of their bytes done, at most the name's size.
    Bytes bytes(const QUuid& row) const;
    /// One record ("name", "size", "count") per transfer name of every row.
    QJsonArray records() const;
    void forget(const QUuid& row);
    void clear();

    /// The ids a name holds in their braced lower-case form, as QUuid writes them.
    static QList<QUuid> idsIn(const QString& name);

private:
    struct Transfer
    {
        quint64 size = 0;
        // Bytes of the parts that ended (the table reports those once).
        quint64 settled = 0;
        // Bytes of the running parts in the latest snapshot that held the name.
        quint64 active = 0;
        quint64 snapshot = 0;

        quint64 done() const;
    };

    QHash<QUuid, QHash<QString, Transfer>> m_rows;
    quint64 m_snapshot = 0;
};

} // namespace Models
} // namespace Skovel
} // namespace NRQ
