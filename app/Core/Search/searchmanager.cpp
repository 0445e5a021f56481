#include "Core/Search/searchmanager.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Search/searchcontrol.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/accountkeys.h"
#include "Core/apppaths.h"
#include "Foundation/Records/listingobject.h"
#include "Foundation/cloudtype.h"
#include "GUI/Delegates/datetimedelegate.h"
#include "GUI/Delegates/sizedelegate.h"
#include "Log/nrqdebug.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>

#include <sys/stat.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Search {

namespace {

using Settings::SettingsManager;

const QString Slash = QStringLiteral("/");
const QString NameKey = QStringLiteral("Name");
const QString SizeKey = QStringLiteral("Size");
// The byte count beside the size text, for the selection's sizes.
const QString BytesKey = QStringLiteral("Bytes");
const QString FolderKey = QStringLiteral("isFolder");
const QString MarkerKey = QStringLiteral("Marker");
const QString FolderWord = QStringLiteral("Folder");
const QString NoSize = QStringLiteral("--");

bool matches(const QString& name, const QString& data)
{
    return name.contains(data, Qt::CaseInsensitive);
}

QString suffixOf(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QJsonObject localRow(const QFileInfo& info, bool folder)
{
    const QString name = info.fileName();
    return QJsonObject{
        {NameKey, name},
        {QStringLiteral("Type"), folder ? FolderWord : suffixOf(name)},
        {SizeKey, folder ? NoSize : GUI::Delegates::SizeDelegate::sizeText(1, static_cast<double>(info.size()))},
        {BytesKey, folder ? 0.0 : static_cast<double>(info.size())},
        {QStringLiteral("DateModified"), GUI::Delegates::DateTimeDelegate::dateText(info.lastModified())},
        {QStringLiteral("RootPath"), info.absolutePath()}};
}

// The folder's identity on disk (links followed), so that the scan can tell a link that
// leads back to one of its own ancestors.
using FolderId = QPair<quint64, quint64>;

bool folderId(const QString& path, FolderId* id)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    *id = FolderId(static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino));
    return true;
}

// Azure and B2 listings give names without the leading "/" the S3 family gives.
bool namesWithoutSlash(const QVariantMap& config)
{
    const QString type = config.value(AccountKey::CloudType).toString();
    return type == NRQ::Cloud::TypeName::AzureBlob || type == NRQ::Cloud::TypeName::BackBlaze;
}

// rootDir without its leading container name: "/" for the container's top.
QString relativeRoot(const QString& rootDir, const QVariantMap& config)
{
    const QString container = config.value(AccountKey::ContainerName).toString();
    QString relative = rootDir;
    if (!container.isEmpty() && relative.startsWith(container))
        relative = relative.mid(container.size());
    if (!relative.startsWith(Slash))
        relative.prepend(Slash);
    return relative;
}

} // namespace

SearchManager::SearchManager(QObject* parent)
    : QObject(parent)
{
}

SearchManager::~SearchManager() = default;

QString SearchManager::cacheFile(const QString& accountId)
{
    // The id names a file: only the exact text of a uuid may do so.
    const QUuid id = QUuid::fromString(accountId);
    if (id.isNull() || (accountId.compare(id.toString(), Qt::CaseInsensitive) != 0
                        && accountId.compare(id.toString(QUuid::WithoutBraces), Qt::CaseInsensitive) != 0))
        return QString();
    const QString folder = AppPaths().cachePath();
    return folder.isEmpty() ? QString() : folder + accountId;
}

void SearchManager::searchStarted(int storageType, QString rootDir, QString data, QVariantMap config)
{
    m_suppressed.store(false);
    m_stopRequested.store(false);
    m_reportedFolders.clear();
    if (!SettingsManager::instance().useCache())
        SearchControl::instance()->clearCache();
    if (storageType == Cloud)
        searchCloud(rootDir, data, config);
    else if (storageType == Local)
        searchLocal(rootDir, data);
}

void SearchManager::searchStopped()
{
    m_stopRequested.store(true);
    m_suppressed.store(true);
}

void SearchManager::report(const QJsonObject& row)
{
    if (!m_suppressed.load())
        emit searchResult(row);
}

bool SearchManager::stopping() const
{
    return m_stopRequested.load();
}

