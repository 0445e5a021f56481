/*
 * Ties a download to one stored version of an object: pin() puts the wanted version into the
 * request, while record() and noteAnswer() hand the reply's version and size to ObjectVersion.
 * Reply maps are searched by exact key, so their names must be lower case.
 */
#include "Foundation/Http/httpobjectversion.h"

#include "Foundation/Records/objectversion.h"

namespace NRQ {
namespace Cloud {
namespace Api {

void HttpObjectVersion::pin(Headers& request, const QVariantMap& metadata)
{
    // Without a wanted version the request stays unconditional.
    const QString version = ObjectVersion::asked(metadata);
    if (!version.isEmpty())
        request.insert(QByteArrayLiteral("If-Match"), version.toUtf8());
}

void HttpObjectVersion::record(QVariantMap& metadata, const Headers& reply, const QByteArray& versionHeader)
{
    ObjectVersion::record(metadata, QString::fromUtf8(reply.value(versionHeader).trimmed()), objectSize(reply));
}

void HttpObjectVersion::noteAnswer(const Headers& reply, const QByteArray& versionHeader)
{
    ObjectVersion::noteAnswered(QString::fromUtf8(reply.value(versionHeader).trimmed()), objectSize(reply));
}

qint64 HttpObjectVersion::objectSize(const Headers& reply)
{
    bool ok = false;
    // Content-Range goes first because a partial reply's Content-Length covers only the part:
    // "bytes 0-99/1234" yields 1234, not 100. An unknown total gives -1 without falling back to
    // that length.
    const auto range = reply.constFind(QByteArrayLiteral("content-range"));
    if (range != reply.cend()) {
        // "bytes 0-99/1234", or "bytes */1234" with a 416; "*" when the length is unknown.
        const QByteArray value = range.value().trimmed();
        const int slash = value.lastIndexOf('/');
        const qint64 total = slash < 0 ? -1 : value.mid(slash + 1).trimmed().toLongLong(&ok);
        return ok && total >= 0 ? total : -1;
    }
    const qint64 length = reply.value(QByteArrayLiteral("content-length")).trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
