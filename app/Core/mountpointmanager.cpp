/*
 * Keeps the list of mounted volumes, filled from the worker's thread and read from others. The
 * worker takes its notification source from makeSource(), then calls addMountPoint() and
 * removeMountPoint(), which change the list under m_mutex and emit their signals once the lock is
 * released. The same mutex guards the source factory and the product version, while the stop and
 * running flags are atomics. eject() makes a source of its own and leaves the list alone: a record
 * goes when removeMountPoint() is called for its path.
 */
#include "Core/mountpointmanager.h"

#include "Core/mountinfosource.h"
#include "Core/mountpointworker.h"
#include "Core/mounttable.h"
#include "GUI/iconmanager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVersionNumber>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

int minorVersion(const QString& text)
{
    const QVersionNumber version = QVersionNumber::fromString(text);
    return version.segmentCount() < 2 ? 0 : version.minorVersion();
}

// The host of a share's device text: "//user@host/share", "host:/export", "user@host:path".
QString hostOfDevice(const QString& device)
{
    if (device.startsWith(QLatin1String("//"))) {
        const QUrl url(QStringLiteral("smb:") + device, QUrl::TolerantMode);
        return url.host(QUrl::FullyDecoded);
    }
    // networkHost() answers only for a network type, so the entry is given one; "nfs" stands in
    // for every share not written with two slashes. "user@host:path" is cut at the colon to
    // "user@host", then at the @ to "host".
    MountEntry entry;
    entry.fsType = QStringLiteral("nfs");
    entry.source = device;
    return MountTable::networkHost(entry);
}

} // namespace

MountPointManager::MountPointManager(QObject* parent)
    : QObject(parent)
    , m_sourceFactory([]() { return std::unique_ptr<VolumeSource>(new MountInfoSource()); })
    , m_productVersion(QSysInfo::productVersion())
{
}

MountPointManager::~MountPointManager()
{
    m_stop->store(true);
    // start() sets m_running before the pool has found a thread, so this also waits for a worker
    // still queued. The wait ends with workerEnded(), the worker's last use of the manager.
    while (m_running.load())
        QThread::msleep(10);
}

QPointer<MountPointManager> MountPointManager::instance()
{
    // The first caller may be an operation's thread: the manager still belongs to the
    // application's thread, which owns it and deletes it at its end.
    static QPointer<MountPointManager> manager([] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            return new MountPointManager(app);
        // A QObject and its parent must live in the same thread, so the manager is made without a
        // parent, moved, and adopted by a queued call that runs in the application's thread.
        auto* created = new MountPointManager(nullptr);
        created->moveToThread(app->thread());
        QMetaObject::invokeMethod(app, [created, app]() { created->setParent(app); }, Qt::QueuedConnection);
        return created;
    }());
    return manager;
}

void MountPointManager::setSourceFactory(SourceFactory factory)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_sourceFactory = std::move(factory);
}

void MountPointManager::setProductVersion(const QString& version)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_productVersion = version;
}

std::unique_ptr<VolumeSource> MountPointManager::makeSource()
{
    // The factory is copied so that it runs unlocked and may itself call the manager. An empty
    // factory gives null, which both callers check.
    SourceFactory factory;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        factory = m_sourceFactory;
    }
    return factory ? factory() : std::unique_ptr<VolumeSource>();
}

void MountPointManager::start()
{
    // m_started is not reset anywhere, so a manager runs one worker in its life and start() after
    // stop() does nothing.
    if (m_started)
        return;
    m_started = true;
    m_running.store(true);
    QThreadPool::globalInstance()->start(new MountPointWorker(this, m_stop), 1);
}

void MountPointManager::stop()
{
    m_stop->store(true);
}

bool MountPointManager::isRunning() const
{
    return m_running.load();
}

void MountPointManager::workerEnded()
{
    m_running.store(false);
}

QSharedPointer<MountPoint> MountPointManager::mountPoint(const QUuid& id)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_mountPoints.value(id);
}

