#pragma once

#include "Local/copypacing.h"
#include "Local/durablerename.h"
#include "Local/multipartregistry.h"
#include "Local/rootfolder.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QUuid>
#include <QVariantMap>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

class FolderHandle;

/// The file work of local-folder multipart uploads. Parts are placed in one temporary, the
/// assembly, by their numbers (1, 2, 3 ...). The part that comes next is written straight
/// into it; a part that arrives early, again, or while another one is being written is kept
/// in a temporary of its own and moved in by whichever thread holds the assembly once its
/// place is known. A part sent again replaces the bytes of the earlier one. Finishing renames
/// the complete assembly over the destination, so the destination changes only then.
/// Every placed part is also recorded on disk (MultipartStaging), so that an upload the
/// registry does not know, because its process ended, is taken up again from its records;
/// a part's record goes before its bytes are replaced, so no record claims bytes not there.
/// Waiting parts are not recorded: after a restart they are sent again.
/// A stop (the cancel of the part's transfer, or the stop of every transfer) loses the part it
/// cut short and every part placed after it, which a part sent again over an earlier copy
/// has: the assembly is cut back to where that part begins, and the parts placed before it
/// stay, listed and recorded, for the upload to go on from (an upload left with no part and
/// none waiting goes); any other failure while the assembly is written discards the upload.
class MultipartAssembly
{
public:
    /// root: the storage folder the upload lies in; an upload begun on another folder is
    /// unknown here, as an id never issued is. An id that this storage would not issue is
    /// refused by every call (Exception::InvalidRequest).
    MultipartAssembly(const RootFolder& root, const QByteArray& uploadId, const QUuid& transfer,
                      const CopyPacing& pacing = CopyPacing());

    /// Creates the assembly beside the destination of path and registers a new upload;
    /// returns its id. Throws Exception::CreateObjectError.
    static QByteArray begin(const RootFolder& root, const QString& path, const QVariantMap& metadata);

    /// Stores size bytes from the device's position as part number; returns the part's tag
    /// (the base64 MD5 of its bytes).
    QByteArray addPart(quint64 number, QIODevice& device, qint64 size);
    /// Renames the assembly over the destination once every part from 1 on is placed and,
    /// when parts is not empty, it names exactly the parts stored, with their tags. Returns
    /// the object's size. durable: whether a new destination is synced as well.
    qint64 finish(const QList<QPair<quint64, QByteArray>>& parts,
                  DurableRename::When durable = DurableRename::When::Replacing);
    /// Forgets the upload and removes its temporaries.
    void abort();
    /// The stored parts after part number marker (all of them, in one page: marker becomes 0),
    /// as MultipartListPartObject records; none for an upload this storage does not hold.
    QJsonArray listParts(quint64& marker);

private:
    void checkId() const;
    /// The upload of this root from the registry or, when the registry does not know it, from its records
    /// on disk (the assembly cut to the parts recorded); false when neither holds it.
    bool recall(MultipartUpload& upload);
    bool load(MultipartUpload& upload);
    /// Records a placed part; a failure fails the upload.
    void recordPart(const FolderHandle& folder, quint64 number, const MultipartUpload::Placed& part);
    /// Removes the records of parts whose bytes are about to change; a failure fails the upload.
    void forgetParts(const FolderHandle& folder, const QList<quint64>& numbers);
    bool removeRecords(const QList<quint64>& numbers, QString& error);
    QByteArray addDirectly(const FolderHandle& folder, int assembly, quint64 number, qint64 offset,
                           QIODevice& device, qint64 size);
    QByteArray addWaiting(const FolderHandle& folder, int assembly, quint64 number, QIODevice& device,
                          qint64 size);
    void placeWaiting(const FolderHandle& folder, int assembly);
    void moveOut(const FolderHandle& folder, int assembly, const QMap<quint64, MultipartUpload::Placed>& parts,
                 QMap<quint64, MultipartUpload::Waiting>& moved);
    /// Run by the thread that holds the assembly when a stop (Exception::Terminated) cut
    /// short the placing of part number at offset: that part and those after it go (their
    /// bytes are no longer whole, or lie after such bytes), the assembly is cut to offset and
    /// let go; the parts before it stay. The upload is discarded when it cannot be cut back,
    /// or when no part would be left of it.
    void cutBack(const FolderHandle& folder, int assembly, quint64 number, qint64 offset);
    /// Forgets the upload and removes its temporaries from folder.
    void discard(const FolderHandle& folder);
    [[noreturn]] void failWrite(const FolderHandle& folder, const QString& error);

    RootFolder m_root;
    QByteArray m_id;
    // The destination's path, for messages and logs.
    QString m_destination;
    QUuid m_transfer;
    CopyPacing m_pacing;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
