#pragma once

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace LocalErrors {

/// The system's text for an error number.
QString systemError(int code);
/// text, or fallback when text is empty.
QString orDefault(const QString& text, const QString& fallback);
/// "<path>: <text> (<the system's text for error>)".
QString pathFailure(const QString& path, const QString& text, int error);

/// Logs and throws Exception::InvalidObjectName for an object path that is not valid or
/// leads outside the storage folder.
[[noreturn]] void throwOutside(const QString& path);
/// Logs and throws Exception::CreateObjectError "Error on create destination path".
[[noreturn]] void throwDestinationPath(const QString& root, const QString& path);
/// Logs and throws Exception::CreateObjectError "Error on create destination file:" with error.
[[noreturn]] void throwDestinationFile(const QString& file, const QString& error);

} // namespace LocalErrors
} // namespace Api
} // namespace Cloud
} // namespace NRQ
