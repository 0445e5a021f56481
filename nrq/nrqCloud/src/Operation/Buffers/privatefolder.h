#pragma once

#include <QString>

namespace NRQ {
namespace Cloud {

/// A folder only the current user can enter: part files of uploads hold the user's
/// data, so their folder must not be readable by others, nor a link planted by them.
class PrivateFolder
{
public:
    /// Makes sure path is an absolute folder of this user with mode 0700, creating it
    /// (and missing parents) when absent and tightening its mode when it is ours.
    /// Refuses an empty or relative path, a symbolic link, anything that is no folder
    /// and a folder of another user. created tells whether this call made the folder.
    static bool ensure(const QString& path, QString* error, bool* created = nullptr);
};

} // namespace Cloud
} // namespace NRQ
