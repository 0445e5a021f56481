/*
 * Runs a search on a worker thread and collects its hits as JSON rows of a table. startSearch
 * emits searchStarted; the queued slot ends the former task, numbers the new one and starts
 * onSearchStarted in the pool, whose manager sends each hit back through a queued connection to
 * insertItem. Later notices of deleted files reach onFileChanged, from a file watcher for local
 * searches or from the shared notifier for others, and take the matching rows out. m_rowsMutex
 * guards row changes as well as the manager pointer and the start and stop numbers, which the
 * worker shares with the model.
 */
#include "Models/searchmodel.h"

#include "Core/Search/searchcontrol.h"
#include "Core/Search/searchmanager.h"
#include "Core/accountkeys.h"

#include <QApplication>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Models {

using Core::Search::SearchControl;
using Core::Search::SearchManager;

namespace {

const QString Slash = QStringLiteral("/");
const QString NameKey = QStringLiteral("Name");
const QString RootPathKey = QStringLiteral("RootPath");
const QString ConfigKey = QStringLiteral("Config");
// These are the keys of a hit's JSON object in column order. ColumnTitles must keep the same order
// and length, because the column count comes from this list and the header texts from the other.
const QStringList ColumnKeys{NameKey, QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("DateModified")};
const QStringList ColumnTitles{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                               QStringLiteral("Date Modified")};

QFileIconProvider& iconProvider()
{
    static QFileIconProvider provider;
    return provider;
}

QString withLeadingSlash(const QString& path)
{
    return path.startsWith(Slash) ? path : Slash + path;
}

QPointer<QObject>& deletionNotifier()
{
    // Shared by all search models. The pointer turns null when the notifier is destroyed, so
    // watchChanges can test it before use.
    static QPointer<QObject> notifier;
    return notifier;
}

} // namespace

SearchModel::SearchModel(const QUuid& id, QObject* parent)
    : QAbstractItemModel(parent)
    , m_id(id)
    , m_pool(new QThreadPool(this))
{
    // Queued, so startSearch returns at once and the wait for a former task happens later in the
    // event loop. The parameters are copied into the signal, and setters called in between do not
    // alter the search.
    connect(this, &SearchModel::searchStarted, this, &SearchModel::onSearchThreadStarted, Qt::QueuedConnection);
    // Direct, so the task has ended by the time the emit returns.
    connect(this, &SearchModel::searchStopped, this, &SearchModel::onSearchThreadStopped, Qt::DirectConnection);
    connect(SearchControl::instance(), &SearchControl::searchStopped, this, &SearchModel::onSearchThreadStopped,
            Qt::DirectConnection);
}

SearchModel::~SearchModel()
{
    // The task uses this object and its members, so it must be over before they are destroyed.
    onSearchThreadStopped();
    m_pool->waitForDone();
    QMutexLocker lock(&m_rowsMutex);
    m_manager.reset();
}

QModelIndex SearchModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnKeys.size())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex SearchModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int SearchModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int SearchModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnKeys.size();
}

QVariant SearchModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return QVariant();
    const QJsonObject& row = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return row.value(ColumnKeys.at(column)).toString();
    case Qt::DecorationRole:
        if (column != 0)
            return QVariant();
        // Local hits get the icon of the actual file; other hits have no file on disk and get a
        // generic one by their type.
        if (m_storageType == SearchManager::Local)
            return iconProvider().icon(QFileInfo(fullPath(row)));
        return iconProvider().icon(row.value(QStringLiteral("Type")).toString() == QLatin1String("Folder")
                                       ? QFileIconProvider::Folder
                                       : QFileIconProvider::File);
    case StorageIdRole:
        return column == 0 ? QVariant(m_storageId) : QVariant();
    case ConfigRole:
        return column == 0 ? QVariant(row.value(ConfigKey).toObject()) : QVariant();
    case Qt::UserRole:
        // The display text of this column is already formatted, so the number is kept apart under
        // "Bytes". JSON numbers are doubles, which hold whole counts exactly up to 2^53.
        if (column == 1)
            return QVariant::fromValue<quint64>(static_cast<quint64>(row.value(QStringLiteral("Bytes")).toDouble()));
        // This is the folder that holds the hit, without the hit's own name; setData joins the two
        // to build the path.
        return column == 0 ? QVariant(row.value(RootPathKey).toString()) : QVariant();
    default:
        return QVariant();
    }
}

