#pragma once

// Reading the XML replies of the Google connection; not part of the library's interface.

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QMap>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace GoogleXml {

/// The fields of an "Error" reply, element name to text; empty when the body is no XML
/// (logged) or holds no "Error" element.
QMap<QString, QString> parseErrorBody(const QByteArray& body);

/// Parses a reply that has to be well-formed (no namespace processing). Otherwise writes
/// "error on result content format:" with the parser's message, then the reply at infoH
/// level, and throws InvalidData carrying the reply.
QDomDocument requireDocument(const QByteArray& body);

/// The value of the first child node of the first child element with that name; empty
/// when either is missing.
QString childText(const QDomElement& parent, const QString& name);

} // namespace GoogleXml
} // namespace Api
} // namespace Cloud
} // namespace NRQ
