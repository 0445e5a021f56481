/*
 * Percent-encodes text in two ways: the path functions all go through encodedCodePoint, which
 * leaves "/" and other marks alone, while queryText uses Qt's stricter encoding, which also
 * escapes "/", "+" and "=".
 */
#include "Azure/azurenameencoding.h"

#include <QByteArray>
#include <QUrl>
#include <QVector>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

bool isKept(uint codePoint)
{
    if ((codePoint >= 'A' && codePoint <= 'Z') || (codePoint >= 'a' && codePoint <= 'z')
        || (codePoint >= '0' && codePoint <= '9'))
        return true;
    static const QByteArray marks("!$&'()*+,-./:;=@_~");
    // The range test guards the cast: U+012F would otherwise shrink to 0x2F and pass as "/".
    return codePoint < 128 && marks.contains(static_cast<char>(codePoint));
}

QString encodedCodePoint(uint codePoint)
{
    if (isKept(codePoint))
        return QString(QChar(static_cast<ushort>(codePoint)));
    const QByteArray bytes = QString::fromUcs4(&codePoint, 1).toUtf8();
    QString result;
    result.reserve(bytes.size() * 3);
    // "é" has the bytes C3 A9 and becomes "%C3%A9"; the cast keeps such bytes from counting as
    // negative.
    for (const char byte : bytes)
        result += QStringLiteral("%%1").arg(static_cast<uchar>(byte), 2, 16, QLatin1Char('0')).toUpper();
    return result;
}

} // namespace

QString encod(QChar character)
{
    return encodedCodePoint(character.unicode());
}

QString azureEncoded(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const uint codePoint : text.toUcs4())
        result += encodedCodePoint(codePoint);
    return result;
}

QString queryText(const QString& plain)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(plain));
}

void toUTF8String(QString* text)
{
    if (text)
        *text = azureEncoded(*text);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
