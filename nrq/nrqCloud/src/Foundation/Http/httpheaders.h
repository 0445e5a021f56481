#pragma once

#include <QByteArray>
#include <QMap>

#include <list>
#include <string>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The request engine's header forms: the caller's map as libcurl's header
/// lines, and the received header lines as a map keyed by lower-case name.
class HttpHeaders
{
public:
    using Map = QMap<QByteArray, QByteArray>;

    /// One "Name: value" line per entry in key order; entries without a name are left out.
    static std::list<std::string> toCurlList(const Map& headers);
    /// A later header of the same name wins, folded lines join their header.
    static Map parse(const QByteArray& bytes);
    /// The text up to its first zero byte or line break, so that no value starts a header of its own.
    static QByteArray lineText(const QByteArray& text);
    /// The single range a request asks for ("Range", or Azure's "x-ms-range", as
    /// "bytes=first-last"; an open last end counts to the largest offset): false without one.
    static bool range(const Map& request, qint64* first, qint64* length);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
