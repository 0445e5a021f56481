// The Linux mount table under the volume watcher: parsing mountinfo lines, which mounts
// are volumes, network shares and their hosts, and the device facts read from /dev and /sys.

#include "Core/mounttable.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using NRQ::Skovel::Core::MountEntry;
using NRQ::Skovel::Core::MountTable;

namespace {

// Builds an entry with only the fields a case varies. The minor number is fixed at 1, and the
// default root "/" means that the whole filesystem is mounted, not a folder of it.
MountEntry entry(const QString& mountPoint, const QString& type, const QString& source, quint32 major = 8,
                 const QString& root = QStringLiteral("/"))
{
    MountEntry e;
    e.major = major;
    e.minor = 1;
    e.root = root;
    e.mountPoint = mountPoint;
    e.fsType = type;
    e.source = source;
    return e;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. The parsing and
// classifying cases work on made-up text and entries, so the mounts of the machine do not affect
// them.
class TestMountTable : public QObject
{
    Q_OBJECT

private slots:
    void parse()
    {
        // The number of optional fields before the lone "-" varies: none in the first line, two
        // (master:1 shared:7) in the second. Type and source can therefore be found only by their
        // place after the "-", not by a fixed column.
        const QByteArray text =
            "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            "36 35 98:0 /mnt1 /mnt/with\\040blank rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue\n"
            "40 28 0:45 / /mnt/share rw - nfs4 server.example:/export rw,vers=4.2\n"
            "garbage line\n"
            "41 28 x:y / /bad rw - ext4 /dev/sdb1 rw\n"
            "\n";
        const QList<MountEntry> entries = MountTable::parse(text);
        // Six lines give three entries: the garbage line, the one whose device number x:y is not
        // numeric and the empty one are dropped, and the lines around them still count.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries.at(0).mountPoint, QStringLiteral("/"));
        QCOMPARE(entries.at(0).major, 254u);
        QCOMPARE(entries.at(0).fsType, QStringLiteral("ext4"));
        QCOMPARE(entries.at(1).mountPoint, QStringLiteral("/mnt/with blank"));
        QCOMPARE(entries.at(1).root, QStringLiteral("/mnt1"));
        QCOMPARE(entries.at(1).source, QStringLiteral("/dev/root"));
        QCOMPARE(entries.at(2).fsType, QStringLiteral("nfs4"));
        QCOMPARE(entries.at(2).source, QStringLiteral("server.example:/export"));
    }

    void unescape_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        // The three digits are octal: \040 is 32, a blank; below, \011 is 9, a tab, and \134 is
        // 92, the backslash itself.
        QTest::newRow("blank") << QByteArray("a\\040b") << "a b";
        QTest::newRow("tab and backslash") << QByteArray("a\\011b\\134c") << "a\tb\\c";
        // 9 is no octal digit, so the text stays as it is, backslash included.
        QTest::newRow("not an escape") << QByteArray("a\\9xb") << "a\\9xb";
        // No digits follow the backslash, so the parser must not read past the end of the field.
        QTest::newRow("trailing backslash") << QByteArray("ab\\") << "ab\\";
        // \303\251 are the bytes C3 A9, which together make one character. The escapes have to
        // become bytes first and UTF-8 be decoded afterwards.
        QTest::newRow("UTF-8") << QByteArray("caf\\303\\251") << QString::fromUtf8("café");
    }

    void unescape()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QCOMPARE(MountTable::unescape(field), text);
    }

    void isVolume_data()
    {
        QTest::addColumn<QString>("mountPoint");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("major");
        QTest::addColumn<QString>("root");
        QTest::addColumn<bool>("volume");
        QTest::addColumn<bool>("network");

        // Major 0 and a source outside /dev do not rule out a volume: the root counts even on an
        // overlay.
        QTest::newRow("root on overlay") << "/" << "overlay" << "overlay" << 0 << "/" << true << false;
        QTest::newRow("disk") << "/media/me/USB" << "vfat" << "/dev/sdb1" << 8 << "/" << true << false;
        QTest::newRow("run media") << "/run/media/me/USB" << "exfat" << "/dev/sdc1" << 8 << "/" << true << false;
        QTest::newRow("home partition") << "/home" << "ext4" << "/dev/nvme0n1p3" << 259 << "/" << true << false;
        // An ordinary disk filesystem, but its root is /data: a folder of a volume shown at a
        // second place, not a volume of its own.
        QTest::newRow("bind of a folder") << "/srv/data" << "ext4" << "/dev/sda1" << 8 << "/data" << false << false;
        QTest::newRow("proc") << "/proc" << "proc" << "proc" << 0 << "/" << false << false;
        QTest::newRow("tmpfs") << "/tmp" << "tmpfs" << "tmpfs" << 0 << "/" << false << false;
        // Type and major equal those of the USB disk above; the mount point makes the difference.
        QTest::newRow("boot") << "/boot/efi" << "vfat" << "/dev/sda1" << 8 << "/" << false << false;
        QTest::newRow("snap") << "/snap/core/1" << "squashfs" << "/dev/loop0" << 7 << "/" << false << false;
        // /run as a whole cannot be excluded, since /run/media above holds volumes.
        QTest::newRow("runtime") << "/run/user/1000/doc" << "fuse" << "portal" << 0 << "/" << false << false;
        QTest::newRow("hidden") << "/home/me/.cache/x" << "ext4" << "/dev/sdd1" << 8 << "/" << false << false;
        // Shares have no block device, hence major 0. The full type matters: fuse.sshfs is a
        // network volume, while plain fuse above is none.
        QTest::newRow("nfs") << "/mnt/share" << "nfs4" << "server:/export" << 0 << "/" << true << true;
        QTest::newRow("smb") << "/mnt/smb" << "cifs" << "//fileserver/public" << 0 << "/" << true << true;
        QTest::newRow("sshfs") << "/home/me/remote" << "fuse.sshfs" << "me@host.example:/" << 0 << "/" << true << true;
    }