QMap<QUuid, QSharedPointer<MountPoint>> MountPointManager::mountPoints()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // The caller gets a snapshot of the map; the records in it are shared with the list.
    return m_mountPoints;
}

bool MountPointManager::hiddenByTimeMachine(const QString& path)
{
    QString running;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        running = m_productVersion;
    }
    if (minorVersion(running) <= minorVersion(QStringLiteral("10.15")))
        return false;
    // The parent folder is tested, not the path itself: "/Volumes/.timemachine/a" has the parent
    // "/Volumes/.timemachine" and matches, while "/Volumes/.timemachine" has only "/Volumes" and
    // does not.
    return QFileInfo(path).path().contains(m_timeMachineFolder);
}

QUuid MountPointManager::volumeId(const QString& path, const QString& device, const QString& uuid)
{
    static const QUuid space(QStringLiteral("{5b0e51c6-7a3d-4f0e-9b52-1c8d2f6a9e47}"));
    // The prefix keeps a device text from passing for a UUID. Changing the prefixes, the line
    // break or the namespace above changes every id.
    const QString source = uuid.isEmpty() ? QStringLiteral("device:") + device : QStringLiteral("uuid:") + uuid;
    return QUuid::createUuidV5(space, source + QLatin1Char('\n') + path);
}

void MountPointManager::addMountPoint(const QString& path, bool removable, bool writable, bool ejectable,
                                      bool network, bool internal, const QString& device, const QString& uuid)
{
    const QFileInfo info(path);
    if (info.isHidden() || !info.isReadable() || info.isSymLink())
        return;
    if (hiddenByTimeMachine(path))
        return;
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return;
    // Of the internal volumes only the root file system is listed.
    if (internal && storage.rootPath() != QLatin1String("/"))
        return;

    QString host;
    if (network) {
        const QString share = device.isEmpty() ? QString::fromLatin1(storage.device().constData()) : device;
        host = hostOfDevice(share);
    }
    MountPoint::Flags flags;
    flags.removable = removable;
    flags.writable = writable;
    flags.ejectable = ejectable;
    flags.network = network;
    flags.internal = internal;
    const QSharedPointer<MountPoint> record =
        QSharedPointer<MountPoint>::create(volumeId(path, device, uuid), storage.displayName(), path, host, flags);
    {
        // The first record of a path stays: a second notification with other flags does not
        // replace it, though update() is still emitted. The file system was questioned before this
        // point, so a slow share does not hold up readers of the list.
        std::lock_guard<std::mutex> locker(m_mutex);
        bool known = false;
        for (const QSharedPointer<MountPoint>& point : qAsConst(m_mountPoints))
            known = known || point->path() == path;
        if (!known)
            m_mountPoints.insert(record->id(), record);
    }
    // The path line shows this picture at a network volume's root; the share answered just now.
    if (network)
        TKV::GUI::IconManager::cacheFileIcon(path);
    emit update();
}

void MountPointManager::removeMountPoint(const QString& path)
{
    if (path.isEmpty())
        return;
    QList<QUuid> gone;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        for (auto it = m_mountPoints.begin(); it != m_mountPoints.end();) {
            if (it.value()->path() == path) {
                gone.append(it.key());
                it = m_mountPoints.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Emitted after the lock is released: a receiver may call back into the manager.
    for (const QUuid& id : qAsConst(gone))
        emit unmounted(id);
    emit update();
}

void MountPointManager::eject(const QUuid& id)
{
    const QSharedPointer<MountPoint> point = mountPoint(id);
    if (!point)
        return;
    // What is left after this test is on a network, removable, ejectable or external.
    const bool fixed = !point->isNetwork() && !point->isRemovable() && !point->isEjectable() && point->isInternal();
    if (fixed)
        return;
    const std::unique_ptr<VolumeSource> source = makeSource();
    if (!source)
        return;
    // Only an internal volume that is ejectable but not removable reaches eject(); the others are
    // unmounted.
    if (point->isNetwork() || point->isRemovable() || !point->isInternal())
        source->unmount(point->path());
    else
        source->eject(point->path());
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
