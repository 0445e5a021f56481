/*
 * Holds what one request between two panes needs and gives its selected items their queue rows.
 * The fields are set one by one and do not update each other: a caller that changes a side's type
 * must also set the direction, for which directionOf() gives the value. assignIds() relies on the
 * items and both types being set before it runs, and globalId() finds an id only after it.
 */
#include "Core/Operation/data.h"

#include "Core/Operation/queueoperationmanager.h"

#include <QFileInfo>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

Data::Data(QObject* parent)
    : QObject(parent)
{
}

// A side that is still NotSet matches no pair and gives None, whereas a fresh record starts with
// Upload.
int Data::directionOf(int sourceType, int targetType)
{
    if (sourceType == LocalVolume && targetType == StorageAccount)
        return Upload;
    if (sourceType == StorageAccount && targetType == LocalVolume)
        return Download;
    if (sourceType == LocalVolume && targetType == LocalVolume)
        return LocalToLocal;
    if (sourceType == StorageAccount && targetType == StorageAccount)
        return AccountToAccount;
    return None;
}

int Data::sourceType() const { return m_sourceType; }
void Data::setSourceType(int type) { m_sourceType = type; }
int Data::targetType() const { return m_targetType; }
void Data::setTargetType(int type) { m_targetType = type; }
int Data::direction() const { return m_direction; }
void Data::setDirection(int direction) { m_direction = direction; }
QUuid& Data::sourceId() { return m_sourceId; }
void Data::setSourceId(const QUuid& id) { m_sourceId = id; }
QUuid& Data::targetId() { return m_targetId; }
void Data::setTargetId(const QUuid& id) { m_targetId = id; }
QString& Data::newFolderName() { return m_newFolderName; }
void Data::setNewFolderName(const QString& name) { m_newFolderName = name; }
QString& Data::sourcePath() { return m_sourcePath; }
void Data::setSourcePath(const QString& path) { m_sourcePath = path; }
QString& Data::targetPath() { return m_targetPath; }
void Data::setTargetPath(const QString& path) { m_targetPath = path; }
QStringList& Data::targetKnownNames() { return m_targetKnownNames; }
void Data::setTargetKnownNames(const QStringList& names) { m_targetKnownNames = names; }
QStringList& Data::sourceKnownNames() { return m_sourceKnownNames; }
void Data::setSourceKnownNames(const QStringList& names) { m_sourceKnownNames = names; }
QVariantMap& Data::sourceSettings() { return m_sourceSettings; }
void Data::setSourceSettings(const QVariantMap& settings) { m_sourceSettings = settings; }
QVariantMap& Data::targetSettings() { return m_targetSettings; }
void Data::setTargetSettings(const QVariantMap& settings) { m_targetSettings = settings; }
QList<QPair<quint64, QString>>& Data::items() { return m_items; }
void Data::setItems(const QList<QPair<quint64, QString>>& items) { m_items = items; }

// The lookup compares the whole text, so "a/b" and "a/b/" are different keys, and a miss adds
// nothing to the map.
QUuid Data::globalId(const QString& path) const
{
    return m_globalIds.value(path);
}

void Data::assignIds()
{
    // Iterates over a copy, so the loop does not depend on m_items staying unchanged during the
    // queue calls.
    const QList<QPair<quint64, QString>> items = m_items;
    for (const QPair<quint64, QString>& item : items) {
        const QUuid id = QUuid::createUuid();
        m_globalIds.insert(item.second, id);
        // A cloud path is never looked up on the local disk.
        const QFileInfo local(item.second);
        // Folders and cloud items enter the queue with size 0; only a local file has its size read
        // here.
        const quint64 size = m_sourceType == LocalVolume && local.isFile() ? static_cast<quint64>(local.size()) : 0;
        // The last argument is true for an upload alone; a copy between two local folders passes
        // false.
        QueueOperationManager::instance()->addItem(item.second, id, size, m_sourceType,
                                                   m_sourceType == LocalVolume && m_targetType == StorageAccount);
    }
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
