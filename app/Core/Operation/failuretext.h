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

/// The history text of a local step that failed on path: "<path>: <text> (<reason>)", the
/// reason as the failing call gave it. Where it gave none, what the folder shows stands for
/// it, and "Unknown error" where nothing is known.
QString localFailure(const QString& path, const QString& text, const QString& reason);

/// The system's words for an error number; empty for 0.
QString systemReason(int error);

/// The history text of a failed provider call on an item: the item and the provider's
/// text, or the code where the provider gave none.
QString providerFailure(const QString& item, const QString& message, int code);

/// Whether a failure text tells the user nothing.
bool saysNothing(const QString& text);

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
