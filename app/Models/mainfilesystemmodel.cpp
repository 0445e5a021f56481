/*
 * Extends Qt's file-system model for one mount point, mainly to keep the size column current. A
 * size cell shows a text set from outside if there is one, else the live measured size, else the
 * base model's value. The current path drives this: changing it drops the former folder's texts
 * and measurements, and files are then followed as their rows are found or arrive. On network
 * volumes a timer also looks up the host and asks for a reload when the shown folder still looks
 * unloaded.
 */
#include "Models/mainfilesystemmodel.h"

#include <QCommonStyle>
#include <QHostInfo>
#include <QLocale>
#include <QStyleOption>

namespace NRQ {
namespace Skovel {
namespace Models {

namespace {

constexpr int ReadyCheckMs = 10000;

// One source shared by all models, created on first use and empty until it is set. No lock guards
// it, so it must be set on the thread that calls flags().
MainFileSystemModel::DownloadPaths& downloadPathsSource()
{
    static MainFileSystemModel::DownloadPaths source;
    return source;
}

} // namespace

void MainFileSystemModel::setDownloadPathsSource(DownloadPaths source)
{
    downloadPathsSource() = std::move(source);
}

MainFileSystemModel::MainFileSystemModel(const QUuid& mountPointId, QObject* parent)
    : QFileSystemModel(parent)
    , m_readyTimer(this)
    , m_mountPointId(mountPointId)
    , m_liveSizes(this)
{
    connect(&m_readyTimer, &QTimer::timeout, this, &MainFileSystemModel::checkReady, Qt::DirectConnection);
    // Started for every model, since the network flag is set only after construction. The first
    // tick stops it on a local volume, so setNetwork(true) has to come before that tick for the
    // checks to go on.
    m_readyTimer.start(ReadyCheckMs);
    // The folder watch sees files come and go, not grow: each shown file is followed.
    connect(this, &QAbstractItemModel::rowsInserted, this, &MainFileSystemModel::followFiles);
    // Whichever directory was loaded, the shown folder is offered again; files already followed or
    // queued are skipped by the live sizes.
    connect(this, &QFileSystemModel::directoryLoaded, this, &MainFileSystemModel::followShownFolder);
    connect(&m_liveSizes, &LiveFileSizes::changed, this, &MainFileSystemModel::liveSizesChanged);
}

MainFileSystemModel::~MainFileSystemModel() = default;

const QUuid& MainFileSystemModel::mountPointId() const
{
    return m_mountPointId;
}

QUuid& MainFileSystemModel::mountPointId()
{
    return m_mountPointId;
}

QString MainFileSystemModel::mountPointName() const
{
    return m_mountPointName;
}

void MainFileSystemModel::setMountPointName(const QString& name)
{
    m_mountPointName = name;
}

bool MainFileSystemModel::isNetwork() const
{
    return m_network;
}

void MainFileSystemModel::setNetwork(bool network)
{
    m_network = network;
}

QString MainFileSystemModel::host() const
{
    return m_host;
}

void MainFileSystemModel::setHost(const QString& host)
{
    m_host = host;
}

QString MainFileSystemModel::currentPath() const
{
    return m_currentPath;
}

void MainFileSystemModel::setCurrentPath(const QString& path)
{
    const bool other = path != m_currentPath;
    if (other) {
        std::lock_guard<std::mutex> locker(m_sizeTextsMutex);
        m_sizeTexts.clear();
    }
    // The new path must be in place before the files are followed, because followFiles() compares
    // each parent with it. Clearing comes first too, or it would drop the files just queued.
    // Setting the same path again keeps all texts and sizes.
    m_currentPath = path;
    if (other) {
        m_liveSizes.clear();
        followShownFolder();
    }
}

void MainFileSystemModel::followShownFolder()
{
    // Counts only the rows loaded so far; later ones come through rowsInserted.
    const QModelIndex folder = m_currentPath.isEmpty() ? QModelIndex() : index(m_currentPath);
    if (folder.isValid() && rowCount(folder) > 0)
        followFiles(folder, 0, rowCount(folder) - 1);
}

void MainFileSystemModel::followFiles(const QModelIndex& parent, int first, int last)
{
    // A share's server may be slow or gone: its files are not followed (a watch would wait for it).
    if (m_network || m_currentPath.isEmpty() || !parent.isValid() || filePath(parent) != m_currentPath)
        return;
    QStringList files;
    for (int row = first; row <= last; ++row) {
        const QModelIndex entry = index(row, 0, parent);
        // Folders are left out: a measurement takes only regular files and records anything else
        // as having no size.
        if (!isDir(entry))
            files << filePath(entry);
    }
    m_liveSizes.watch(files);
}

void MainFileSystemModel::liveSizesChanged(const QStringList& paths)
{
    // Finding a path's row walks its folder's rows: the size cells of more than one file are
    // announced at once, as the whole column of the shown folder (the followed files' own).
    if (paths.size() == 1) {
        // The index is invalid when the path has no row, for example after the file was removed;
        // then there is nothing to repaint.
        const QModelIndex size = index(paths.first(), 1);
        if (size.isValid())
            emit dataChanged(size, size, {Qt::DisplayRole});
        return;
    }
    const QModelIndex folder = m_currentPath.isEmpty() ? QModelIndex() : index(m_currentPath);
    const int rows = folder.isValid() ? rowCount(folder) : 0;
    // With two changed files in a folder of 500 rows, one signal covers rows 0 to 499 of the size
    // column.
    if (rows > 0)
        emit dataChanged(index(0, 1, folder), index(rows - 1, 1, folder), {Qt::DisplayRole});
}

MainFileSystemModel::Selection& MainFileSystemModel::selectedItems()
{
    return m_selectedItems;
}

void MainFileSystemModel::setSelectedItems(const Selection& items)
{
    m_selectedItems = items;
}

void MainFileSystemModel::clearSelectedItems()
{
    m_selectedItems.clear();
}

void MainFileSystemModel::setSizeText(const QString& path, const QString& text)
{
    {
        // Callers may be on another thread while data() reads the texts, so the map is touched
        // only under the lock, which is released before the repaint is queued.
        std::lock_guard<std::mutex> locker(m_sizeTextsMutex);
        m_sizeTexts.insert(path, text);
    }
    // Views repaint on the GUI thread; a model gone by then gets nothing.
    QMetaObject::invokeMethod(
        this,
        [this, path]() {
            const QModelIndex size = index(path, 1);
            if (size.isValid())
                emit dataChanged(size, size, {Qt::DisplayRole});
        },
        Qt::QueuedConnection);
}

QString MainFileSystemModel::sizeText(const QString& path) const
{
    std::lock_guard<std::mutex> locker(m_sizeTextsMutex);
    return m_sizeTexts.value(path);
}

const QIcon& MainFileSystemModel::lockedIcon() const
{
    // Made on first use and kept, as views ask for icons on every repaint.
    if (m_lockedIcon.isNull()) {
        QCommonStyle style;
        QStyleOption option(1);
        option.state = QStyle::State_Off;
        m_lockedIcon = style.standardIcon(QStyle::SP_DirIcon, &option, nullptr);
    }
    return m_lockedIcon;
}

QVariant MainFileSystemModel::data(const QModelIndex& index, int role) const
{
    // Flags of exactly "enabled" are what flags() returns for a path being downloaded, so such an
    // entry gets the plain folder icon.
    if (index.isValid() && index.column() == 0 && role == Qt::DecorationRole && flags(index) == Qt::ItemIsEnabled)
        return lockedIcon();
    if (index.isValid() && index.column() == 1 && role == Qt::DisplayRole) {
        const QString path = filePath(index);
        const QString text = sizeText(path);
        // An empty text counts as none, so setting one brings back the measured or base size.
        if (!text.isEmpty())
            return text;
        // Written the way the file-system model writes its own sizes.
        qint64 bytes = 0;
        if (m_liveSizes.size(path, &bytes))
            return QLocale::system().formattedDataSize(bytes);
    }
    return QFileSystemModel::data(index, role);
}

QVariant MainFileSystemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Calls the root class on purpose of effect: the file-system model's own header values are
    // bypassed for the other roles.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractItemModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return QStringLiteral("Name");
    case 1:
        return QStringLiteral("Size");
    case 2:
        return QStringLiteral("Type");
    case 3:
        return QStringLiteral("Date Modified");
    default:
        return QVariant();
    }
}

Qt::ItemFlags MainFileSystemModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags base = QFileSystemModel::flags(index);
    if (!index.isValid())
        return base;
    const DownloadPaths& downloads = downloadPathsSource();
    // Asked for each valid index, so the source should answer quickly. A match leaves the entry
    // visible but neither selectable, editable nor draggable.
    if (downloads && downloads().contains(fileInfo(index).filePath()))
        return Qt::ItemIsEnabled;
    // Only the name column becomes editable; the parent entry ".." keeps the base flags.
    if (index.column() != 0 || QFileSystemModel::data(index, Qt::DisplayRole).toString() == QLatin1String(".."))
        return base;
    return base | Qt::ItemIsEditable;
}

void MainFileSystemModel::checkReady()
{
    if (!m_network) {
        m_readyTimer.stop();
        return;
    }
    // After a reload the pane opens the volume afresh; this model checks no more.
    if (!m_readyTimer.isActive())
        return;
    // The lookup runs in the background so a slow name server never blocks the GUI.
    if (m_lookingUp)
        return;
    m_lookingUp = true;
    // Passing this model as context means the callback is not run once the model is gone.
    QHostInfo::lookupHost(m_host, this, [this](const QHostInfo& info) {
        m_lookingUp = false;
        hostLookedUp(info.error() == QHostInfo::NoError);
    });
}

void MainFileSystemModel::hostLookedUp(bool resolved)
{
    if (!m_readyTimer.isActive())
        return;
    const QModelIndex folder = index(m_currentPath);
    // A folder with no rows counts as unloaded only if the host resolved; one that can still fetch
    // asks for a reload either way. Otherwise the timer runs on and the next tick checks again.
    const bool empty = resolved && rowCount(folder) == 0;
    if (!empty && !canFetchMore(folder))
        return;
    // Stopped first, so this model asks for a reload only once, even if the folder really is
    // empty.
    m_readyTimer.stop();
    emit reload(m_currentPath, m_mountPointId);
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
