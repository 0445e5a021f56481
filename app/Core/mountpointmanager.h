#pragma once

#include "Core/mountpoint.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace NRQ {
namespace Skovel {
namespace Core {

class MountPointWorker;
class VolumeSource;

/// The process-wide list of mounted volumes. A worker on the global thread pool hears the
/// system's disk notifications and hands each volume to the filter here, which keeps one
/// record per mount path; the GUI hears of changes through update() and unmounted().
class MountPointManager : public QObject
{
    Q_OBJECT

public:
    /// Makes the source of disk notifications; one per worker run and per unmount request.
    using SourceFactory = std::function<std::unique_ptr<VolumeSource>()>;

    /// Made on the first call as a child of the application object; null once that is gone.
    static QPointer<MountPointManager> instance();

    /// A watcher of its own, for tests; the application uses instance().
    explicit MountPointManager(QObject* parent);
    /// Stops the worker and waits for it: it reaches the manager until it ends.
    ~MountPointManager() override;

    /// Starts the worker on the global thread pool; nothing when one was started.
    void start();
    /// Asks the worker to end; it does within a second. Returns at once.
    void stop();
    bool isRunning() const;

    /// Unmounts or ejects the volume; a fixed volume or an unknown id is left alone.
    void eject(const QUuid& id);

    QSharedPointer<MountPoint> mountPoint(const QUuid& id);
    QMap<QUuid, QSharedPointer<MountPoint>> mountPoints();

    /// Filters and registers a volume; called by the worker. The device text of a network
    /// share gives its host; when empty, the storage's device is read.
    void addMountPoint(const QString& path, bool removable, bool writable, bool ejectable, bool network,
                       bool internal, const QString& device = QString(), const QString& uuid = QString());
    /// The id of a volume, the same in every run: from the file system's UUID (else its
    /// device) and the mount path, so a bind mount of the same file system differs.
    static QUuid volumeId(const QString& path, const QString& device, const QString& uuid);
    /// Drops the records of the mount path; called by the worker.
    void removeMountPoint(const QString& path);

    /// Replaces the notification source (tests script one); the default reads the kernel's table.
    void setSourceFactory(SourceFactory factory);
    /// Replaces the system version the Time Machine rule compares (tests).
    void setProductVersion(const QString& version);

signals:
    /// The list may have changed.
    void update();
    /// The volume with this id went away; precedes the update() of that change.
    void unmounted(QUuid id);

private:
    friend class MountPointWorker;
    std::unique_ptr<VolumeSource> makeSource();
    void workerEnded();
    bool hiddenByTimeMachine(const QString& path);

    // A standard mutex, which thread checkers see (Qt's is invisible to them).
    std::mutex m_mutex;
    QMap<QUuid, QSharedPointer<MountPoint>> m_mountPoints;
    const QString m_timeMachineFolder = QStringLiteral("/Volumes/.timemachine");
    SourceFactory m_sourceFactory;
    QString m_productVersion;
    bool m_started = false;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> m_running{false};
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
