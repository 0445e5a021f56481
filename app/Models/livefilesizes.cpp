#include "Models/livefilesizes.h"

#include <QFileInfo>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

// Writes come in bursts; one measurement follows each pause of this length at most.
constexpr int SettleMs = 250;
// Each followed file takes a kernel watch; a huge folder follows its first files only.
constexpr int MaxWatchedFiles = 4096;
// A file that is gone or no longer a file.
constexpr qint64 NoFile = -1;

} // namespace

LiveFileSizes::LiveFileSizes(QObject* parent)
    : QObject(parent)
    , m_watcher(this)
    , m_settle(this)
    , m_measuring(this)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &LiveFileSizes::onFileChanged);
    connect(&m_settle, &QTimer::timeout, this, &LiveFileSizes::measurePending);
    connect(&m_measuring, &QFutureWatcherBase::finished, this, &LiveFileSizes::measured);
}

void LiveFileSizes::watch(const QStringList& files)
{
    const QStringList known = m_watcher.files();
    QStringList added;
    for (const QString& file : files) {
        if (known.size() + added.size() >= MaxWatchedFiles)
            break;
        if (!known.contains(file) && !added.contains(file))
            added << file;
    }
    if (added.isEmpty())
        return;
    m_watcher.addPaths(added);
    // What the folder listing read may be older than the disk already.
    for (const QString& file : qAsConst(added))
        onFileChanged(file);
}

void LiveFileSizes::clear()
{
    ++m_generation;
    const QStringList files = m_watcher.files();
    if (!files.isEmpty())
        m_watcher.removePaths(files);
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
        const QStringList followed = m_watcher.files();
        QStringList again;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            // A file replaced by a rename is a new file: its watch went with the old one.
            if (it.value() != NoFile && !followed.contains(it.key()))
                again << it.key();
            const auto known = m_sizes.constFind(it.key());
            if (known != m_sizes.cend() && known.value() == it.value())
                continue;
            m_sizes.insert(it.key(), it.value());
            emit changed(it.key());
        }
        watch(again);
    }
    if (!m_pending.isEmpty() && !m_settle.isActive())
        m_settle.start();
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
