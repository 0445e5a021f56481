/*
 * Walks down from a base path one level at a time, creating each missing folder and checking each
 * one it finds. ensure() extends the path by a level and hands it to ensureLevel(), which examines
 * it, makes it when absent and narrows its mode. The first level that fails ends the walk, and
 * folders already made stay in place.
 */
#include "Core/privatefolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

bool examine(const QByteArray& path, PrivateFolder::Links links, struct stat* st)
{
    return (links == PrivateFolder::Links::Follow ? ::stat(path.constData(), st)
                                                  : ::lstat(path.constData(), st))
           == 0;
}

bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

bool ensureLevel(const QString& path, PrivateFolder::Links links, QString* reason)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (!examine(native, links, &st)) {
        if (errno != ENOENT)
            return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
        // EEXIST is let through because whatever now stands there still has to pass the checks
        // below.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
        // Examined again: another process may have put something there meanwhile.
        if (!examine(native, links, &st))
            return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (S_ISLNK(st.st_mode))
        return fail(reason, QStringLiteral("the folder is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return fail(reason, QStringLiteral("not a folder"));
    if (st.st_uid != ::geteuid())
        return fail(reason, QStringLiteral("the folder belongs to another user"));
    // The mask covers the setuid, setgid and sticky bits too, so 02700 is reset as 0755 is. The
    // owner check comes first, so a process running as root does not change another user's folder.
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(reason, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

} // namespace

QString PrivateFolder::ensure(const QString& base, const QStringList& levels, Links links, QString* reason)
{
    QString path = base;
    for (const QString& level : levels) {
        // A level must be a single name: "a/b" would leave "a" unchecked, and ".." would climb out
        // of the base.
        if (level.isEmpty() || level == QLatin1String(".") || level == QLatin1String("..")
            || level.contains(QLatin1Char('/'))) {
            fail(reason, QStringLiteral("invalid folder name"));
            return QString();
        }
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += level;
        if (!ensureLevel(path, links, reason))
            return QString();
    }
    return path;
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
