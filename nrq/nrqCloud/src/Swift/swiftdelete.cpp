// Deletion of Swift objects; a static large object takes its segments with it.

#include "Swift/cloudopenstack.h"

#include "Swift/cloudopenstackprivate.h"
#include "Swift/swiftpath.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Records/listingobject.h"
#include "Log/nrqdebug.h"

#include <QJsonParseError>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QByteArray SloHeader("x-static-large-object");
const QByteArray DloHeader("x-object-manifest");

// Asks Swift for the manifest of a large object instead of the joined content of its segments.
QUrlQuery manifestQuery()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("multipart-manifest"), QStringLiteral("get"));
    return query;
}

// Only a 204 or a real "not found" means the object is gone.
bool isGone(const Exception::Operation& error)
{
    return error.code() == 204 || error.code() == 404;
}

} // namespace

// Looks at the object with a HEAD first to learn whether it has segments, then deletes the
// segments and last the object. An object that is already gone counts as deleted.
bool CloudOpenStack::delete_(const QString& container, const QJsonObject& object)
{
    SwiftPath::requireContainerName(container);
    const ListingObject record(object);
    // A folder listed as "photos/2024" is deleted as "photos/2024/"; without the slash the request
    // would name a different object.
    QString name = record.name();
    // A folder stands for its marker object, whose name ends with "/".
    if (record.isFolder() && !name.endsWith(QLatin1Char('/')))
        name.append(QLatin1Char('/'));
    SwiftPath::requireObjectPath(name);

    CloudOpenStackPrivate::Headers headers;
    CloudOpenStackPrivate::Reply reply;
    try {
        reply = m_d->head(container, SwiftPath::encodeObjectPath(name), manifestQuery(), headers);
    } catch (const Exception::NoContent& error) {
        if (!isGone(error))
            throw;
        return true;
    }
    // Segments go first because the manifest is the only list of them here. If one deletion
    // throws, the manifest is still stored, so a later call can read it again and carry on;
    // segments already gone do not stop it.
    if (reply.second.contains(SloHeader) && !reply.second.contains(DloHeader))
        removeSegments(container, name);
    return simpleDelete(container, name);
}

QJsonArray CloudOpenStack::delete_(const QString& container, const QJsonArray& objects)
{
    Q_UNUSED(container)
    Q_UNUSED(objects)
    // An empty answer would report every object deleted while none was.
    throw Exception::UnsupportedOperation();
}

// Deletes one object without looking for segments. Being already gone is success, which makes
// repeated deletion harmless; other errors are passed on.
bool CloudOpenStack::simpleDelete(const QString& container, const QString& path)
{
    CloudOpenStackPrivate::Headers headers;
    try {
        m_d->delete_(container, SwiftPath::encodeObjectPath(path), QUrlQuery(), headers);
    } catch (const Exception::Operation& error) {
        if (!isGone(error))
            throw;
    }
    return true;
}

QStringList CloudOpenStack::manifestSegments(const QString& container, const QString& path)
{
    CloudOpenStackPrivate::Headers headers;
    QByteArray body;
    const CloudOpenStackPrivate::Reply reply =
        m_d->get(container, SwiftPath::encodeObjectPath(path), manifestQuery(), headers, body, QUuid());
    // Checked on this reply as well, since the object may have been replaced after the HEAD. For
    // anything but a static large object the body is ordinary content and must not be read as a
    // manifest.
    if (!reply.second.contains(SloHeader) || reply.second.contains(DloHeader))
        return QStringList();

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (!document.isArray()) {
        NrqDebug("NRC").error() << "OpenStack: unreadable large-object manifest of" << path << error.errorString();
        // Returning an empty list instead would let the caller delete the manifest and leave its
        // segments behind unlisted.
        throw Exception::InvalidData(body);
    }
    QStringList segments;
    for (const QJsonValue& entry : document.array()) {
        const QString name = entry.toObject().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            segments.append(name);
    }
    return segments;
}

bool CloudOpenStack::removeSegments(const QString& container, const QString& path)
{
    // The manifest names the segments wherever they were written (any segment prefix,
    // any earlier layout).
    for (const QString& segment : manifestSegments(container, path)) {
        // An entry names container and object together: "/seg/a/1" becomes "seg/a/1", the slash is
        // found at 3, and the parts are container "seg" and path "/a/1".
        const QString relative = segment.startsWith(QLatin1Char('/')) ? segment.mid(1) : segment;
        const int slash = relative.indexOf(QLatin1Char('/'));
        // Catches a missing slash, an empty container and an empty object name. An entry such as
        // "seg/" would otherwise leave the path "/", which stands for the container itself.
        if (slash <= 0 || slash == relative.size() - 1) {
            NrqDebug("NRC").warning() << "OpenStack: manifest entry without container and object:" << segment;
            continue;
        }
        simpleDelete(relative.left(slash), relative.mid(slash));
    }
    return true;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
