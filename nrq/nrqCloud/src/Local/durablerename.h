#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The rename of a complete new file over its destination in the same folder. When the
/// destination exists, the new file's data reach the disk before the rename and the folder
/// after it, so a power cut leaves the old content or the new one, never an empty or partial
/// file (write-back may otherwise store the rename before the data). A new destination has
/// no old content at stake and is renamed without a sync, unless the caller removes the
/// file's source next (a move): then the new file is the only copy left.
namespace DurableRename {

enum class When {
    /// Only an existing destination is synced.
    Replacing,
    /// A new destination too.
    Always,
};

enum class Outcome {
    Renamed,
    /// Nothing happened: the file could not be synced, or the rename failed.
    NotRenamed,
    /// The file took the destination's place, but the folder did not reach the disk.
    FolderNotSynced,
};

enum class Sync { File, Folder };
/// Called before each sync with what is synced and the destination's name; 0 lets the sync
/// run, an error number fails it as the system would. For tests only.
using Hook = std::function<int(Sync, const QByteArray& destination)>;
void setHook(Hook hook);

/// Renames from over to, both relative to the folder's descriptor (AT_FDCWD: paths, the
/// folder being the one that holds to). file is an open descriptor of from, or -1.
/// Anything but Renamed comes with the system's text in error.
Outcome rename(int folder, const QByteArray& from, const QByteArray& to, int file, QString& error,
               When durable = When::Replacing);

} // namespace DurableRename
} // namespace Api
} // namespace Cloud
} // namespace NRQ
