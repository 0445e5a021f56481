// Signed links of the local-folder storage: the encoded file URL of the object.

#include "Local/cloudfilesystem.h"
#include "Local/filesystemerrors.h"

#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Api {

QString CloudFileSystem::signUrl(const QString& container, const QString& path, bool useSsl,
                                 const QDateTime& expires)
{
    Q_UNUSED(container)
    Q_UNUSED(useSsl)
    Q_UNUSED(expires)
    const RootFolder root = this->root();
    const bool folder = path.endsWith(QLatin1Char('/'));
    RootFolder::Location location;
    // A link may name an object that does not exist yet, never one outside the root.
    const RootFolder::Result result = folder ? root.folder(path, RootFolder::Existing, location)
                                             : root.file(path, RootFolder::FollowLast, RootFolder::Existing, location);
    QStringList parts;
    if (result == RootFolder::Outside || !RootFolder::components(path, parts))
        LocalErrors::throwOutside(path);
    QString text = root.path() + parts.join(QLatin1Char('/'));
    if (folder && !text.endsWith(QLatin1Char('/')))
        text.append(QLatin1Char('/'));
    return QString::fromLatin1(QUrl::fromLocalFile(text).toEncoded(QUrl::FullyEncoded));
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
