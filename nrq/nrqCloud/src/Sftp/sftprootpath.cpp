#include "Sftp/sftprootpath.h"

#include <QStringList>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Slash = QLatin1Char('/');

// The segments of a path after "." and ".." are applied; false when ".." climbs above
// the start. Empty segments (doubled "/") are dropped. A path whose last part is empty,
// "." or ".." names a folder.
bool cleanSegments(const QString& path, QStringList& segments, bool& namesFolder)
{
    QString text = path;
    text.replace(QLatin1Char('\\'), Slash);
    const QStringList parts = text.split(Slash);
    namesFolder = false;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const bool last = i == parts.size() - 1;
        if (part.isEmpty() || part == QLatin1String(".")) {
            namesFolder = last;
            continue;
        }
        if (part == QLatin1String("..")) {
            if (segments.isEmpty())
                return false;
            segments.removeLast();
            namesFolder = last;
            continue;
        }
        segments.append(part);
    }
    return true;
}

} // namespace

SftpRootPath::SftpRootPath(const QString& root)
{
    QStringList segments;
    // The root is the account's own choice: ".." above "/" just stays at "/".
    QString text = root;
    text.replace(QLatin1Char('\\'), Slash);
    for (const QString& part : text.split(Slash, Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
            continue;
        }
        segments.append(part);
    }
    m_path = segments.isEmpty() ? QString(Slash) : Slash + segments.join(Slash) + Slash;
}

const QString& SftpRootPath::path() const
{
    return m_path;
}

QString SftpRootPath::relative(const QString& objectPath)
{
    if (objectPath.contains(QChar(0)))
        return QString();
    QStringList segments;
    bool namesFolder = false;
    if (!cleanSegments(objectPath, segments, namesFolder))
        return QString();
    if (segments.isEmpty())
        return QStringLiteral("");
    QString result = segments.join(Slash);
    if (namesFolder)
        result.append(Slash);
    return result;
}

QString SftpRootPath::serverPath(const QString& objectPath) const
{
    const QString rel = relative(objectPath);
    if (rel.isNull())
        return QString();
    return m_path + rel;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
