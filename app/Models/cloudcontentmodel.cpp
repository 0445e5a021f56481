/*
 * Shows the containers of a cloud account, or one folder of a container, as a flat table filled by
 * asynchronous calls. Each navigation raises m_sequence and launches an operation on the thread
 * pool; the answer returns through the model's event loop and is dropped if the sequence has moved
 * on. Opening a container first checks it, which yields the settings for listing, then lists the
 * folder page by page until no marker is left. The complite signal ends each step and turns the
 * requested path into the current one.
 */
#include "Models/cloudcontentmodel.h"

#include "Core/Operation/Cloud/cloudcall.h"
#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Foundation/Records/listingobject.h"
#include "Foundation/cloudtype.h"
#include "GUI/Delegates/datetimedelegate.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Delegates/typefolderdelegate.h"
#include "GUI/iconmanager.h"
#include "Models/CloudContent/amazons3.h"
#include "Models/CloudContent/amazons3compatible.h"
#include "Models/CloudContent/azure.h"
#include "Models/CloudContent/backblazeb2.h"
#include "Models/CloudContent/minio.h"
#include "Models/CloudContent/pellox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Models {

using Core::Operation::Cloud::CloudCall;
using Core::Operation::Cloud::CloudOperation;
namespace AccountKey = Core::AccountKey;

namespace {

// The number of entries asked for per listing call; a longer folder arrives through follow-up
// calls that carry the marker on.
constexpr unsigned short PageSize = 1000;
const QString Delimiter = QStringLiteral("/");
const QString Slash = QStringLiteral("/");
const QString KeyTimeFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// headerData uses the section number as an index into this list, so the order must follow the
// column numbers and each column below ColumnCount needs a title.
const QStringList& columnTitles()
{
    static const QStringList titles{QObject::tr("Name"), QObject::tr("Size"), QObject::tr("Type"),
                                    QObject::tr("Date Modified"), QObject::tr("Path")};
    return titles;
}

// A time some listings give for "unknown"; shown as no date.
const QDateTime& noDate()
{
    static const QDateTime time(QDate(1970, 1, 1), QTime(3, 0), Qt::UTC);
    return time;
}

// Makes keys comparable whether or not they come with a leading slash: "a/b" becomes "/a/b", and
// "/a/b" stays as it is.
QString withOneLeadingSlash(const QString& name)
{
    return name.startsWith(Slash) ? name : Slash + name;
}

// The entry that stands for the listed folder itself.
bool isFolderEntry(const QJsonObject& entry, const QString& prefix)
{
    // With the prefix "docs/" an entry named "/docs/" matches. An entry without a Size field is
    // kept as an ordinary row even if its name is the same.
    return entry.value(QStringLiteral("isFolder")).toBool() && entry.contains(QStringLiteral("Size"))
        && withOneLeadingSlash(entry.value(QStringLiteral("Name")).toString()) == withOneLeadingSlash(prefix);
}

} // namespace

// The path gets a closing slash, as in "docs/", so openPath finds the container "docs" with
// nothing after it and opens its root.
CloudContentModel::Item::Item(const QString& container, const QDateTime& created)
    : name(container)
    , modified(created)
    , kind(0)
    , path(container + Slash)
{
}

CloudContentModel::Item::Item(const QString& container, const Cloud::Api::ListingObject& entry)
    : modified(entry.lastModified())
    , size(entry.size())
    , kind(entry.isFolder() ? 2 : 1)
{
    const QString key = entry.name();
    path = key.startsWith(Slash) ? container + key : container + Slash + key;
    // The name is the last part of the key. A folder key is taken to end in a slash, so "a/b/c/"
    // yields "c/" and then "c"; a file key "a/b/x.txt" yields "x.txt".
    if (entry.isFolder())
        name = key.section(Slash, -2).remove(Slash);
    else
        name = key.section(Slash, -1);
}

