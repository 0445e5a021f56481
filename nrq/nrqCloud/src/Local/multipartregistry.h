#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The state of one local-folder multipart upload between its calls.
struct MultipartUpload
{
    /// A part that lies in the assembly.
    struct Placed
    {
        qint64 offset = 0;
        qint64 size = 0;
        QByteArray tag;
    };
    /// A part kept in a file of its own until its place in the assembly is known.
    struct Waiting
    {
        QString file;
        qint64 size = 0;
        QByteArray tag;
    };

    QString rootPath;
    /// The real folder names from the root down to the destination's folder.
    QStringList folder;
    /// The destination's name in that folder.
    QString destination;
    /// The temporary in that folder that holds the placed parts one after another.
    QString assembly;
    /// The destination's mode once the upload is finished.
    int mode = 0600;
    /// Parts 1 to n, in the assembly in their order.
    QMap<quint64, Placed> placed;
    QMap<quint64, Waiting> waiting;
    /// Bytes of the placed parts.
    qint64 length = 0;
    /// Whether a thread is writing the assembly; only that thread touches it.
    bool busy = false;

    /// The number of the part that goes at the end of the assembly.
    quint64 nextNumber() const;
    /// Whether a waiting part can be placed now (the next one, or one sent again).
    bool hasPlaceableWaiting() const;
};

/// The process-wide registry of open local-folder multipart uploads, keyed by upload id. Its
/// mutex is held only while an entry is read or changed, never during file work. What a new
/// process needs of an upload is kept on disk as well (MultipartStaging) and adopted again.
class MultipartRegistry
{
public:
    /// The one registry of the process (multipartFileRegistry), created on first use.
    static MultipartRegistry& instance();

    /// Registers an upload under a new id (a braced uuid text) and returns the id.
    QByteArray insert(const MultipartUpload& upload);
    /// Registers an upload read back from disk under its id; false when the id has an entry.
    bool adopt(const QByteArray& id, const MultipartUpload& upload);
    bool find(const QByteArray& id, MultipartUpload& upload) const;
    /// Removes the entry and hands it out; false when the id has none.
    bool take(const QByteArray& id, MultipartUpload& upload);
    /// Runs change on the entry under the mutex; when change returns true the entry is
    /// removed afterwards. False when the id has no entry.
    bool change(const QByteArray& id, const std::function<bool(MultipartUpload&)>& change);
    int size() const;

private:
    mutable QMutex m_mutex;
    QHash<QByteArray, MultipartUpload> m_uploads;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
