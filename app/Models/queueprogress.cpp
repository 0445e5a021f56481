/*
 * Adds up transfer records into bytes done and total for each queue row. merge() finds the row ids
 * inside a record's name and files the record under row and name; bytes() then combines the names
 * of one row. Counts of running transfers are replaced by each snapshot that mentions the name,
 * while final counts accumulate. No lock is taken here.
 */
#include "Models/queueprogress.h"

#include <QJsonObject>
#include <QJsonValue>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

// A UUID's 36 characters, dashes included, and the two braces.
constexpr int BracedLength = 38;

// A missing, non-numeric or negative value gives 0, since a negative double must not be cast to an
// unsigned type.
quint64 recordNumber(const QJsonObject& record, const QString& key)
{
    const double value = record.value(key).toDouble(0);
    return value > 0 ? static_cast<quint64>(value) : 0;
}

// The words of transfers still under way; any other record is the transfer's last report.
bool isRunningStatus(const QString& status)
{
    return status == QLatin1String("upload") || status == QLatin1String("download")
           || status == QLatin1String("transformation") || status == QLatin1String("read");
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" with lower-case digits only, as QUuid writes it.
bool isBracedLowerUuid(const QChar* text)
{
    // Reads BracedLength characters without a check, so the caller must make sure that many
    // remain.
    if (text[0] != QLatin1Char('{') || text[BracedLength - 1] != QLatin1Char('}'))
        return false;
    for (int i = 1; i < BracedLength - 1; ++i) {
        const ushort c = text[i].unicode();
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

quint64 QueueProgress::Transfer::done() const
{
    // Capped at the size: 60 settled and 50 active of 100 give 100, not 110.
    return qMin(settled + active, size);
}

QList<QUuid> QueueProgress::idsIn(const QString& name)
{
    QList<QUuid> ids;
    const QChar* text = name.constData();
    // The search resumes one character after each brace, so a stray brace does not hide an id
    // behind it, and a name may yield several ids.
    for (int at = name.indexOf(QLatin1Char('{')); at >= 0 && at + BracedLength <= name.size();
         at = name.indexOf(QLatin1Char('{'), at + 1)) {
        if (isBracedLowerUuid(text + at))
            ids.append(QUuid::fromString(QStringView(text + at, BracedLength)));
    }
    return ids;
}

void QueueProgress::merge(const QJsonArray& snapshot, const QSet<QUuid>& rows)
{
    ++m_snapshot;
    for (const QJsonValue& value : snapshot) {
        const QJsonObject record = value.toObject();
        const QString name = record.value(QStringLiteral("name")).toString();
        for (const QUuid& id : idsIn(name)) {
            if (!rows.contains(id))
                continue;
            Transfer& transfer = m_rows[id][name];
            // Cleared once per snapshot, at the name's first record: parts at 10 and 20 make 30,
            // and the next snapshot's 15 and 25 make 40 instead of 70.
            if (transfer.snapshot != m_snapshot) {
                // The name's running parts are reported anew by every snapshot.
                transfer.snapshot = m_snapshot;
                transfer.active = 0;
            }
            transfer.size = qMax(transfer.size, recordNumber(record, QStringLiteral("size")));
            const quint64 count = recordNumber(record, QStringLiteral("count"));
            // A settled count is never taken back, so a final report must reach merge() in one
            // snapshot only.
            if (isRunningStatus(record.value(QStringLiteral("status")).toString()))
                transfer.active += count;
            else
                transfer.settled += count;
        }
    }
}

QueueProgress::Bytes QueueProgress::bytes(const QUuid& row) const
{
    Bytes bytes;
    const auto found = m_rows.constFind(row);
    if (found == m_rows.constEnd())
        return bytes;
    // Every operation of an item registers the item's total, so the row's size is the
    // largest a record carries; their sum would count the item once per file.
    for (const Transfer& transfer : found.value()) {
        // Two files of a 100-byte item both carry size 100; with 30 and 20 done, the row shows 50
        // of 100.
        bytes.total = qMax(bytes.total, transfer.size);
        bytes.done += transfer.done();
    }
    // Each name is capped by its own size, but their sum can still pass the row's total.
    bytes.done = qMin(bytes.done, bytes.total);
    bytes.found = !found.value().isEmpty();
    return bytes;
}

QJsonArray QueueProgress::records() const
{
    QJsonArray records;
    for (const QHash<QString, Transfer>& transfers : m_rows) {
        for (auto it = transfers.cbegin(); it != transfers.cend(); ++it) {
            // The count is the plain sum, without the cap that done() applies. JSON numbers are
            // doubles, exact for integers up to 2^53.
            records.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                       {QStringLiteral("size"), static_cast<double>(it->size)},
                                       {QStringLiteral("count"), static_cast<double>(it->settled + it->active)}});
        }
    }
    return records;
}

// Settled counts go too, so a row merged again later starts from zero.
void QueueProgress::forget(const QUuid& row)
{
    m_rows.remove(row);
}

void QueueProgress::clear()
{
    m_rows.clear();
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