void SearchManager::searchLocal(const QString& rootDir, const QString& data)
{
    const QString root = SettingsManager::instance().useCurrentDir() ? rootDir : Slash;
    // An empty root would walk the process's working folder.
    if (root.isEmpty())
        return;
    const bool showHidden = SettingsManager::instance().showHidden();

    QThreadPool folderScan;
    folderScan.setMaxThreadCount(1);
    QtConcurrent::run(&folderScan, [this, root, data]() { searchFolders(root, data); });

    // Links are yielded as entries and not entered; hidden entries are neither yielded
    // nor entered unless shown.
    QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot;
    if (showHidden)
        filters |= QDir::Hidden;
    QDirIterator walk(root, filters, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        if (stopping())
            break;
        const QFileInfo info = walk.fileInfo();
        if (info.isFile() && matches(info.fileName(), data))
            report(localRow(info, false));
    }
    folderScan.waitForDone();
}

void SearchManager::searchFolders(const QString& path, const QString& data)
{
    const bool showHidden = SettingsManager::instance().showHidden();
    QDir::Filters filters = QDir::Dirs | QDir::NoDotAndDotDot;
    if (showHidden)
        filters |= QDir::Hidden;

    struct Level
    {
        QFileInfoList folders;
        int next = 0;
        FolderId id;
    };
    // Depth first without recursion; the ids on the stack are the current folder's ancestors.
    QVector<Level> stack;
    Level top;
    top.folders = QDir(path).entryInfoList(filters, QDir::Unsorted);
    folderId(path, &top.id);
    stack.append(top);
    while (!stack.isEmpty()) {
        Level& level = stack.last();
        if (level.next >= level.folders.size()) {
            stack.removeLast();
            continue;
        }
        const QFileInfo folder = level.folders.at(level.next++);
        if (stopping())
            return;
        if (matches(folder.fileName(), data))
            report(localRow(folder, true));
        FolderId id;
        if (!folderId(folder.absoluteFilePath(), &id))
            continue;
        bool ancestor = false;
        for (const Level& above : qAsConst(stack))
            ancestor = ancestor || above.id == id;
        if (ancestor)
            continue;
        Level below;
        below.folders = QDir(folder.absoluteFilePath()).entryInfoList(filters, QDir::Unsorted);
        below.id = id;
        stack.append(below);
    }
}

void SearchManager::searchCloud(const QString& rootDir, const QString& data, const QVariantMap& config)
{
    const QString accountId = config.value(AccountKey::CloudId).toString();
    m_cachedObjects = readCache(rootDir, accountId);

    const QString container = config.value(AccountKey::ContainerName).toString();
    const QString prefix = SettingsManager::instance().useCurrentDir() ? rootDir.mid(container.size()) : QString();

    QJsonArray replayed;
    for (const QJsonValue& entry : qAsConst(m_cachedObjects))
        processListingObject(rootDir, entry.toObject(), data, config, QString(), replayed);
    QString marker = m_cachedObjects.isEmpty()
        ? QString()
        : m_cachedObjects.last().toObject().value(MarkerKey).toString();

    if (m_cachedObjects.isEmpty() || !marker.isEmpty()) {
        Operation::Cloud::CloudOperation call(config);
        const unsigned short pageSize = config.value(AccountKey::CloudType).toString() == NRQ::Cloud::TypeName::AzureBlob
            ? 500
            : 1000;
        do {
            const int pageStart = m_cachedObjects.size();
            QString next = marker;
            call.listing(container, prefix, next, QString(), pageSize);
            // A failed page ends the search as if the listing were complete; the entries
            // cached so far carry the marker of that page, where the next search resumes.
            if (call.resultCode() != Operation::Cloud::CloudOperation::Success)
                break;
            next = call.marker();
            bool stoppedInPage = false;
            for (const QJsonValue& entry : call.listingResult()) {
                if (stopping()) {
                    stoppedInPage = true;
                    break;
                }
                processListingObject(rootDir, entry.toObject(), data, config, next, m_cachedObjects);
            }
            if (stoppedInPage) {
                // Only whole pages are kept, so the next search lists this page again.
                while (m_cachedObjects.size() > pageStart)
                    m_cachedObjects.removeLast();
                break;
            }
            if (stopping())
                break;
            marker = next;
        } while (!marker.isEmpty());
    }
    if (!m_cachedObjects.isEmpty())
        writeCache(accountId, rootDir, m_cachedObjects);
}

