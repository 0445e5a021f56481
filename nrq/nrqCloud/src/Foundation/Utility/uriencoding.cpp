#include "Foundation/Utility/uriencoding.h"

#include <QVector>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

bool isUnreserved(uint c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
           || c == '_' || c == '~';
}

} // namespace

QByteArray percentEncodedUtf8(uint codePoint)
{
    static const char digits[] = "0123456789ABCDEF";
    const bool scalar = codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    const uint c = scalar ? codePoint : 0xFFFD;
    const QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
    QByteArray result;
    result.reserve(utf8.size() * 3);
    for (const char byte : utf8) {
        const auto value = static_cast<uchar>(byte);
        result += '%';
        result += digits[value >> 4];
        result += digits[value & 0x0F];
    }
    return result;
}

QByteArray uriEncode(const QString& text, bool encodeSlash)
{
    QByteArray result;
    result.reserve(text.size() * 3);
    // toUcs4 joins surrogate pairs, so a character beyond the BMP is encoded whole.
    const QVector<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        if (isUnreserved(c))
            result += static_cast<char>(c);
        else if (c == '/' && !encodeSlash)
            result += '/';
        else
            result += percentEncodedUtf8(c);
    }
    return result;
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
