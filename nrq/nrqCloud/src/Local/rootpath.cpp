#include "Local/rootpath.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Separator = QLatin1Char('/');
// As the kernel: a chain of more links than this is a loop.
constexpr int MaxLinkDepth = 40;

QString realPath(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

QString parentOf(const QString& cleanAbsolute)
{
    const int slash = cleanAbsolute.lastIndexOf(Separator);
    return slash <= 0 ? QString(Separator) : cleanAbsolute.left(slash);
}

QString nameOf(const QString& cleanAbsolute)
{
    return cleanAbsolute.mid(cleanAbsolute.lastIndexOf(Separator) + 1);
}

QString joined(const QString& base, const QStringList& tail)
{
    if (tail.isEmpty())
        return base;
    return QDir::cleanPath(base + Separator + tail.join(Separator));
}

// Resolves every link of an absolute path; components below the deepest existing
// ancestor are kept as they are. Null when a link loops or a folder cannot be searched.
QString resolveAll(const QString& path, int depth)
{
    if (depth > MaxLinkDepth)
        return QString();
    QString current = QDir::cleanPath(path);
    QStringList tail;
    for (;;) {
        struct stat st;
        const QByteArray name = QFile::encodeName(current);
        if (::lstat(name.constData(), &st) == 0) {
            const QString base = realPath(current);
            if (!base.isEmpty())
                return joined(base, tail);
            if (!S_ISLNK(st.st_mode))
                return QString();
            // A dangling link: where it would lead once its target is created counts.
            char target[PATH_MAX];
            const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
            if (length <= 0)
                return QString();
            QString next = QFile::decodeName(QByteArray(target, static_cast<int>(length)));
            if (!next.startsWith(Separator))
                next = parentOf(current) + Separator + next;
            return resolveAll(joined(QDir::cleanPath(next), tail), depth + 1);
        }
        if (errno != ENOENT || current == QString(Separator))
            return QString();
        tail.prepend(nameOf(current));
        current = parentOf(current);
    }
}

bool isUnder(const QString& path, const QString& root)
{
    if (path.isEmpty() || root.isEmpty())
        return false;
    if (root == QString(Separator))
        return path.startsWith(Separator);
    return path == root || path.startsWith(root + Separator);
}

} // namespace

RootPath::RootPath() = default;

RootPath::RootPath(const QString& root)
{
    if (root.isEmpty() || root.contains(QChar(0)))
        return;
    const QString clean = QDir::cleanPath(root);
    if (!clean.startsWith(Separator))
        return;
    m_path = clean.endsWith(Separator) ? clean : clean + Separator;
}

bool RootPath::isEmpty() const
{
    return m_path.isEmpty();
}

const QString& RootPath::path() const
{
    return m_path;
}

QString RootPath::folderPath() const
{
    if (m_path.size() <= 1)
        return m_path;
    return m_path.left(m_path.size() - 1);
}

QString RootPath::lexicalJoin(const QString& relative) const
{
    if (m_path.isEmpty() || relative.contains(QChar(0)))
        return QString();
    int start = 0;
    while (start < relative.size() && relative.at(start) == Separator)
        ++start;
    const QString rest = relative.mid(start);
    if (rest.isEmpty())
        return folderPath();
    const QString clean = QDir::cleanPath(rest);
    if (clean == QLatin1String("."))
        return folderPath();
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return QString();
    return m_path + clean;
}

QString RootPath::folder(const QString& objectPath) const
{
    const QString path = lexicalJoin(objectPath);
    if (path.isEmpty() || !contains(path, FollowLast))
        return QString();
    return path;
}

QString RootPath::file(const QString& objectPath, LinkMode mode) const
{
    const int slash = objectPath.lastIndexOf(Separator);
    const QString name = objectPath.mid(slash + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QString folder = lexicalJoin(objectPath.left(slash + 1));
    if (folder.isEmpty())
        return QString();
    const QString path = folder.endsWith(Separator) ? folder + name : folder + Separator + name;
    if (!contains(path, mode))
        return QString();
    return path;
}

bool RootPath::contains(const QString& absolutePath, LinkMode mode) const
{
    if (m_path.isEmpty() || absolutePath.contains(QChar(0)))
        return false;
    const QString clean = QDir::cleanPath(absolutePath);
    if (!isUnder(clean, folderPath()))
        return false;
    const QString root = realPath(folderPath());
    if (root.isEmpty())
        return false;
    QString resolvedPath;
    if (mode == KeepLast && !isRoot(clean)) {
        const QString parent = resolveAll(parentOf(clean), 0);
        if (parent.isEmpty())
            return false;
        resolvedPath = joined(parent, QStringList{nameOf(clean)});
    } else {
        resolvedPath = resolveAll(clean, 0);
    }
    return isUnder(resolvedPath, root);
}

QString RootPath::resolved(const QString& absolutePath) const
{
    if (!contains(absolutePath, FollowLast))
        return QString();
    return resolveAll(absolutePath, 0);
}

bool RootPath::isRoot(const QString& absolutePath) const
{
    return !m_path.isEmpty() && QDir::cleanPath(absolutePath) == folderPath();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