CloudContentModel::Item::Item(const QString& name_, const QDateTime& modified_, quint64 size_, int kind_,
                              const QString& path_)
    : name(name_)
    , modified(modified_)
    , size(size_)
    , kind(kind_)
    , path(path_)
{
}

// Picks the model class by account type. The result is null for a null account or a type not
// listed here, so callers must test it; otherwise the given parent owns the model.
CloudContentModel* CloudContentModel::create(const QSharedPointer<Core::Account>& account, const QUuid& accountId,
                                             QObject* parent)
{
    if (!account)
        return nullptr;
    switch (account->type()) {
    case Cloud::TypeAmazonS3:
        return new CloudContent::AmazonS3(account, accountId, parent);
    case Cloud::TypeAzureBlob:
        return new CloudContent::Azure(account, accountId, parent);
    case Cloud::TypeS3Compatible:
        return new CloudContent::AmazonS3Compatible(account, accountId, parent);
    case Cloud::TypeMinio:
        return new CloudContent::Minio(account, accountId, parent);
    case Cloud::TypePellox:
        return new CloudContent::Pellox(account, accountId, parent);
    case Cloud::TypeBackBlaze:
        return new CloudContent::BackBlazeB2(account, accountId, parent);
    default:
        return nullptr;
    }
}

CloudContentModel::CloudContentModel(const QSharedPointer<Core::Account>& account, const QUuid& accountId,
                                     QObject* parent)
    : QAbstractItemModel(parent)
    , m_accountId(accountId)
{
    if (account) {
        m_settings = withFreshId(account->configuration());
        m_accountName = account->name();
        m_cloudType = account->type();
    }
    // Keeps the settings as they were before any container was opened. Each container check starts
    // from this copy, so nothing left by the previous container is carried into the next.
    m_baseSettings = m_settings;
    m_defaultPath = m_settings.value(AccountKey::DefaultPath).toString();
    // Connected first, so savePath runs before the slots others connect later, and those find
    // path() already up to date.
    connect(this, &CloudContentModel::complite, this, &CloudContentModel::savePath);
}

// Running calls keep their operations; their answers reach nothing once the model is gone.
CloudContentModel::~CloudContentModel() = default;

QModelIndex CloudContentModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= ColumnCount)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex CloudContentModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int CloudContentModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int CloudContentModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CloudContentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_rows.size())
        return QVariant();
    const Item& item = *m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        // A B2 container name carries its id, as in "photos|17". Only "photos" is shown, while the
        // item keeps the full name that is needed to open it.
        case NameColumn:
            if (isB2() && item.name.contains(QLatin1Char('|')))
                return item.name.section(QLatin1Char('|'), 0, 0);
            return item.name;
        case SizeColumn: {
            // A folder size set from outside replaces the item's own size text. The texts are
            // keyed by row number and so fit only the listing they were set for. The lock is
            // released before formatting, which does not touch the map.
            QMutexLocker lock(&m_mutex);
            const auto it = m_folderSizes.constFind(index.row());
            if (it != m_folderSizes.constEnd())
                return it.value();
            lock.unlock();
            return GUI::Delegates::SizeDelegate::sizeText(item.kind, static_cast<double>(item.size));
        }
        case TypeColumn:
            return GUI::Delegates::TypeFolderDelegate::typeText(item.kind, item.name, m_cloudType);
        case ModifiedColumn:
            // Containers and folders show no date, nor do files with the "unknown" time. The user
            // role below still returns the stored value.
            if (item.kind == 0 || item.kind == 2 || item.modified == noDate())
                return QVariant();
            return GUI::Delegates::DateTimeDelegate::dateText(item.modified);
        case PathColumn:
            return item.path;
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        if (column != NameColumn)
            return QVariant();
        if (item.kind == 0)
            return TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Bucket, TKV::GUI::IconManager::Size16);
        return m_iconProvider.icon(item.kind == 2 ? QFileIconProvider::Folder : QFileIconProvider::File);
    // Raw values for sorting: SortFilterProxyModel compares these instead of the formatted texts.
    // The kind is 0 for a container, 1 for a file and 2 for a folder.
    case Qt::UserRole:
        switch (column) {
        case SizeColumn:
            return QVariant::fromValue<quint64>(item.size);
        case TypeColumn:
            return item.kind;
        case ModifiedColumn:
            return item.modified;
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant CloudContentModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section >= 0 && section < ColumnCount ? QVariant(columnTitles().at(section)) : QVariant();
    return QAbstractItemModel::headerData(section, orientation, role);
}

