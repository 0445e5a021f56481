/*
 * Turns the text of a mount table into entries and answers questions about them. parse() splits
 * the lines and decodes their fields; isVolume(), isNetwork(), networkHost() and isWritable() then
 * work on an entry's text alone. The device questions take its major and minor numbers instead and
 * look them up in the file trees given as roots, so they depend on what is there at the time of
 * the call. No state is kept between calls beyond constant tables.
 */
#include "Core/mounttable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

const QSet<QString>& networkTypes()
{
    // Types are matched whole, so a FUSE file system missing here counts as local and must pass
    // the block device test in isVolume().
    static const QSet<QString> types{
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),          QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),         QStringLiteral("fuse.sshfs"),
        QStringLiteral("sshfs"),      QStringLiteral("ceph"),          QStringLiteral("glusterfs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("davfs"),     QStringLiteral("fuse.davfs2"),
        QStringLiteral("afs"),        QStringLiteral("ncpfs"),         QStringLiteral("9p"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.s3fs")};
    return types;
}

// Kernel and runtime places: nothing there is a user's volume.
bool isSystemPlace(const QString& path)
{
    static const QStringList places{QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
                                    QStringLiteral("/run"),  QStringLiteral("/boot"), QStringLiteral("/snap"),
                                    QStringLiteral("/var/lib"), QStringLiteral("/var/snap")};
    // Desktop systems mount removable media here, so this exception must come before the "/run"
    // entry is tried.
    if (path.startsWith(QLatin1String("/run/media/")))
        return false;
    for (const QString& place : places) {
        // The added slash keeps the match to whole folder names: "/boot/efi" is a system place,
        // "/bootcamp" is not.
        if (path == place || path.startsWith(place + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool hasHiddenPart(const QString& path)
{
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

QString readText(const QString& path)
{
    // A file that is missing or unreadable gives the same empty text as an empty one;
    // isRemovable() relies on this to go on to the disk.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

// A /sys device folder below a bus that leaves the machine (a USB port, a FireWire link).
bool onExternalBus(const QString& deviceFolder)
{
    // The whole folder name must match: "usb2" does, "usb" and "usb2-port1" do not.
    static const QRegularExpression bus(QStringLiteral("^(usb\\d+|fw\\d+)$"));
    for (const QString& part : deviceFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (bus.match(part).hasMatch())
            return true;
    }
    return false;
}

// The devices below a device-mapper or loop device nest only a few levels deep.
constexpr int MaxStackDepth = 8;

// deviceFolder is a canonical path below sys, the canonical /sys root.
bool isExternalFolder(const QString& sys, const QString& deviceFolder, int depth)
{
    // An empty folder means the device link did not resolve. The depth limit ends the recursion,
    // and a stack deeper than that counts as internal.
    if (deviceFolder.isEmpty() || !deviceFolder.startsWith(sys) || depth > MaxStackDepth)
        return false;
    // Only the part below the root is searched, so a folder name in the root's own path cannot
    // decide the answer.
    if (onExternalBus(deviceFolder.mid(sys.size())))
        return true;
    QString disk = deviceFolder;
    // A partition's folder lies inside its disk's, so "loop0/loop0p1" is judged by the name
    // "loop0".
    if (QFileInfo::exists(deviceFolder + QStringLiteral("/partition")))
        disk = QFileInfo(deviceFolder).path();
    const QString name = QFileInfo(disk).fileName();
    // A disk image is not part of the machine, as on other systems.
    if (name.startsWith(QLatin1String("loop")))
        return true;
    // A mapped device (LVM, LUKS) is as external as all the devices it is built on.
    const QDir slaves(disk + QStringLiteral("/slaves"));
    const QFileInfoList below = slaves.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Without the test for an empty list, a mapped device with nothing below it would pass the
    // loop and count as external.
    if (!name.startsWith(QLatin1String("dm-")) || below.isEmpty())
        return false;
    // One internal device is enough to make the whole internal: a volume spread over a USB disk
    // and a built-in one is not external.
    for (const QFileInfo& slave : below) {
        if (!isExternalFolder(sys, slave.canonicalFilePath(), depth + 1))
            return false;
    }
    return true;
}

} // namespace

QString MountTable::unescape(const QByteArray& field)
{
    // Bytes are gathered first and decoded as UTF-8 at the end, because one character may be
    // spread over several escapes.
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            // "\040" is 32, a blank. "\777" would be 511, more than a byte holds, so its backslash
            // is kept as it stands and the digits follow as plain text.
            if (ok && digits.size() == 3 && value < 256) {
                out.append(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QString::fromUtf8(out);
}

QList<MountEntry> MountTable::parse(const QByteArray& text)
{
    QList<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A varying number of optional fields precedes the dash, so type and source are counted
        // from it. In "29 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw" the dash is field 7, the type
        // field 8 and the source field 9. A blank line has no dash, gives -1 and is skipped.
        const int separator = fields.indexOf("-");
        if (separator < 6 || fields.size() < separator + 3)
            continue;
        const QList<QByteArray> device = fields.at(2).split(':');
        bool majorOk = false;
        bool minorOk = false;
        MountEntry entry;
        if (device.size() == 2) {
            entry.major = device.at(0).toUInt(&majorOk);
            entry.minor = device.at(1).toUInt(&minorOk);
        }
        if (!majorOk || !minorOk)
            continue;
        // Decoding comes after the split, since a decoded blank inside a path would otherwise
        // break the field in two.
        entry.root = unescape(fields.at(3));
        entry.mountPoint = unescape(fields.at(4));
        entry.options = unescape(fields.at(5));
        entry.fsType = unescape(fields.at(separator + 1));
        entry.source = unescape(fields.at(separator + 2));
        if (!entry.mountPoint.startsWith(QLatin1Char('/')))
            continue;
        entries.append(entry);
    }
    return entries;
}

bool MountTable::isNetwork(const MountEntry& entry)
{
    return networkTypes().contains(entry.fsType);
}

bool MountTable::isVolume(const MountEntry& entry)
{
    // The root comes first because it counts whatever its type or device, even with major number
    // 0.
    if (entry.mountPoint == QLatin1String("/"))
        return true;
    // This precedes the network test, so a share mounted under "/var/lib" or a dot folder is left
    // out too.
    if (isSystemPlace(entry.mountPoint) || hasHiddenPart(entry.mountPoint))
        return false;
    if (isNetwork(entry))
        return true;
    // A bind mount of a sub-folder shows a part of a volume listed elsewhere.
    return entry.major != 0 && entry.source.startsWith(QLatin1String("/dev/")) && entry.root == QLatin1String("/");
}

QString MountTable::networkHost(const MountEntry& entry)
{
    if (!isNetwork(entry))
        return QString();
    QString source = entry.source;
    if (source.startsWith(QLatin1String("//")))
        source = source.mid(2).section(QLatin1Char('/'), 0, 0);
    else
        source = source.section(QLatin1Char(':'), 0, 0);
    return source.section(QLatin1Char('@'), -1);
}

QString MountTable::filesystemUuid(quint32 major, quint32 minor, const QString& devRoot)
{
    if (major == 0)
        return QString();
    const QDir links(devRoot + QStringLiteral("/disk/by-uuid"));
    const dev_t wanted = makedev(major, minor);
    // The entries are links to device nodes, which Qt lists only with the System filter.
    for (const QFileInfo& link : links.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat st;
        // stat() follows the link, so the numbers compared are those of the device node, not of
        // the link.
        if (::stat(QFile::encodeName(link.absoluteFilePath()).constData(), &st) == 0 && S_ISBLK(st.st_mode)
            && st.st_rdev == wanted)
            return link.fileName();
    }
    return QString();
}

bool MountTable::isRemovable(quint32 major, quint32 minor, const QString& sysRoot)
{
    if (major == 0)
        return false;
    const QString device = QStringLiteral("%1/dev/block/%2:%3").arg(sysRoot).arg(major).arg(minor);
    QString flag = readText(device + QStringLiteral("/removable"));
    // A partition carries no flag of its own: its disk is the folder above.
    if (flag.isEmpty() && QFileInfo::exists(device + QStringLiteral("/partition")))
        flag = readText(device + QStringLiteral("/../removable"));
    return flag == QLatin1String("1");
}

bool MountTable::isExternal(quint32 major, quint32 minor, const QString& sysRoot)
{
    if (major == 0)
        return false;
    // Both paths are made canonical, since the prefix test in isExternalFolder() fails if only one
    // has its links resolved.
    const QString sys = QFileInfo(sysRoot).canonicalFilePath();
    const QFileInfo link(QStringLiteral("%1/dev/block/%2:%3").arg(sysRoot).arg(major).arg(minor));
    return !sys.isEmpty() && isExternalFolder(sys, link.canonicalFilePath(), 0);
}

bool MountTable::isWritable(const MountEntry& entry)
{
    return entry.options.split(QLatin1Char(',')).contains(QLatin1String("rw"));
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
