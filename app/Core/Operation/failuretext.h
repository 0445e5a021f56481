#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// The history text of a failed read or write of a local file: the path and the cause.
/// Where the reported text says nothing (empty, "Unknown error") the cause is found from
/// the file's folder: gone, read-only, or a full disk.
QString fileFailure(const QString& path, const QString& reported);

/// What about the file's folder makes writing there fail (gone, read-only, full), or empty.
QString folderCause(const QString& path);

/// The history text of a failed provider call on an item: the item and the provider's
/// text, or the code where the provider gave none.
QString providerFailure(const QString& item, const QString& message, int code);

/// Whether a failure text tells the user nothing.
bool saysNothing(const QString& text);

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