QString& CloudContentModel::path()
{
    return m_path;
}

// Hands out the live member, as the neighbouring accessors do: a caller's change takes effect at
// once and no signal announces it.
QVariantMap& CloudContentModel::settings()
{
    return m_settings;
}

QUuid& CloudContentModel::accountId()
{
    return m_accountId;
}

QString& CloudContentModel::accountName()
{
    return m_accountName;
}

QList<QPair<quint64, QString>>& CloudContentModel::selectedItems()
{
    return m_selectedItems;
}

QStringList& CloudContentModel::listedPaths()
{
    return m_listedPaths;
}

// The very list that listedPaths() returns, so a change made through either is seen through both.
QStringList& CloudContentModel::sourceSelection()
{
    return m_listedPaths;
}

int CloudContentModel::cloudType() const
{
    return m_cloudType;
}

// Returns a copy taken under the lock, so the caller can go through it while appendPage merges
// another page.
QMap<QString, QString> CloudContentModel::fileIds() const
{
    QMutexLocker lock(&m_keysMutex);
    return m_fileIds;
}

QMap<QString, QString> CloudContentModel::modifiedTimes() const
{
    QMutexLocker lock(&m_keysMutex);
    return m_modifiedTimes;
}

// Brings the path into the form openDefaultPath expects: "/docs/a" is stored as "docs/a/". A lone
// "/" stays "/", which openDefaultPath answers with the container list. An empty path leaves the
// earlier default in place.
void CloudContentModel::setDefaultPath(const QString& path)
{
    if (path.isEmpty())
        return;
    QString stored = path.startsWith(Slash) ? path.mid(1) : path;
    if (!stored.endsWith(Slash))
        stored += Slash;
    m_defaultPath = stored;
}

void CloudContentModel::openDefaultPath()
{
    // From here on the answers to earlier navigations no longer count as current.
    const quint64 sequence = ++m_sequence;
    if (m_defaultPath.isEmpty() || !m_defaultPath.endsWith(Slash) || m_defaultPath.startsWith(Slash)) {
        listContainers(sequence);
        m_requestedPath.clear();
        return;
    }
    m_requestedPath = m_defaultPath;
    const QString container = m_defaultPath.section(Slash, 0, 0);
    if (isB2()) {
        // A B2 bucket is addressed by "name|id"; without the id it cannot be opened.
        const QChar bar = QLatin1Char('|');
        // "photos|17" passes; "photos", "|17" and "photos|" lead to the container list, and the
        // default path is dropped.
        if (!container.contains(bar) || container.startsWith(bar) || container.endsWith(bar)) {
            listContainers(sequence);
            m_requestedPath.clear();
            m_defaultPath.clear();
            return;
        }
    }
    // Leaves only the part inside the container: "docs/a/b/" becomes "a/b/" with "docs" as
    // container. onContainerChecked takes it from here as the prefix to list.
    m_defaultPath = m_defaultPath.mid(container.size() + 1);
    openContainer(container, sequence);
}

