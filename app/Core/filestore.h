#pragma once

#include <QByteArray>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// Whole-file writes of the application's own files (settings, accounts, the CA bundle):
/// the new content goes to a temporary file beside the target, which replaces the target
/// only once all of it is on disk, so a crash, a full disk or a short write leaves the
/// former file as it was.
class FileStore
{
public:
    /// Replaces the file at path with data, with the given mode bits (for example 0600);
    /// false with the reason when nothing was replaced.
    static bool replace(const QString& path, const QByteArray& data, int mode, QString* error);
    /// Copies content that cannot be read as intended beside path, under a new name with
    /// the current time; returns that name, or an empty text when the copy failed.
    static QString keepAside(const QString& path, const QByteArray& data, QString* error);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