void SearchManager::processListingObject(const QString& rootDir, QJsonObject entry, const QString& data,
                                         const QVariantMap& config, const QString& marker, QJsonArray& cache)
{
    const QString relative = relativeRoot(rootDir, config);
    QString path = entry.value(NameKey).toString();
    if (namesWithoutSlash(config) && !path.startsWith(Slash))
        path.prepend(Slash);
    if (relative != Slash && path.startsWith(relative))
        path = path.mid(relative.size());

    const bool folder = entry.value(FolderKey).toBool();
    const QStringList sections = path.split(Slash, Qt::SkipEmptyParts);
    const bool keep = SettingsManager::instance().useCache();
    QString current = relative;
    for (int i = 0; i < sections.size(); ++i) {
        const bool last = i == sections.size() - 1;
        QJsonObject given;
        if (folder || !last) {
            current += sections.at(i) + Slash;
            if (m_reportedFolders.contains(current))
                continue;
            m_reportedFolders.append(current);
            given = QJsonObject{{NameKey, current}, {SizeKey, 0}, {FolderKey, true}};
        } else {
            current += sections.at(i);
            given = entry;
        }
        reportCloudObject(data, given, config);
        if (keep) {
            given.insert(MarkerKey, marker);
            cache.append(given);
        }
    }
}

void SearchManager::reportCloudObject(const QString& data, const QJsonObject& entry, const QVariantMap& config)
{
    const NRQ::Cloud::Api::ListingObject object(entry);
    const QString name = object.name();
    const bool folder = object.isFolder();
    QString leaf;
    if (folder) {
        const QString trimmed = name.endsWith(Slash) ? name.left(name.size() - 1) : name;
        leaf = trimmed.mid(trimmed.lastIndexOf(Slash) + 1) + Slash;
    } else {
        leaf = name.mid(name.lastIndexOf(Slash) + 1);
    }
    QString parent = name.left(name.size() - leaf.size());
    if (!parent.startsWith(Slash))
        parent.prepend(Slash);
    if (!matches(leaf, data))
        return;
    const QString shown = folder ? leaf.left(leaf.size() - 1) : leaf;
    report(QJsonObject{
        {NameKey, shown},
        {QStringLiteral("Type"), folder ? FolderWord : suffixOf(shown)},
        {SizeKey, folder ? NoSize : GUI::Delegates::SizeDelegate::sizeText(1, static_cast<double>(object.size()))},
        {BytesKey, folder ? 0.0 : static_cast<double>(object.size())},
        {QStringLiteral("DateModified"), folder ? QString() : GUI::Delegates::DateTimeDelegate::dateText(object.lastModified())},
        {QStringLiteral("RootPath"), parent},
        {QStringLiteral("Config"), QJsonObject::fromVariantMap(config)}});
}

QJsonArray SearchManager::readCache(const QString& rootDir, const QString& accountId)
{
    const QString path = cacheFile(accountId);
    if (path.isEmpty())
        return QJsonArray();
    QFile file(path);
    if (!file.exists()) {
        SearchControl::instance()->clearCache();
        return QJsonArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        NrqDebug("SKV").error() << "Error on open cache file, path:" << path << "message:" << file.errorString();
        return QJsonArray();
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.object().value(rootDir).toArray();
}

void SearchManager::writeCache(const QString& accountId, const QString& rootDir, const QJsonArray& entries)
{
    const QString path = cacheFile(accountId);
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        NrqDebug("SKV").error() << "Error on open cache file, path:" << path << "message:" << file.errorString();
        return;
    }
    const QByteArray content = QJsonDocument(QJsonObject{{rootDir, entries}}).toJson(QJsonDocument::Indented);
    if (file.write(content) != content.size()) {
        NrqDebug("SKV").error() << "Error on write account file data, path:" << path << "message:"
                                << file.errorString();
        file.cancelWriting();
        return;
    }
    if (!file.commit())
        NrqDebug("SKV").error() << "Error on open cache file, path:" << path << "message:" << file.errorString();
}

} // namespace Search
} // namespace Core
} // namespace Skovel
} // namespace NRQ
