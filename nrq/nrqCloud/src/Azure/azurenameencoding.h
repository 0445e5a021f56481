#pragma once

// The percent-encoding of Azure resource paths: letters, digits and 17 marks (among
// them "/") stay, every other character becomes "%" and two upper-case hex digits per
// byte of its UTF-8 form. The signer encodes every resource path this way.

#include <QChar>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// The encoded form of one character of the Basic Multilingual Plane.
QString encod(QChar character);

/// Replaces the text in place by its encoded form; a character outside the Basic
/// Multilingual Plane (two UTF-16 units) is encoded as one character.
void toUTF8String(QString* text);

/// The encoded form of a text, leaving the text itself as it is.
QString azureEncoded(const QString& text);

/// A plain text (a prefix, a marker, a block id) as the text of a QUrlQuery item:
/// percent-encoded, so that the service reads back exactly the text, never a "+" as
/// a blank nor a "%", "&" or "#" as syntax.
QString queryText(const QString& plain);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