bool SearchModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.model() != this || index.column() != 0
        || m_storageType != SearchManager::Local)
        return false;
    const QString rootPath = data(index, Qt::UserRole).toString();
    const QString oldName = data(index, Qt::DisplayRole).toString();
    const QString folder = rootPath.endsWith(Slash) ? rootPath : rootPath + Slash;
    const QString oldPath = folder + oldName;
    const QString newPath = folder + value.toString();
    // An unchanged name ends the edit quietly, without the error box.
    if (oldPath == newPath)
        return false;
    // QFile::rename would replace nothing, but a name with "/" would move the file elsewhere.
    if (!value.toString().contains(Slash) && QFile::rename(oldPath, newPath)) {
        {
            // The row must take the new name, or a notice that the old path is gone would match it
            // in onFileChanged and remove it. The lock ends before dataChanged, since the mutex is
            // not recursive and a connected slot may call a method that takes it.
            QMutexLocker lock(&m_rowsMutex);
            m_rows[index.row()].insert(NameKey, value.toString());
        }
        emit dataChanged(index, index);
        return true;
    }
    // The text is HTML, so the name is escaped: a "<" in it would otherwise be read as markup.
    // exec runs an event loop in which rows can come and go, so the index must not be used after
    // it.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantix Skovel"),
                    QStringLiteral("<span style = 'font-weight: normal'>File \"%1\" can't be renamed.</span>")
                        .arg(oldName.toHtmlEscaped()),
                    QMessageBox::Close, QApplication::activeWindow(), Qt::Sheet);
    box.exec();
    return false;
}

QVariant SearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < ColumnTitles.size() ? QVariant(ColumnTitles.at(section)) : QVariant(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags SearchModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    // The same conditions as in setData, so a view offers editing only where a rename can be
    // tried.
    if (index.isValid() && index.column() == 0 && m_storageType == SearchManager::Local)
        result |= Qt::ItemIsEditable;
    return result;
}

QUuid SearchModel::id() const
{
    return m_id;
}

QUuid SearchModel::storageId() const
{
    return m_storageId;
}

void SearchModel::setStorageId(const QUuid& id)
{
    m_storageId = id;
}

int SearchModel::storageType() const
{
    return m_storageType;
}

void SearchModel::setDeletionNotifier(QObject* notifier)
{
    deletionNotifier() = notifier;
}

void SearchModel::watchChanges(int storageType)
{
    // Drops earlier connections first, so that repeated calls do not deliver each notice twice.
    if (QObject* notifier = deletionNotifier().data())
        notifier->disconnect(this);
    if (storageType == SearchManager::Local) {
        // A fresh watcher holds no paths, so the files of earlier hits are no longer followed;
        // insertItem adds the new ones.
        delete m_watcher;
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SearchModel::onFileChanged);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SearchModel::onFileChanged);
    } else {
        if (m_watcher) {
            m_watcher->disconnect(this);
            m_watcher->deleteLater();
            // Cleared at once because deleteLater destroys the watcher only later, and until then
            // the pointer would still look usable.
            m_watcher = nullptr;
        }
        // The notifier lives on the operation thread: its notices arrive queued.
        if (QObject* notifier = deletionNotifier().data()) {
            // The notifier is known only as a QObject, so signals are looked up by name at run
            // time. Renaming one there or changing its parameters still compiles, but the
            // connection then fails with no more than a warning.
            connect(notifier, SIGNAL(fileDeleted(QString)), this, SLOT(onFileChanged(QString)));
            connect(notifier, SIGNAL(folderDeleted(QString)), this, SLOT(onFileChanged(QString)));
        }
    }
    // startSearch sends the type stored here, so a call for a new kind of storage must come before
    // it.
    m_storageType = storageType;
}

