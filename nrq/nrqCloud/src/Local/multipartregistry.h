#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPair>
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

/// The process-wide registry of open local-folder multipart uploads, keyed by the storage
/// folder and the upload id: an id is honoured only by a connection on the folder the upload
/// lies in, whatever other connection presents it. Its mutex is held only while an entry is
/// read or changed, never during file work. What a new process needs of an upload is kept on
/// disk as well (MultipartStaging) and adopted again.
class MultipartRegistry
{
public:
    /// The one registry of the process (multipartFileRegistry), created on first use.
    static MultipartRegistry& instance();

    /// Registers an upload of its rootPath under a new id (a braced uuid text) and returns the id.
    QByteArray insert(const MultipartUpload& upload);
    /// Registers an upload read back from disk under its rootPath and id; false when that
    /// pair has an entry.
    bool adopt(const QByteArray& id, const MultipartUpload& upload);
    /// root: the cleaned storage folder, as RootFolder::path gives it.
    bool find(const QString& root, const QByteArray& id, MultipartUpload& upload) const;
    /// Removes the entry and hands it out; false when the pair has none.
    bool take(const QString& root, const QByteArray& id, MultipartUpload& upload);
    /// Runs change on the entry under the mutex; when change returns true the entry is
    /// removed afterwards. False when the pair has no entry.
    bool change(const QString& root, const QByteArray& id, const std::function<bool(MultipartUpload&)>& change);
    int size() const;

private:
    using Key = QPair<QString, QByteArray>;

    mutable QMutex m_mutex;
    QHash<Key, MultipartUpload> m_uploads;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
