/*
 * Converts paths to B2 file names and percent-encodes them, leaving the encoding itself to
 * Utility.
 */
#include "B2/b2filename.h"

#include "Foundation/Utility/uriencoding.h"

namespace NRQ {
namespace Cloud {
namespace Api {

QByteArray toHexUTF8B2(uint codePoint)
{
    return Utility::percentEncodedUtf8(codePoint);
}

// A QChar is one UTF-16 unit, so characters above U+FFFF need the code point overload.
QByteArray toHexUTF8B2(QChar character)
{
    return Utility::percentEncodedUtf8(character.unicode());
}

QByteArray uriEncodeB2(const QString& name, bool encodeSlash)
{
    return Utility::uriEncode(b2FileName(name), encodeSlash);
}

QString b2FileName(const QString& path)
{
    // Only one slash goes: "//a" becomes "/a".
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
