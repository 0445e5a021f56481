#pragma once

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Keeps the object paths of an SFTP storage inside its root folder, by their text alone
/// (the server resolves its own links): "\" counts as "/", "." segments and doubled "/"
/// go, ".." takes back the segment before it and may never climb above the root.
class SftpRootPath
{
public:
    /// root: the storage folder on the server; it is cleaned the same way and ends with "/".
    explicit SftpRootPath(const QString& root = QString());

    /// The cleaned root, beginning and ending with "/".
    const QString& path() const;

    /// The object path relative to the root, without a leading "/"; a path that names a
    /// folder (ending with "/", ".", or "..") keeps one trailing "/". Empty for the root
    /// itself; null when the path leaves the root or holds a NUL character.
    static QString relative(const QString& objectPath);
    /// The server path of an object path: the root followed by relative(); null when refused.
    QString serverPath(const QString& objectPath) const;

private:
    QString m_path;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
