#pragma once

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Utility {

/// The UTF-8 bytes of one code point, each written "%" and two upper-case hex digits.
/// A code point that is no Unicode scalar value (a lone surrogate, beyond U+10FFFF)
/// gives the bytes of U+FFFD.
QByteArray percentEncodedUtf8(uint codePoint);

/// Percent-encoding of a text's UTF-8 form as RFC 3986 asks of a path segment or a
/// query value: the unreserved characters stay, "/" stays unless encodeSlash, every
/// other character becomes %XX of its bytes. A surrogate pair is one character.
QByteArray uriEncode(const QString& text, bool encodeSlash);

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