QString& SearchModel::searchData()
{
    return m_searchData;
}

QString SearchModel::searchData() const
{
    return m_searchData;
}

void SearchModel::setSearchData(const QString& data)
{
    m_searchData = data;
}

QString SearchModel::rootDir() const
{
    return m_rootDir;
}

void SearchModel::setRootDir(const QString& rootDir)
{
    m_rootDir = rootDir;
}

QVariantMap SearchModel::config() const
{
    return m_config;
}

void SearchModel::setConfig(const QVariantMap& config)
{
    m_config = config;
}

void SearchModel::clear()
{
    // An empty table would give the invalid range 0 to -1. Clearing does not stop a running
    // search, whose further hits are appended from row 0 on.
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    {
        QMutexLocker lock(&m_rowsMutex);
        m_rows.resize(0);
    }
    endRemoveRows();
}

void SearchModel::startSearch()
{
    emit searchStarted(m_storageType, m_rootDir, m_searchData, m_config);
}

void SearchModel::setSelectedItems(const QList<QPair<quint64, QString>>& items)
{
    m_selectedItems = items;
}

void SearchModel::clearSelectedItems()
{
    m_selectedItems.clear();
}

QList<QPair<quint64, QString>>& SearchModel::selectedItems()
{
    return m_selectedItems;
}

bool SearchModel::isSearching() const
{
    // A default-constructed future counts as finished, so this is false before the first search,
    // and the wait in onSearchThreadStopped ends at once.
    return !m_searchFuture.isFinished();
}

void SearchModel::insertItem(QJsonObject row)
{
    // Each local hit is watched on its own, so that its removal from disk can be noticed.
    if (m_storageType == SearchManager::Local && m_watcher)
        m_watcher->addPath(fullPath(row));
    // The new row's number equals the current size: with three rows present, row 3 is announced.
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size());
    {
        QMutexLocker lock(&m_rowsMutex);
        m_rows.append(row);
    }
    endInsertRows();
}

void SearchModel::onSearchThreadStarted(int storageType, QString rootDir, QString data, QVariantMap config)
{
    // One search at a time: a repeated search ends the running one first.
    onSearchThreadStopped();
    quint64 sequence = 0;
    {
        QMutexLocker lock(&m_rowsMutex);
        // The stop above has set m_stopped to the old number, so the new one is always greater:
        // after search 1 was stopped, this one is 2 and may run until a stop raises m_stopped to
        // 2.
        sequence = ++m_started;
    }
    // The parameters are captured by value, so the worker never reads members that the setters may
    // be changing.
    m_searchFuture = QtConcurrent::run(m_pool, [this, sequence, storageType, rootDir, data, config]() {
        onSearchStarted(sequence, storageType, rootDir, data, config);
    });
}

void SearchModel::onSearchStarted(quint64 sequence, int storageType, QString rootDir, QString data,
                                  QVariantMap config)
{
    QSharedPointer<SearchManager> manager(new SearchManager);
    // The manager emits on the worker thread; the queued connection makes insertItem run on the
    // model's thread, where views expect row changes.
    connect(manager.data(), &SearchManager::searchResult, this, &SearchModel::insertItem, Qt::QueuedConnection);
    {
        QMutexLocker lock(&m_rowsMutex);
        // Testing the number and storing the manager under one lock leaves no gap: a stop either
        // finds the manager or has already raised m_stopped, and then the task ends here without
        // searching.
        if (m_stopped >= sequence)
            return;
        m_manager = manager;
    }
    manager->searchStarted(storageType, rootDir, data, config);
    // Released later on the model's thread.
    manager->moveToThread(thread());
}