    void isVolume()
    {
        QFETCH(QString, mountPoint);
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(int, major);
        QFETCH(QString, root);
        QFETCH(bool, volume);
        QFETCH(bool, network);

        const MountEntry e = entry(mountPoint, type, source, quint32(major), root);
        QCOMPARE(MountTable::isVolume(e), volume);
        QCOMPARE(MountTable::isNetwork(e), network);
    }

    void networkHost_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("host");
        QTest::newRow("nfs") << "nfs" << "nas.local:/volume1" << "nas.local";
        QTest::newRow("smb") << "cifs" << "//fileserver/public" << "fileserver";
        // Both the user before the @ and the path after the colon are cut off.
        QTest::newRow("sshfs with user") << "fuse.sshfs" << "me@host.example:/home" << "host.example";
        QTest::newRow("local disk") << "ext4" << "/dev/sda1" << "";
    }

    void networkHost()
    {
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(QString, host);
        QCOMPARE(MountTable::networkHost(entry("/mnt/x", type, source)), host);
    }

    void deviceFacts()
    {
        // A fake /sys: disk 8:0 removable, its partition 8:1, and an internal disk 259:0.
        QTemporaryDir sys;
        const auto write = [&sys](const QString& path, const QByteArray& data) {
            QDir().mkpath(QFileInfo(sys.filePath(path)).path());
            QFile file(sys.filePath(path));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(data);
        };
        write(QStringLiteral("devices/sdb/removable"), "1\n");
        // The partition's folder has no removable file of its own; only the disk's folder above it
        // has one.
        write(QStringLiteral("devices/sdb/sdb1/partition"), "1\n");
        write(QStringLiteral("devices/nvme0n1/removable"), "0\n");
        QDir().mkpath(sys.filePath(QStringLiteral("dev/block")));
        // As in the real /sys, the entries are links. For 8:1 the link must be resolved to
        // devices/sdb/sdb1 before going up to sdb; the parent of the link itself is only
        // dev/block.
        QVERIFY(QFile::link(sys.filePath(QStringLiteral("devices/sdb")), sys.filePath(QStringLiteral("dev/block/8:0"))));
        QVERIFY(QFile::link(sys.filePath(QStringLiteral("devices/sdb/sdb1")),
                            sys.filePath(QStringLiteral("dev/block/8:1"))));
        QVERIFY(QFile::link(sys.filePath(QStringLiteral("devices/nvme0n1")),
                            sys.filePath(QStringLiteral("dev/block/259:0"))));

        QVERIFY(MountTable::isRemovable(8, 0, sys.path()));
        QVERIFY(MountTable::isRemovable(8, 1, sys.path()));
        // The removable file exists here too but holds 0, so its content decides, not its
        // presence.
        QVERIFY(!MountTable::isRemovable(259, 0, sys.path()));
        // Neither 0:45 nor 9:9 has a link in the fake tree: an unknown device counts as not
        // removable.
        QVERIFY(!MountTable::isRemovable(0, 45, sys.path()));
        QVERIFY(!MountTable::isRemovable(9, 9, sys.path()));
    }

    void filesystemUuidFromDeviceLinks()
    {
        // The real /dev: a block device found there is named by its by-uuid link, if any.
        QTemporaryDir dev;
        QDir().mkpath(dev.filePath(QStringLiteral("disk/by-uuid")));
        QCOMPARE(MountTable::filesystemUuid(0, 21, dev.path()), QString());
        // Declared outside the loop because the numbers of the device found are needed after the
        // break.
        struct stat st;
        const QDir blocks(QStringLiteral("/dev"));
        QString device;
        // Without QDir::System, Qt leaves device nodes out of the listing.
        for (const QFileInfo& info : blocks.entryInfoList(QDir::System | QDir::Files)) {
            if (::stat(QFile::encodeName(info.filePath()).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
                device = info.filePath();
                break;
            }
        }
        // CI runs where /dev has block devices: there the case must run, never skip.
        if (device.isEmpty() && qgetenv("CI") == "true")
            QFAIL("no block device under /dev");
        if (device.isEmpty())
            QSKIP("no block device under /dev on this machine");
        QVERIFY(QFile::link(device, dev.filePath(QStringLiteral("disk/by-uuid/1234-ABCD"))));
        // st_rdev is the device that the node stands for; st_dev would be the filesystem holding
        // the node. The expected UUID is simply the name of the link made above.
        QCOMPARE(MountTable::filesystemUuid(major(st.st_rdev), minor(st.st_rdev), dev.path()),
                 QStringLiteral("1234-ABCD"));
        // Same major, but a minor 200 higher: a match on the major alone would wrongly return the
        // UUID here.
        QCOMPARE(MountTable::filesystemUuid(major(st.st_rdev), minor(st.st_rdev) + 200, dev.path()), QString());
    }
};

SKOVEL_TEST_MAIN(TestMountTable)

#include "tst_mounttable.moc"
