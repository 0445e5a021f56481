#pragma once

#include <QString>
#include <QStringList>

namespace NRQ {
namespace Skovel {
namespace Core {

/// Folders that only the user may enter. Each level below a base folder is created
/// with mode 0700 when it is missing; an existing level must be a folder owned by the
/// user, and gets mode 0700 when it has another one.
class PrivateFolder
{
public:
    enum class Links {
        Follow, // a level may be a symbolic link to a folder of the user's
        Refuse  // a level that is a symbolic link is refused (shared folders such as /tmp)
    };

    /// The path of base followed by the levels, or an empty text with the reason
    /// when a level cannot be made or fails a check. The base itself is not checked.
    static QString ensure(const QString& base, const QStringList& levels, Links links, QString* reason);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
