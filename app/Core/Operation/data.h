#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Kind of operation a confirmed request asks for.
enum OperationType : int { Copy = 0, Move = 1, Delete = 2 };

/// The record of one user request between the two panes: what the active pane (the
/// source) and the other pane (the target) show, the selection, and the global id that
/// names each selected item's queue row.
class Data : public QObject
{
    Q_OBJECT

public:
    enum StorageKind : int { NotSet = 0, LocalVolume = 1, StorageAccount = 2 };
    enum Direction : int { Upload = 0, Download = 1, LocalToLocal = 2, AccountToAccount = 3, None = 4 };

    explicit Data(QObject* parent = nullptr);

    /// The direction of a request from its two sides' kinds.
    static int directionOf(int sourceType, int targetType);

    int sourceType() const;
    void setSourceType(int type);
    int targetType() const;
    void setTargetType(int type);
    int direction() const;
    void setDirection(int direction);
    QUuid& sourceId();
    void setSourceId(const QUuid& id);
    QUuid& targetId();
    void setTargetId(const QUuid& id);
    QString& newFolderName();
    void setNewFolderName(const QString& name);
    QString& sourcePath();
    void setSourcePath(const QString& path);
    QString& targetPath();
    void setTargetPath(const QString& path);
    QStringList& targetKnownNames();
    void setTargetKnownNames(const QStringList& names);
    QStringList& sourceKnownNames();
    void setSourceKnownNames(const QStringList& names);
    QVariantMap& sourceSettings();
    void setSourceSettings(const QVariantMap& settings);
    QVariantMap& targetSettings();
    void setTargetSettings(const QVariantMap& settings);
    QList<QPair<quint64, QString>>& items();
    void setItems(const QList<QPair<quint64, QString>>& items);

    /// The id given to exactly this path; null when it has none.
    QUuid globalId(const QString& path) const;
    /// Gives every selected item a new global id and a queue row.
    void assignIds();

private:
    int m_sourceType = NotSet;
    int m_targetType = NotSet;
    int m_direction = Upload;
    QUuid m_sourceId;
    QUuid m_targetId;
    QString m_newFolderName;
    QString m_sourcePath;
    QString m_targetPath;
    QStringList m_targetKnownNames;
    QStringList m_sourceKnownNames;
    QMap<QString, QUuid> m_globalIds;
    QVariantMap m_sourceSettings;
    QVariantMap m_targetSettings;
    QList<QPair<quint64, QString>> m_items;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