void CloudContentModel::openPath(const QString& path)
{
    // Folder sizes belong to row numbers, so they go when the path changes; a refresh of the same
    // path keeps them.
    if (path != m_path)
        clearFolderSizes();
    const quint64 sequence = ++m_sequence;
    if (path.isEmpty() || path == Slash) {
        listContainers(sequence);
    } else {
        // Splits at the first slash: "docs/a/" gives "docs" and "a/", while "docs/" leaves nothing
        // and opens the container's root.
        const QString container = path.section(Slash, 0, 0);
        const QString rest = path.mid(container.size() + 1);
        if (rest.isEmpty()) {
            openContainer(container, sequence);
        } else {
            // Listing needs settings made for this container. When another one was open, the check
            // is run and waited for here, before the listing is launched.
            if (m_settings.value(AccountKey::ContainerName).toString() != container) {
                QVariantMap checked = m_baseSettings;
                checked.insert(AccountKey::ContainerName, container);
                const Operation operation = CloudCall::make(checked);
                QPointer<CloudContentModel> self(this);
                const CloudCall::Outcome outcome = CloudCall::run(operation, [container, checked](CloudOperation& call) mutable {
                    call.checkConfig(container, checked);
                });
                // The tab may have closed, or the user gone elsewhere, during the wait.
                if (!self || !isCurrent(sequence))
                    return;
                // Without a finished check the listing still goes out, with the base settings plus
                // the container name.
                m_settings = withFreshId(outcome == CloudCall::Outcome::Finished ? operation->settings() : checked);
            }
            listFolder(container, rest, QString(), false, sequence);
        }
    }
    // Setting this after the launch is in time, because the queued answer cannot run before
    // control returns to the event loop. The early return above leaves the newer navigation's path
    // untouched.
    m_requestedPath = path;
}

bool CloudContentModel::stop()
{
    // Returns the previous state: false for the call that sets the flag, true if it was already
    // set. While it is set, no folder page is requested or accepted.
    return m_stopped.exchange(true);
}

void CloudContentModel::setFolderSize(int row, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_folderSizes.insert(row, text);
}

void CloudContentModel::clearFolderSizes()
{
    QMutexLocker lock(&m_mutex);
    m_folderSizes.clear();
}

void CloudContentModel::setSelectedItems(const QList<QPair<quint64, QString>>& items)
{
    m_selectedItems = items;
}

void CloudContentModel::clearSelectedItems()
{
    m_selectedItems.clear();
}

QModelIndex CloudContentModel::indexByName(const QString& name, int column) const
{
    // The container name is put in front, so for the path column a name "/a/x.txt" in "docs" is
    // looked up as "docs/a/x.txt". The comparison is with the displayed text of the given column.
    const QString wanted = m_settings.value(AccountKey::ContainerName).toString() + name;
    for (int row = 0; row < m_rows.size(); ++row) {
        const QModelIndex candidate = index(row, column);
        if (candidate.isValid() && data(candidate, Qt::DisplayRole).toString() == wanted)
            return candidate;
    }
    return QModelIndex();
}

void CloudContentModel::updateModel()
{
    openPath(m_path);
}

void CloudContentModel::nameChanged(QString name, QUuid id)
{
    if (id != m_accountId)
        return;
    m_accountName = name;
    updateModel();
}

void CloudContentModel::savePath()
{
    // The step up from a first-level folder requests "docs//", which is stored as "docs/".
    m_path = QString(m_requestedPath).replace(QStringLiteral("//"), Slash);
}

