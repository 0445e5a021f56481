#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// The folder that holds path ("/" for a top-level entry).
QString parentOf(const QString& path);

/// Whether path lies strictly inside root, by whole path components ("/a/b" is not
/// inside "/a/bc" nor inside itself).
bool isInside(const QString& path, const QString& root);

/// Whether the absolute path is root or lies below it, after "." and ".." are resolved
/// ("/media/A/../B" is not below "/media/A").
bool isAtOrBelow(const QString& path, const QString& root);

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
