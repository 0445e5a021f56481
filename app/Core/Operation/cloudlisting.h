#pragma once

#include "Foundation/Records/listingobject.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QStack>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Turns the cloud items selected in one account pane into a flat list of objects with
/// their total size: a selected object is one row made from what the pane knows, a
/// selected folder is listed without a delimiter, page after page of 1000, so every
/// object below it at any depth is found. Runs in the caller's thread; a cancel of the
/// queue row it serves stops it. A page that fails marks the whole walk failed.
class CloudListing : public QObject
{
    Q_OBJECT

public:
    /// What the cloud pane last recorded for a key: its modification text and, for B2,
    /// its file id; empty texts when it knows nothing.
    struct KnownObject {
        QString modified;
        QString fileId;
    };
    using ObjectLookup = std::function<KnownObject(const QVariantMap& configuration, const QString& key)>;
    /// The pane's per-key lookup; none gives empty texts.
    static void setObjectLookup(ObjectLookup lookup);

    explicit CloudListing(const QUuid& globalId, QObject* parent = nullptr);
    ~CloudListing() override;

    void list(const QVariantMap& configuration, const QList<QPair<quint64, QString>>& items, const QString& marker);

    QList<NRQ::Cloud::Api::ListingObject>& objects();
    quint64 totalSize() const;
    /// A page failed or was cut off: the rows are incomplete.
    bool failed() const;
    QString errorMessage() const;
    bool isStopped() const;

    /// The key of a selected path: the path from its first "/" on.
    static QString keyOf(const QString& path);

public slots:
    void stop(QUuid globalId);

signals:
    void finished();
    void completed();

private slots:
    void onOperationListingFinished();

private:
    void requestPage(const QVariantMap& configuration, const QString& prefix, const QString& marker);
    void fail(const QString& message);

    quint64 m_totalSize = 0;
    QUuid m_globalId;
    QList<NRQ::Cloud::Api::ListingObject> m_objects;
    QStack<QString> m_markers;
    std::atomic<bool> m_stopped{false};
    bool m_failed = false;
    QString m_errorMessage;
    QString m_prefix;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