// Runs a call on a pool thread and hands its operation to done on the model's thread, at most
// once. m_pending holds the operation until then, and since only the model's thread uses that map,
// it needs no lock.
void CloudContentModel::launch(const QVariantMap& settings, const Call& call, const Done& done)
{
    const Operation operation = CloudCall::make(settings);
    CloudOperation* key = operation.data();
    m_pending.insert(key, operation);
    // The lambda captures the raw pointer because a shared one would sit in the operation's own
    // connection and keep it alive. If both signals arrive, the second finds nothing to take and
    // does nothing.
    const auto answer = [this, key, done]() {
        const Operation taken = m_pending.take(key);
        if (taken)
            done(taken);
    };
    // Having the model as context brings the answer to its thread and cuts the connection when the
    // model is destroyed.
    connect(key, &CloudOperation::finished, this, answer, Qt::QueuedConnection);
    connect(key, &CloudOperation::stopped, this, answer, Qt::QueuedConnection);
    // The task's own reference keeps the operation valid while the call runs, even if the model
    // and its pending map are gone by then.
    Operation held = operation;
    QtConcurrent::run(QThreadPool::globalInstance(), [held, call]() mutable {
        call(*held);
        held.reset();
    });
}

void CloudContentModel::listContainers(quint64 sequence)
{
    emit update();
    m_defaultPath.clear();
    launch(m_settings, [](CloudOperation& call) { call.containers(); },
           [this, sequence](const Operation& operation) { onContainersListed(operation, sequence); });
}

void CloudContentModel::onContainersListed(const Operation& operation, quint64 sequence)
{
    if (!isCurrent(sequence))
        return;
    // The old rows go even if the call failed. An error is reported before complite, which is sent
    // in both cases, so the requested path is saved either way.
    removeAllRows();
    const QJsonArray containers = operation->listingResult();
    // An empty list must skip the insertion, whose last row would otherwise be -1.
    if (!containers.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, containers.size() - 1);
        for (const QJsonValue& value : containers) {
            const QJsonObject container = value.toObject();
            const QDateTime created = QDateTime::fromString(container.value(QStringLiteral("CreationDate")).toString(),
                                                            Qt::ISODate);
            m_rows.append(QSharedPointer<Item>::create(container.value(QStringLiteral("Name")).toString(), created));
        }
        endInsertRows();
    }
    if (operation->resultCode() != CloudOperation::Success)
        emit error(operation->errorMessage());
    emit complite();
}

void CloudContentModel::openContainer(const QString& container, quint64 sequence)
{
    // Starting from the base settings instead of m_settings keeps the values of the container
    // opened before out of the check.
    QVariantMap checked = m_baseSettings;
    checked.insert(AccountKey::ContainerName, container);
    emit update();
    launch(checked, [container, checked](CloudOperation& call) mutable { call.checkConfig(container, checked); },
           [this, sequence](const Operation& operation) { onContainerChecked(operation, sequence); });
}

void CloudContentModel::onContainerChecked(const Operation& operation, quint64 sequence)
{
    if (!isCurrent(sequence))
        return;
    m_settings = withFreshId(operation->settings());
    // The prefix is left by openDefaultPath and used once; clearing it makes the next container
    // open at its root.
    const QString prefix = m_defaultPath;
    m_defaultPath.clear();
    listFolder(operation->containerName(), prefix, QString(), false, sequence);
}

void CloudContentModel::listFolder(const QString& container, const QString& prefix, const QString& marker,
                                   bool appending, quint64 sequence)
{
    if (m_stopped.load())
        return;
    emit update();
    launch(m_settings,
           [container, prefix, marker](CloudOperation& call) {
               // The captured marker is const inside this lambda, so the call gets a local copy it
               // can write to.
               QString next = marker;
               call.listing(container, prefix, next, Delimiter, PageSize);
           },
           [this, appending, sequence](const Operation& operation) { onPageListed(operation, appending, sequence); });
}

void CloudContentModel::onPageListed(const Operation& operation, bool appending, quint64 sequence)
{
    if (!isCurrent(sequence) || m_stopped.load())
        return;
    // A failure on any page, later ones included, abandons the folder for the container list. The
    // error is emitted after that navigation has begun.
    if (operation->resultCode() != CloudOperation::Success) {
        const QString message = operation->errorMessage();
        openPath(Slash);
        emit error(message);
        return;
    }
    appendPage(*operation, appending);
    // The next page is requested under the same sequence, so a navigation in between ends the
    // chain. Asking only after this page is in place keeps the rows in listing order.
    if (!operation->marker().isEmpty())
        listFolder(operation->containerName(), operation->prefix(), operation->marker(), true, sequence);
}

