#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// The resume records of the multipart uploads that run, in "uploads_VantixSkovel.json"
/// beside the event journal: written before the upload is begun at the provider (an
/// intent, without upload id), again once the provider issued the id and as parts are
/// stored, so that an upload cut off by a crash or a kill is offered at the next start like
/// a cancelled one, or found and aborted at the provider when its id was never written.
/// Every write replaces the file whole, so a process that dies at any instant leaves the
/// former or the new records. Safe from any thread and from the user's other processes.
class ResumeStore
{
public:
    static ResumeStore& instance();
    static QString filePath();

    /// Adds the record, or replaces the one with the same "ID", as this process's; when it
    /// cannot, error (where given) tells why.
    bool write(const QJsonObject& record, QString* error = nullptr);
    /// As write, and the record whose id is replaced goes in the same write: a process that
    /// dies meanwhile leaves one of the two, never both.
    bool replace(const QString& replaced, const QJsonObject& record, QString* error = nullptr);
    /// Drops the records with these ids; the file is not touched when none has one.
    void remove(const QSet<QString>& ids);
    /// The records of processes that ended before their uploads did, without the process mark.
    QList<QJsonObject> leftovers();
    /// Every record as stored, with the "Session" of the process that wrote it.
    QList<QJsonObject> all();

private:
    ResumeStore() = default;

    QJsonArray readLocked() const;
    bool writeLocked(const QJsonArray& records, QString* error = nullptr) const;

    QMutex m_mutex;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
