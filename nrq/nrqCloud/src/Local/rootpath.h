#pragma once

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Keeps every path the local-folder storage touches inside its root folder: object paths
/// are cleaned lexically and, once symbolic links are resolved, must still lie under the
/// resolved root. Every operation of the storage asks it before it touches a path.
class RootPath
{
public:
    enum LinkMode {
        // The last component is resolved too (reading or writing through it).
        FollowLast,
        // Only the folders above the last component are resolved (removing a link itself).
        KeepLast
    };

    RootPath();
    /// root: an absolute folder path; it is cleaned and ends with "/" afterwards.
    explicit RootPath(const QString& root);

    bool isEmpty() const;
    /// The cleaned absolute root, ending with "/".
    const QString& path() const;
    /// The root without its trailing "/" ("/" for the file-system root).
    QString folderPath() const;

    /// Absolute path of the folder named by an object path such as "/a/b/" or "a/b" (the
    /// whole path names the folder; "/" is the root). Null when the path climbs above the
    /// root, holds a NUL character or resolves outside the root.
    QString folder(const QString& objectPath) const;
    /// Absolute path of the file named by an object path such as "/a/b.txt": the folder
    /// part as for folder(), then the last component, which must not be empty, "." or "..".
    /// Null when refused.
    QString file(const QString& objectPath, LinkMode mode = FollowLast) const;

    /// Whether an absolute path lies lexically under the root (or is the root) and still
    /// does once symbolic links are resolved; for a path that does not exist yet its
    /// deepest existing ancestor decides.
    bool contains(const QString& absolutePath, LinkMode mode = FollowLast) const;
    /// The path with every symbolic link resolved (missing trailing components kept as
    /// they are); null when it cannot be resolved or lies outside the resolved root.
    QString resolved(const QString& absolutePath) const;
    /// Whether the absolute path is the root folder itself.
    bool isRoot(const QString& absolutePath) const;

private:
    QString lexicalJoin(const QString& relative) const;

    QString m_path;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
