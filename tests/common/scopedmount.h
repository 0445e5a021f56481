#pragma once

// File systems that tests mount for real failures (a full disk, a read-only file system):
// small tmpfs and read-only bind mounts, unmounted in reverse order when the object goes
// or clear() is called. Mounting needs root; without it the calls return false.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/mount.h>
#include <unistd.h>

class ScopedMount
{
public:
    ScopedMount() = default;
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount() { clear(); }

    void clear()
    {
        for (auto it = m_points.crbegin(); it != m_points.crend(); ++it)
            ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
        m_points.clear();
    }

    /// A tmpfs of the given size ("1m") on dir, made when missing; open to every user.
    bool tmpfs(const QString& dir, const char* size)
    {
        if (::geteuid() != 0 || !QDir().mkpath(dir))
            return false;
        const QByteArray options = QByteArray("size=") + size + ",mode=0777";
        if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, options.constData()) != 0)
            return false;
        m_points.append(dir);
        return true;
    }

    /// dir, bound onto itself read-only.
    bool readOnlyBind(const QString& dir)
    {
        if (::geteuid() != 0)
            return false;
        const QByteArray path = QFile::encodeName(dir);
        if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        m_points.append(dir);
        return ::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QStringList m_points;
};
