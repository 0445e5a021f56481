#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// "%" and two upper-case hex digits for each byte of the character's UTF-8 form.
QByteArray toHexUTF8B2(uint codePoint);
QByteArray toHexUTF8B2(QChar character);

/// A B2 file name as the "X-Bz-File-Name" header and download addresses carry it:
/// one leading "/" dropped, ASCII letters, digits, "-", ".", "_" and "~" kept, "/" kept
/// unless encodeSlash, every other character (a surrogate pair counting as one) as
/// %XX of its UTF-8 bytes.
QByteArray uriEncodeB2(const QString& name, bool encodeSlash);

/// The path with one leading "/" removed, the form B2 file names take.
QString b2FileName(const QString& path);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
