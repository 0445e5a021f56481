#pragma once

#include <QByteArray>
#include <QMap>
#include <QVariantMap>

namespace NRQ {
namespace Cloud {
namespace Api {

/// ObjectVersion over HTTP: a download pinned to a version asks with If-Match on the entity
/// tag (a changed object answers 412), and every reply tells its tag and the object's size.
class HttpObjectVersion
{
public:
    using Headers = QMap<QByteArray, QByteArray>;

    /// Adds If-Match with the version the download's metadata asks for, if any.
    static void pin(Headers& request, const QVariantMap& metadata);
    /// Notes in the metadata the version (the reply header named, lower case) and the
    /// object's whole size a download's reply told.
    static void record(QVariantMap& metadata, const Headers& reply, const QByteArray& versionHeader = "etag");
    /// Notes for the calling thread (ObjectVersion::noteAnswered) what a download reply's
    /// head told, before its body is known to be whole.
    static void noteAnswer(const Headers& reply, const QByteArray& versionHeader);
    /// The object's whole size: the total of Content-Range, else (a whole object) the
    /// Content-Length; -1 when the reply says neither.
    static qint64 objectSize(const Headers& reply);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
