/*
 * Lists the objects under one item and blocks the caller until the last page is in. list() turns
 * the item path into a key, has listPage() fetch pages until the marker comes back empty, and
 * keeps the records that really belong to the item. keyOf() and nameOf() bring both sides to the
 * same form without a leading slash, on which that comparison depends. After a false return
 * objects() may still hold rows of earlier pages, so the result has to be checked first.
 */
#include "Core/Operation/cloudselectionlisting.h"

#include "Core/accountkeys.h"
#include "Log/nrqdebug.h"
#include "Operation/Account/listing.h"
#include "Operation/Engine/operationmanager.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QJsonValue>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

namespace {

// The end is told by the empty marker and not by a short page, so a provider may return fewer.
constexpr ushort PageSize = 1000;

quint64 sizeOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble() > 0 ? static_cast<quint64>(value.toDouble()) : 0;
    return value.toVariant().toString().toULongLong();
}

} // namespace

CloudSelectionListing::CloudSelectionListing(const QVariantMap& settings)
    : m_settings(settings)
{
}

// With the container "bucket", "/bucket//docs/a.txt" gives "docs/a.txt" and "bucket/" gives an
// empty key, the whole container. The slash is part of the compared prefix, so "bucket2/a.txt" is
// left alone.
QString CloudSelectionListing::keyOf(const QVariantMap& settings, const QString& itemPath)
{
    QString path = itemPath;
    // One pass only halves a run of slashes: "a////b" becomes "a//b" and needs a second pass.
    while (path.contains(QLatin1String("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const QString container = settings.value(AccountKey::ContainerName).toString() + QLatin1Char('/');
    if (path.startsWith(container))
        path.remove(0, container.size());
    return path;
}

QString CloudSelectionListing::nameOf(const QJsonObject& object)
{
    QString name = object.value(QStringLiteral("Name")).toString();
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

bool CloudSelectionListing::list(const QString& itemPath, const std::function<bool()>& stopped)
{
    m_objects = QJsonArray();
    m_totalSize = 0;
    const QString key = keyOf(m_settings, itemPath);
    const bool folder = key.isEmpty() || key.endsWith(QLatin1Char('/'));
    QString marker;
    do {
        if (stopped && stopped()) {
            m_errorMessage = QStringLiteral("Listing stopped");
            return false;
        }
        QJsonArray page;
        if (!listPage(key, marker, page))
            return false;
        for (const QJsonValue& value : qAsConst(page)) {
            const QJsonObject object = value.toObject();
            const QString name = nameOf(object);
            // The provider's prefix match is a text match: "a.txt" also finds "a.txt.bak".
            const bool inside = folder ? name.startsWith(key) && name.size() >= key.size() : name == key;
            // For the folder "docs/" its own record "docs/" is kept along with "docs/a.txt". The
            // test for an empty name matters for the whole container, where the empty key matches
            // even a record without a name.
            if (!inside || name.isEmpty())
                continue;
            m_objects.append(object);
            m_totalSize += sizeOf(object.value(QStringLiteral("Size")));
        }
    } while (!marker.isEmpty());
    return true;
}

// marker is both the page to ask for and, on success, the one that follows; on failure marker and
// page stay as they were.
bool CloudSelectionListing::listPage(const QString& prefix, QString& marker, QJsonArray& page)
{
    const QSharedPointer<NRQ::Cloud::IOperation> operation =
        NRQ::Cloud::OperationManager::instance().listing(m_settings, prefix, marker, QString(), PageSize);
    auto listing = qSharedPointerDynamicCast<NRQ::Cloud::Operation::Listing>(operation);
    // The cast gives null both for no operation and for one of another type, so this covers either
    // case.
    if (!listing) {
        m_errorCode = 0;
        m_errorMessage = QStringLiteral("Listing operation is empty");
        return false;
    }
    // The queued connection is essential: if finished is emitted within exec(), a direct quit()
    // would come before loop.exec() and be lost, and the wait would never end. While the loop
    // runs, other events of this thread are handled too.
    QEventLoop loop;
    QObject::connect(listing.data(), &NRQ::Cloud::IOperation::finished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    listing->exec();
    loop.exec();
    listing->remove();
    if (!listing->isComplite() || listing->isError()) {
        m_errorCode = listing->errorCode();
        m_errorMessage = listing->errorMessage();
        NrqDebug("SKV").error() << "Error on listing, code:" << m_errorCode << "message:" << m_errorMessage;
        return false;
    }
    const QString next = listing->marker();
    // A marker that does not move would list the same page for ever.
    if (!next.isEmpty() && next == marker) {
        m_errorMessage = QStringLiteral("The listing does not advance");
        return false;
    }
    marker = next;
    page = listing->data();
    return true;
}

const QJsonArray& CloudSelectionListing::objects() const
{
    return m_objects;
}

quint64 CloudSelectionListing::totalSize() const
{
    return m_totalSize;
}

// Not a test for failure: an operation that could not be created leaves 0 here. The return value
// of list() decides.
int CloudSelectionListing::errorCode() const
{
    return m_errorCode;
}

const QString& CloudSelectionListing::errorMessage() const
{
    return m_errorMessage;
}

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