void CloudContentModel::appendPage(CloudOperation& operation, bool appending)
{
    const QString prefix = operation.prefix();
    // The folder's own entry is filtered out first, because beginInsertRows must be told the exact
    // number of rows.
    QJsonArray page;
    for (const QJsonValue& value : operation.listingResult()) {
        if (!isFolderEntry(value.toObject(), prefix))
            page.append(value);
    }

    // The first page replaces everything from the previous listing; later pages only add to it.
    if (!appending) {
        removeAllRows();
        m_listedPaths.clear();
        QMutexLocker lock(&m_keysMutex);
        m_fileIds.clear();
        m_modifiedTimes.clear();
    }
    // The first page has one extra row for "..": 5 entries, one of them the folder itself, give 4
    // + 1 = 5 rows. A later page with 4 entries gives 4.
    const int added = page.size() + (appending ? 0 : 1);
    // Only a later page can come out empty, as the first always has "..". complite is still sent
    // for it.
    if (added == 0) {
        emit complite();
        return;
    }
    beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + added - 1);

    const QString container = m_settings.value(AccountKey::ContainerName).toString();
    if (!appending) {
        QString parentPath;
        // Drops the last folder: in "docs", prefix "a/b/" leads to "docs/a/" and prefix "a/" to
        // "docs//". At the container's root the path stays empty, which openPath answers with the
        // container list.
        if (!prefix.isEmpty() && prefix != Slash)
            parentPath = container + Slash + prefix.section(Slash, 0, -3) + Slash;
        m_rows.append(QSharedPointer<Item>::create(QStringLiteral(".."), QDateTime(), 0, 2, parentPath));
    }
    QMap<QString, QString> fileIds;
    QMap<QString, QString> modifiedTimes;
    for (const QJsonValue& value : page) {
        const Cloud::Api::ListingObject entry(value.toObject());
        if (!entry.isFolder()) {
            const QString key = withOneLeadingSlash(entry.name());
            modifiedTimes.insert(key, entry.lastModified().toString(KeyTimeFormat));
            const QByteArray fileId = entry.fileId();
            // Files without an id are left out, so a lookup in fileIds() can miss where
            // modifiedTimes() has an entry.
            if (!fileId.isEmpty())
                fileIds.insert(key, QString::fromLatin1(fileId));
        }
        const auto item = QSharedPointer<Item>::create(container, entry);
        // The paths follow the row order but leave out "..", so a position in this list is one
        // less than the row number.
        m_listedPaths.append(item->path);
        m_rows.append(item);
    }
    {
        // The page's maps are filled without the lock and merged in one go, so readers wait only
        // briefly.
        QMutexLocker lock(&m_keysMutex);
        m_fileIds.insert(fileIds);
        m_modifiedTimes.insert(modifiedTimes);
    }
    // Must follow the last append and precede complite, whose listeners may read the new rows.
    endInsertRows();
    emit complite();
}

bool CloudContentModel::isCurrent(quint64 sequence) const
{
    return sequence == m_sequence;
}

bool CloudContentModel::isB2() const
{
    return m_settings.value(AccountKey::CloudType).toString() == Cloud::TypeName::BackBlaze;
}

void CloudContentModel::removeAllRows()
{
    if (m_rows.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, m_rows.size() - 1);
    m_rows.clear();
    endRemoveRows();
}

// Works on its own copy and gives it a new CloudId at each call, so the settings passed in keep
// theirs.
QVariantMap CloudContentModel::withFreshId(QVariantMap settings) const
{
    settings.insert(AccountKey::CloudId, QUuid::createUuid().toString());
    return settings;
}

} // namespace Models
} // namespace Skovel
} // namespace NRQ
