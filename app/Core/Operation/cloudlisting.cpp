/*
 * Collects the objects behind a selection into one list and sums their sizes. list() makes a row
 * directly for an object; for a folder it calls requestPage(), whose result reaches
 * onOperationListingFinished(), which appends the rows and pushes the next page's marker for
 * list() to pop. This works because the slot has run by the time requestPage() returns. m_stopped
 * is the one member written from other threads. Rows, total and m_failed are not reset by list(),
 * so an instance serves one walk.
 */
#include "Core/Operation/cloudlisting.h"

#include "Core/Operation/Cloud/cloudoperation.h"
#include "Core/Operation/queueoperationmanager.h"
#include "Foundation/cloudtype.h"
#include "Log/nrqdebug.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// Guards the lookup, which all instances share; objectLookup() may be touched only while this is
// held.
QMutex& lookupMutex()
{
    static QMutex mutex;
    return mutex;
}

CloudListing::ObjectLookup& objectLookup()
{
    static CloudListing::ObjectLookup lookup;
    return lookup;
}

// Listed names and selected keys may differ in their leading slashes, so both sides pass through
// here before they are compared: "//docs/a" becomes "docs/a".
QString withoutLeadingSlashes(QString text)
{
    while (text.startsWith(QLatin1Char('/')))
        text.remove(0, 1);
    return text;
}

} // namespace

// list() calls the lookup with the mutex held, so this waits for a running call to end. The mutex
// is not recursive: a lookup that called this function would deadlock.
void CloudListing::setObjectLookup(ObjectLookup lookup)
{
    QMutexLocker locker(&lookupMutex());
    objectLookup() = std::move(lookup);
}

// A null id is replaced by a fresh one, so that a cancel carrying a null id does not stop a
// listing that serves no queue row.
CloudListing::CloudListing(const QUuid& globalId, QObject* parent)
    : QObject(parent)
    , m_globalId(globalId.isNull() ? QUuid::createUuid() : globalId)
{
    // list() keeps its thread busy, so a queued call would wait until the walk is over. A direct
    // one runs in the cancelling thread, which is why stop() touches nothing but the atomic flag
    // and the id fixed at construction.
    connect(QueueOperationManager::instance(), &QueueOperationManager::cancelOperation, this, &CloudListing::stop,
            Qt::DirectConnection);
}

CloudListing::~CloudListing() = default;

// The leading separator is kept: "bucket/docs/a.txt" gives "/docs/a.txt" and "bucket/" gives "/".
// A path without any slash gives an empty key.
QString CloudListing::keyOf(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return path;
    return path.section(QLatin1Char('/'), 1, -1, QString::SectionIncludeLeadingSep);
}

void CloudListing::list(const QVariantMap& configuration, const QList<QPair<quint64, QString>>& items,
                        const QString& marker)
{
    const bool backBlaze = configuration.value(QStringLiteral("CloudType")).toString() == NRQ::Cloud::TypeName::BackBlaze;
    for (const QPair<quint64, QString>& item : items) {
        if (m_stopped.load()) {
            emit completed();
            return;
        }
        const QString key = keyOf(item.second);
        if (!key.endsWith(QLatin1Char('/'))) {
            KnownObject known;
            {
                QMutexLocker locker(&lookupMutex());
                if (objectLookup())
                    known = objectLookup()(configuration, key);
            }
            QJsonObject row{{QStringLiteral("Name"), key},
                            {QStringLiteral("Size"), static_cast<double>(item.first)},
                            {QStringLiteral("TagLastModified"), known.modified}};
            // An object without a known id is found by its name: an empty id names nothing.
            if (backBlaze && !known.fileId.isEmpty())
                row.insert(QStringLiteral("fileId"), known.fileId);
            // An empty object counts as 1, so a selection of nothing but empty objects still has a
            // total above zero: sizes 0 and 500 give 501.
            m_totalSize += item.first == 0 ? 1 : item.first;
            m_objects.append(NRQ::Cloud::Api::ListingObject(row));
            continue;
        }
        // Has to be set before the first request, because the slot filters each page against it.
        // The key "/" leaves an empty prefix, which every name matches.
        m_prefix = withoutLeadingSlashes(key);
        requestPage(configuration, key, marker);
        while (!m_markers.isEmpty() && !m_failed)
            requestPage(configuration, key, m_markers.pop());
        // A marker belongs to the folder it came from and must not page the next one.
        m_markers.clear();
    }
    emit completed();
}

void CloudListing::requestPage(const QVariantMap& configuration, const QString& prefix, const QString& marker)
{
    if (m_stopped.load()) {
        emit completed();
        return;
    }
    auto* operation = new Cloud::CloudOperation(configuration);
    connect(operation, &Cloud::CloudOperation::finished, this, &CloudListing::onOperationListingFinished);
    bool cutOff = false;
    connect(operation, &Cloud::CloudOperation::stopped, this, [&cutOff] { cutOff = true; });
    QString next = marker;
    operation->listing(configuration.value(QStringLiteral("ContainerName")).toString(), prefix, next, QString(), 1000);
    // A page that was stopped need not reach the finished slot, so it is marked failed here;
    // otherwise the rows would pass for complete.
    if (cutOff) {
        fail(operation->errorMessage().isEmpty() ? QStringLiteral("Listing terminated") : operation->errorMessage());
        operation->deleteLater();
    }
}

void CloudListing::onOperationListingFinished()
{
    auto* operation = qobject_cast<Cloud::CloudOperation*>(sender());
    if (!operation)
        return;
    if (m_stopped.load()) {
        operation->deleteLater();
        emit completed();
        return;
    }
    if (operation->resultCode() != 0) {
        // A folder listed in part would be reported as done without its other objects.
        fail(operation->errorMessage());
        operation->deleteLater();
        emit finished();
        return;
    }
    if (!operation->marker().isEmpty())
        m_markers.push(operation->marker());
    for (const QJsonValue& value : qAsConst(operation->listingResult())) {
        // With the prefix "docs/", "/docs/a.txt" is kept and "/docs-old/b.txt" is skipped.
        NRQ::Cloud::Api::ListingObject object(value.toObject());
        // Objects outside the selected folder are never worked on.
        if (!withoutLeadingSlashes(object.name()).startsWith(m_prefix)) {
            NrqDebug("SKV").warning() << "Listed object outside the folder, skip:" << object.name();
            continue;
        }
        m_totalSize += object.size();
        m_objects.append(object);
    }
    operation->deleteLater();
    // Emitted per page, also for a failed one; completed() tells the end of the walk.
    emit finished();
}

void CloudListing::fail(const QString& message)
{
    NrqDebug("SKV").error() << "Error on cloud listing, message:" << message;
    m_failed = true;
    m_errorMessage = message.isEmpty() ? QStringLiteral("Listing failed") : message;
    m_markers.clear();
}

// Takes effect at the next check: before an item, before a page or when a page arrives. A request
// already under way is not broken off.
void CloudListing::stop(QUuid globalId)
{
    if (globalId == m_globalId)
        m_stopped.exchange(true);
}

// The caller gets the list itself and may change it; totalSize() does not follow such changes.
QList<NRQ::Cloud::Api::ListingObject>& CloudListing::objects()
{
    return m_objects;
}

quint64 CloudListing::totalSize() const
{
    return m_totalSize;
}

bool CloudListing::failed() const
{
    return m_failed;
}

QString CloudListing::errorMessage() const
{
    return m_errorMessage;
}

// A stop does not by itself set failed(), so a caller has to ask both before it takes the rows as
// complete.
bool CloudListing::isStopped() const
{
    return m_stopped.load();
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
