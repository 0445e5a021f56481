#include "Models/livefilesizes.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

// Writes come in bursts; one measurement follows each pause of this length at most.
constexpr int SettleMs = 250;
// Each followed file takes a kernel watch; a huge folder follows its first files only.
constexpr int MaxWatchedFiles = 4096;
// The watcher compares each path it is given with every path it follows: added in small
// groups, one group a turn of the event loop, no turn takes long.
constexpr int WatchesPerTurn = 256;
// A file that is gone or no longer a file.
constexpr qint64 NoFile = -1;

} // namespace

LiveFileSizes::LiveFileSizes(QObject* parent)
    : QObject(parent)
    , m_adding(this)
    , m_settle(this)
    , m_measuring(this)
{
    m_adding.setSingleShot(true);
    m_adding.setInterval(0);
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_adding, &QTimer::timeout, this, &LiveFileSizes::addQueued);
    connect(&m_settle, &QTimer::timeout, this, &LiveFileSizes::measurePending);
    connect(&m_measuring, &QFutureWatcherBase::finished, this, &LiveFileSizes::measured);
    startWatcher();
}

LiveFileSizes::~LiveFileSizes() = default;

void LiveFileSizes::startWatcher()
{
    m_watcher = std::make_unique<QFileSystemWatcher>();
    connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, this, &LiveFileSizes::onFileChanged);
}

void LiveFileSizes::watch(const QStringList& files)
{
    const QStringList known = m_watcher->files();
    if (known.size() + m_queued.size() >= MaxWatchedFiles)
        return;
    // Looked up by hash: a large folder offers its files by the thousand.
    const QSet<QString> followed(known.cbegin(), known.cend());
    for (const QString& file : files) {
        if (known.size() + m_queued.size() >= MaxWatchedFiles)
            break;
        if (followed.contains(file) || m_queuedSet.contains(file))
            continue;
        m_queuedSet.insert(file);
        m_queued << file;
    }
    if (!m_queued.isEmpty() && !m_adding.isActive())
        m_adding.start();
}

void LiveFileSizes::addQueued()
{
    const QStringList added = m_queued.mid(0, WatchesPerTurn);
    m_queued.erase(m_queued.begin(), m_queued.begin() + added.size());
    for (const QString& file : added)
        m_queuedSet.remove(file);
    m_watcher->addPaths(added);
    // What the folder listing read may be older than the disk already.
    for (const QString& file : added)
        onFileChanged(file);
    if (!m_queued.isEmpty())
        m_adding.start();
}

void LiveFileSizes::clear()
{
    ++m_generation;
    startWatcher();
    m_queued.clear();
    m_queuedSet.clear();
    m_adding.stop();
    m_pending.clear();
    m_sizes.clear();
    m_settle.stop();
}

bool LiveFileSizes::size(const QString& path, qint64* bytes) const
{
    const auto it = m_sizes.constFind(path);
    if (it == m_sizes.cend() || it.value() == NoFile)
        return false;
    *bytes = it.value();
    return true;
}

void LiveFileSizes::onFileChanged(const QString& path)
{
    m_pending.insert(path);
    if (!m_settle.isActive())
        m_settle.start();
}

void LiveFileSizes::measurePending()
{
    // One measurement at a time; what changes meanwhile is measured after it.
    if (m_pending.isEmpty() || m_measuring.isRunning())
        return;
    const QStringList paths = m_pending.values();
    m_pending.clear();
    m_measuringGeneration = m_generation;
    // A stat can block on a slow or network disk: never on the GUI thread.
    m_measuring.setFuture(QtConcurrent::run([paths]() {
        Sizes sizes;
        for (const QString& path : paths) {
            const QFileInfo info(path);
            sizes.insert(path, info.isFile() ? info.size() : NoFile);
        }
        return sizes;
    }));
}

void LiveFileSizes::measured()
{
    const Sizes sizes = m_measuring.result();
    if (m_measuringGeneration == m_generation) {
        // The watcher's own list: it drops the watch of a file that is removed or renamed.
        const QStringList files = m_watcher->files();
        const QSet<QString> followed(files.cbegin(), files.cend());
        QStringList again;
        QStringList changedPaths;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            // A file replaced by a rename is a new file: its watch went with the old one.
            if (it.value() != NoFile && !followed.contains(it.key()))
                again << it.key();
            const auto known = m_sizes.constFind(it.key());
            if (known != m_sizes.cend() && known.value() == it.value())
                continue;
            m_sizes.insert(it.key(), it.value());
            changedPaths << it.key();
        }
        watch(again);
        if (!changedPaths.isEmpty())
            emit changed(changedPaths);
    }
    if (!m_pending.isEmpty() && !m_settle.isActive())
        m_settle.start();
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
