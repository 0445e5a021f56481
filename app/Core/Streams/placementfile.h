#pragma once

#include "Local/durablerename.h"

#include <QFile>
#include <QString>

#include <sys/types.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

/// A new file beside its destination that takes the destination's place by one rename
/// once it is complete: a download's or a local copy's. Its name is listed in a record of
/// this process beside the temporary-files folder before the file exists, so that the start
/// after a crash removes every such file that never reached its place
/// (removeLeftovers). Until put in place it goes with the object, like a QTemporaryFile.
class PlacementFile : public QFile
{
    Q_OBJECT

public:
    /// What the names of these files hold after the destination's name.
    static const QString NameMarker;

    explicit PlacementFile(const QString& destination, QObject* parent = nullptr);
    ~PlacementFile() override;

    /// Makes the file, read-write and only for its owner, under a new name in the
    /// destination's folder; false with the system's text in errorString().
    bool open();
    const QString& destination() const;
    void setAutoRemove(bool autoRemove);
    /// Closes and removes the file.
    bool remove();
    /// The mode a new file asked with the mode gets under the process's umask.
    static mode_t underUmask(mode_t requested = 0666);
    /// The mode asked for the file when no file is replaced, 0666 by default; it gets it
    /// under the umask.
    void setNewFileMode(mode_t mode);
    /// The mode the last putInPlace gave the file, and whether it could.
    mode_t placedMode() const;
    bool modeApplied() const;
    /// Renames the file onto the destination, an existing one durably (its content synced
    /// before, its folder after), a new one too when Always (a move, whose source goes
    /// next); false with the system's text in error. The file is in place, though, when
    /// only the folder's sync failed. Before, it takes the mode of the file it replaces,
    /// else the new-file mode: never its own owner-only one.
    bool putInPlace(QString* error,
                    NRQ::Cloud::Api::DurableRename::When durable = NRQ::Cloud::Api::DurableRename::When::Replacing);

    /// Removes the files that earlier runs listed and left behind; their records go.
    /// Records of a process still running are left alone.
    static void removeLeftovers(const QString& temporaryFolder);

private:
    QString m_destination;
    bool m_autoRemove = true;
    bool m_listed = false;
    mode_t m_newFileMode = 0666;
    mode_t m_placedMode = 0;
    bool m_modeApplied = false;
};

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
