#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Pane model kinds, the values of a pane source model's "ModelType" property.
enum PaneModelType : int { LocalVolumeModel = 1, CloudAccountModel = 2, SearchResultsModel = 3 };

/// The name of the property that tells a pane source model's kind.
constexpr const char* ModelTypeProperty = "ModelType";

/// What requests read of a local volume pane's model ("ModelType" 1).
class LocalPaneModel
{
public:
    virtual ~LocalPaneModel() = default;
    /// (size, path) pairs in selection order.
    virtual QList<QPair<quint64, QString>>& selectedItems() = 0;
    virtual QString currentPath() const = 0;
    virtual QUuid& mountPointId() = 0;
};

/// What requests read of a storage account pane's model ("ModelType" 2).
class CloudPaneModel
{
public:
    virtual ~CloudPaneModel() = default;
    virtual QList<QPair<quint64, QString>>& selectedItems() = 0;
    /// Container, "/", prefix; no "/" or exactly "/" at the account's top level.
    virtual QString& path() = 0;
    virtual QVariantMap& settings() = 0;
    virtual QUuid& accountId() = 0;
    virtual QStringList& sourceSelection() = 0;
    /// Object key (one leading "/") -> provider file id, of what the pane has listed.
    virtual QMap<QString, QString> fileIds() const { return {}; }
    /// Object key (one leading "/") -> "dd.MM.yyyy hh:mm:ss", of what the pane has listed.
    virtual QMap<QString, QString> modifiedTimes() const { return {}; }
};

/// What requests read of a search results pane's model ("ModelType" 3).
class SearchPaneModel
{
public:
    virtual ~SearchPaneModel() = default;
    virtual QList<QPair<quint64, QString>>& selectedItems() = 0;
    /// 1 local volume, 2 account.
    virtual int storageType() const = 0;
    virtual QUuid storageId() const = 0;
    virtual QVariantMap config() const = 0;
    virtual QString rootDir() const = 0;
    virtual QString searchData() const = 0;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