void SearchModel::onSearchThreadStopped()
{
    QSharedPointer<SearchManager> manager;
    {
        QMutexLocker lock(&m_rowsMutex);
        // Marks every search started so far as stopped, including one whose task has not stored
        // its manager yet.
        m_stopped = m_started;
        manager = m_manager;
    }
    if (manager) {
        // Keeps a search that is winding down from sending more hits into a table that may soon
        // serve the next one.
        disconnect(manager.data(), &SearchManager::searchResult, this, &SearchModel::insertItem);
        manager->searchStopped();
    }
    // A manager starting just now clears its stop flag as it begins; ask again until the
    // task has ended, so that no stop is lost.
    while (!m_searchFuture.isFinished()) {
        {
            // Held only for the copy. The worker needs this lock to store its manager, so keeping
            // it through the loop would leave both threads waiting for each other. The calling
            // thread is blocked until the task ends.
            QMutexLocker lock(&m_rowsMutex);
            manager = m_manager;
        }
        if (manager)
            manager->searchStopped();
        QThread::msleep(1);
    }
}

void SearchModel::onFileChanged(QString fileName)
{
    QString path = fileName;
    if (m_storageType == SearchManager::Local) {
        // The watcher reports any change; a path that still exists was merely modified, and its
        // row stays.
        if (QFileInfo::exists(path))
            return;
    } else if (m_storageType == SearchManager::Cloud) {
        // Folder notices carry the container, rows do not: with container "box", "box/a/" becomes
        // "/a/". If the search's own settings name no container, the first row's settings supply
        // it.
        if (path.endsWith(Slash)) {
            QString container = m_config.value(Core::AccountKey::ContainerName).toString();
            if (container.isEmpty() && !m_rows.isEmpty())
                container = m_rows.first().value(ConfigKey).toObject().value(Core::AccountKey::ContainerName).toString();
            if (!container.isEmpty() && path.startsWith(container))
                path = path.mid(container.size());
        }
        // Azure and B2 give object names without the leading "/" the rows' paths have.
        path = withLeadingSlash(path);
    } else {
        return;
    }

    const bool folder = path.endsWith(Slash);
    int row = 0;
    // A removal moves the next row into the same position, so the counter advances only past rows
    // that stay.
    while (row < m_rows.size()) {
        const QJsonObject& item = m_rows.at(row);
        bool gone = false;
        if (m_storageType == SearchManager::Local) {
            gone = fullPath(item) == path;
        } else {
            const QString rootPath = item.value(RootPathKey).toString();
            const QString name = item.value(NameKey).toString();
            // An object matches a file row; a folder matches its own row and, by whole
            // path components, every row below it.
            const bool folderRow = item.value(QStringLiteral("Type")).toString() == QLatin1String("Folder");
            // The path "/a/b/" matches the folder row "b" under "/a/" and rows whose root path is
            // "/a/b/" or "/a/b/c/", but not "/a/bc/", thanks to the closing slash. No separator is
            // added between root path and name here, so the root paths must end in "/".
            gone = folder ? (rootPath + name + Slash == path || rootPath.startsWith(path))
                          : (!folderRow && rootPath + name == path);
        }
        if (gone)
            removeRowAt(row);
        else
            ++row;
    }
}

void SearchModel::removeRowAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    {
        // Only the change itself is locked; the row signals are sent outside, because views call
        // back into the model from them.
        QMutexLocker lock(&m_rowsMutex);
        m_rows.remove(row);
    }
    endRemoveRows();
}

QString SearchModel::fullPath(const QJsonObject& row) const
{
    // Adds the separator only where it is lacking: "/home/a" and "b.txt" give "/home/a/b.txt", and
    // the root "/" gives "/b.txt". insertItem watches this path and onFileChanged compares against
    // it, so both must build it the same way.
    const QString rootPath = row.value(RootPathKey).toString();
    return (rootPath.endsWith(Slash) ? rootPath : rootPath + Slash) + row.value(NameKey).toString();
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
