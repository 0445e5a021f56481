#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Search {

/// One search for names that contain a text, below a local folder or a folder of a
/// storage account, run on the calling thread; every hit is reported as a result row.
/// A cloud search keeps the listing it received in the account's cache file, so that a
/// repeated search of the same root replays it and lists only what is missing.
class SearchManager : public QObject
{
    Q_OBJECT

public:
    enum StorageType {
        Local = 1,
        Cloud = 2
    };

    explicit SearchManager(QObject* parent = nullptr);
    ~SearchManager() override;

    /// The cache file of an account id; empty unless the id is a uuid.
    static QString cacheFile(const QString& accountId);

signals:
    /// One result row: "Name", "Type", "Size", "Bytes" (a number, 0 for folders),
    /// "DateModified", "RootPath" and, for cloud results, "Config". Receivers connect queued.
    void searchResult(QJsonObject row);

public slots:
    /// Runs one whole search and returns when it has completed or was stopped.
    void searchStarted(int storageType, QString rootDir, QString data, QVariantMap config);
    /// Asks the running search to stop and suppresses every further result; any thread.
    void searchStopped();

private:
    void searchLocal(const QString& rootDir, const QString& data);
    void searchFolders(const QString& path, const QString& data);
    void searchCloud(const QString& rootDir, const QString& data, const QVariantMap& config);
    void processListingObject(const QString& rootDir, QJsonObject entry, const QString& data,
                              const QVariantMap& config, const QString& marker, QJsonArray& cache);
    void reportCloudObject(const QString& data, const QJsonObject& entry, const QVariantMap& config);
    QJsonArray readCache(const QString& rootDir, const QString& accountId);
    void writeCache(const QString& accountId, const QString& rootDir, const QJsonArray& entries);

    void report(const QJsonObject& row);
    bool stopping() const;

    QStringList m_reportedFolders;
    QJsonArray m_cachedObjects;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_suppressed{false};
};

} // namespace Search
} // namespace Core
} // namespace Skovel
} // namespace NRQ
