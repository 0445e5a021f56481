// The Linux source of the volume watcher on mount tables of the test's own: which lines
// are volumes and with which flags (a table of mountinfo fixtures), and the notifications
// when the table changes.

#include "Core/mountinfosource.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::MountInfoSource;
using NRQ::Skovel::Core::VolumeDescription;
using NRQ::Skovel::Core::VolumeSource;

namespace {

class Recorder : public VolumeSource::Events
{
public:
    // Texts in order of arrival, so a test can compare both the set and the sequence. A notice
    // keeps the kind and the path alone: "changed /mnt/nas" does not tell which field differs. The
    // list grows until a test clears it.
    QStringList notices;

    void OnDiskAppeared(const VolumeDescription& d) override { notices << QStringLiteral("appeared ") + d.path; }
    void OnDiskDisappeared(const VolumeDescription& d) override { notices << QStringLiteral("disappeared ") + d.path; }
    void OnDiskMountApproval(const VolumeDescription& d) override { notices << QStringLiteral("mount ") + d.path; }
    void OnDiskUnmountApproval(const VolumeDescription& d) override { notices << QStringLiteral("unmount ") + d.path; }
    void OnDiskDescriptionChanged(const VolumeDescription& d) override
    {
        notices << QStringLiteral("changed ") + d.path;
    }
};

// In order: mount 28, parent 1, device 254:0, root "/" inside the file system, mount path "/",
// options, then after the dash the kind, the device and the file system's own options. The fixture
// has no folder for 254:0, and the volume is still expected to count as internal. The closing
// newline lets tests append further lines with a plus.
const QByteArray Root = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";

} // namespace

class TestMountInfoSource : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row, so a test may change the tree
    // without affecting the next. A failed check in here keeps the test function from running on
    // half a tree.
    void init()
    {
        m_folder.reset(new QTemporaryDir);
        QVERIFY(m_folder->isValid());
        // Block device 8:16 is removable, its partition 8:17 carries no flag of its own.
        const QString disk = m_folder->filePath(QStringLiteral("sys/block/sdb"));
        QVERIFY(QDir().mkpath(disk + QStringLiteral("/sdb1")));
        // QFile::link makes no parent folders, so this one must exist before the first link by
        // device number, here and in addDevice().
        QVERIFY(QDir().mkpath(m_folder->filePath(QStringLiteral("sys/dev/block"))));
        writeFile(disk + QStringLiteral("/removable"), "1\n");
        writeFile(disk + QStringLiteral("/sdb1/partition"), "1\n");
        // The link carries the device number from the table line and leads to the partition's
        // folder. The removable file lies one level up, in the disk's folder, so the flag "r"
        // expected for 8:17 shows that the source goes from a partition to its disk.
        QVERIFY(QFile::link(disk + QStringLiteral("/sdb1"), m_folder->filePath(QStringLiteral("sys/dev/block/8:17"))));

        // Disks that report a fixed medium, placed where the kernel puts them.
        const QString usb = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/"
                                           "4:0:0:0/block/sdc");
        const QString sata = QStringLiteral("devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
        const QString nvme = QStringLiteral("devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1");
        // This disk says removable 0, just as a built-in one would, so its place below a usb
        // folder is what sets it apart. Partition 8:33 is therefore expected as "-we--", while 8:1
        // below ata1 gives "-w--i".
        addDevice(usb, "8:32", false);
        addDevice(usb + QStringLiteral("/sdc1"), "8:33", true);
        // The folder of the disk itself comes into being as a parent of the partition and has no
        // removable file. The same holds for nvme0n1 and loop1, so the source must also cope with
        // a disk that lacks that file.
        addDevice(sata + QStringLiteral("/sda1"), "8:1", true);
        addDevice(nvme + QStringLiteral("/nvme0n1p2"), "259:2", true);
        addDevice(nvme + QStringLiteral("/nvme0n1p3"), "259:3", true);
        addDevice(QStringLiteral("devices/virtual/block/loop0"), "7:0", false);
        addDevice(QStringLiteral("devices/virtual/block/loop1/loop1p1"), "259:9", true);
        // LUKS on the USB disk, LVM on the NVMe disk, and one volume spanning both.
        addDevice(QStringLiteral("devices/virtual/block/dm-0"), "253:0", false, {usb + QStringLiteral("/sdc1")});
        addDevice(QStringLiteral("devices/virtual/block/dm-1"), "253:1", false, {nvme + QStringLiteral("/nvme0n1p3")});
        // One of the two devices below is external and the other internal. The volume is expected
        // to be internal, "-w--i": a single internal part is enough to keep it from being
        // ejectable.
        addDevice(QStringLiteral("devices/virtual/block/dm-2"), "253:2", false,
                  {usb + QStringLiteral("/sdc1"), nvme + QStringLiteral("/nvme0n1p3")});
        // Built on dm-0, which is itself built on sdc1. The USB disk is found after two steps
        // through the slaves folders, so a source that looked one level down would miss it and
        // report the wrong flags.
        addDevice(QStringLiteral("devices/virtual/block/dm-3"), "253:3", false, {QStringLiteral("devices/virtual/block/dm-0")});
    }

    // Each row is one table line and the volume it should give. An empty path means that the line
    // must give none, and the other columns are then not looked at.
    void volumes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("device");
        // Flags in the order removable, writable, ejectable, network, internal.
        QTest::addColumn<QString>("flags");
        QTest::newRow("root") << Root << "/" << "ext4" << "/dev/vda" << "-w--i";
        // The doubled backslash puts the four characters \040 into the table, the octal form in
        // which the kernel writes a blank inside a path. The source must turn them back into a
        // blank, or the path would not exist on disk.
        QTest::newRow("blank in the path") << QByteArray("50 28 8:17 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n")
                                           << "/media/My Disk" << "vfat" << "/dev/sdb1" << "rwe--";
        QTest::newRow("read-only partition") << QByteArray("50 28 8:17 / /media/CD ro - iso9660 /dev/sdb1 ro\n")
                                             << "/media/CD" << "iso9660" << "/dev/sdb1" << "r-e--";
        QTest::newRow("second internal disk") << QByteArray("50 28 8:1 / /data rw - ext4 /dev/sda1 rw\n") << "/data"
                                              << "ext4" << "/dev/sda1" << "-w--i";
        QTest::newRow("usb disk with a fixed medium")
            << QByteArray("50 28 8:33 / /media/me/Backup rw - ext4 /dev/sdc1 rw\n") << "/media/me/Backup" << "ext4"
            << "/dev/sdc1" << "-we--";
        QTest::newRow("whole usb disk") << QByteArray("50 28 8:32 / /mnt/usb rw - exfat /dev/sdc rw\n") << "/mnt/usb"
                                        << "exfat" << "/dev/sdc" << "-we--";
        QTest::newRow("internal nvme") << QByteArray("50 28 259:2 / /home rw - ext4 /dev/nvme0n1p2 rw\n") << "/home"
                                       << "ext4" << "/dev/nvme0n1p2" << "-w--i";
        QTest::newRow("disk image") << QByteArray("50 28 7:0 / /media/me/Image ro - iso9660 /dev/loop0 ro\n")
                                    << "/media/me/Image" << "iso9660" << "/dev/loop0" << "--e--";
        QTest::newRow("disk image partition")
            << QByteArray("50 28 259:9 / /media/me/Part rw - vfat /dev/loop1p1 rw\n") << "/media/me/Part" << "vfat"
            << "/dev/loop1p1" << "-we--";
        QTest::newRow("encrypted usb disk")
            << QByteArray("50 28 253:0 / /media/me/Safe rw - ext4 /dev/mapper/luks-1 rw\n") << "/media/me/Safe"
            << "ext4" << "/dev/mapper/luks-1" << "-we--";
        QTest::newRow("lvm on nvme") << QByteArray("50 28 253:1 / /srv rw - xfs /dev/mapper/vg-srv rw\n") << "/srv"
                                     << "xfs" << "/dev/mapper/vg-srv" << "-w--i";
        QTest::newRow("lvm over usb and nvme")
            << QByteArray("50 28 253:2 / /srv/both rw - xfs /dev/mapper/vg-both rw\n") << "/srv/both" << "xfs"
            << "/dev/mapper/vg-both" << "-w--i";
        QTest::newRow("lvm on encrypted usb")
            << QByteArray("50 28 253:3 / /media/me/Deep rw - ext4 /dev/mapper/vg-deep rw\n") << "/media/me/Deep"
            << "ext4" << "/dev/mapper/vg-deep" << "-we--";
        // Device numbers with major 0 have no folder in the fixture, so for this row and the
        // network rows after it the kind has to settle the flags. Network volumes are neither
        // ejectable nor internal here.
        QTest::newRow("nfs") << QByteArray("51 28 0:60 / /mnt/nas rw - nfs4 nas.example:/export rw\n") << "/mnt/nas"
                             << "nfs4" << "nas.example:/export" << "-w-n-";
        QTest::newRow("cifs") << QByteArray("51 28 0:61 / /mnt/win rw - cifs //files/share rw\n") << "/mnt/win"
                              << "cifs" << "//files/share" << "-w-n-";
        QTest::newRow("smb3") << QByteArray("51 28 0:61 / /mnt/s3 rw - smb3 //files/share rw\n") << "/mnt/s3" << "smb3"
                              << "//files/share" << "-w-n-";
        QTest::newRow("sshfs") << QByteArray("52 28 0:62 / /mnt/ssh rw - fuse.sshfs me@host:/home rw\n") << "/mnt/ssh"
                               << "fuse.sshfs" << "me@host:/home" << "-w-n-";
        QTest::newRow("davfs") << QByteArray("53 28 0:63 / /mnt/dav rw - davfs https://dav.example/ rw\n")
                               << "/mnt/dav" << "davfs" << "https://dav.example/" << "-w-n-";
        QTest::newRow("kernel place") << QByteArray("22 28 0:21 / /proc rw - proc proc rw\n") << "" << "" << ""
                                      << "";
        QTest::newRow("runtime tmpfs") << QByteArray("23 28 0:22 / /run rw - tmpfs tmpfs rw\n") << "" << "" << ""
                                       << "";
        // Same device and kind as the "/data" row further up. The difference is the fourth field,
        // /home/x instead of "/": the mount shows a folder of a file system and not the whole of
        // it, so it is no volume of its own.
        QTest::newRow("bind mount of a folder") << QByteArray("54 28 8:1 /home/x /srv/x rw - ext4 /dev/sda1 rw\n")
                                                << "" << "" << "" << "";
        QTest::newRow("malformed") << QByteArray("garbage without fields\n") << "" << "" << "" << "";
    }

    void volumes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, device);
        QFETCH(QString, flags);
        const QMap<QString, VolumeDescription> found =
            MountInfoSource::volumes(line, m_folder->filePath(QStringLiteral("sys")));
        if (path.isEmpty()) {
            QVERIFY(found.isEmpty());
            return;
        }
        // The key is checked before the record is fetched, because value() hands out a default
        // record for a path the map lacks and the later comparisons would then fail with a
        // misleading message.
        QCOMPARE(found.keys(), QStringList{path});
        const VolumeDescription d = found.value(path);
        QCOMPARE(d.path, path);
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.device, device);
        // One letter or dash per flag, in the column's order, so a failure shows all five at once.
        // A writable and ejectable volume with the other flags off reads "-we--".
        const QString seen = QString(d.removable ? 'r' : '-') + (d.writable ? 'w' : '-') + (d.ejectable ? 'e' : '-')
                             + (d.network ? 'n' : '-') + (d.internal ? 'i' : '-');
        QCOMPARE(seen, flags);
    }

    void laterMountHidesEarlier()
    {
        // Mounts 50 and 60 share the path /data, and 60 lies on top. The map has one entry per
        // path, so the result is "/" and "/data", the latter with the network flag of the nfs
        // line.
        const QByteArray table = Root + "50 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                                 "60 50 0:70 / /data rw - nfs nas:/x rw\n";
        const auto found = MountInfoSource::volumes(table, m_folder->filePath(QStringLiteral("sys")));
        QCOMPARE(found.size(), 2);
        QVERIFY(found.value(QStringLiteral("/data")).network);
        // A runtime mount over a volume hides it as well.
        const QByteArray covered = Root + "50 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                                   "61 50 0:71 / /data rw - tmpfs tmpfs rw\n";
        // The root alone remains. A line that is no volume itself must still take away the entry
        // an earlier line made for the same path; merely skipping the tmpfs line would leave two.
        QCOMPARE(MountInfoSource::volumes(covered, QString()).size(), 1);
    }

    void notificationsFollowTheTable()
    {
        const QString table = m_folder->filePath(QStringLiteral("mountinfo"));
        const QByteArray usb = "50 28 8:17 / /media/USB rw - vfat /dev/sdb1 rw\n";
        const QByteArray nas = "51 28 0:60 / /mnt/nas rw - nfs4 nas:/export rw\n";
        writeTable(table, Root + usb);
        MountInfoSource source(table, m_folder->filePath(QStringLiteral("sys")));
        Recorder events;
        // The first call reports what is there.
        source.process(events, 0);
        QCOMPARE(events.notices, (QStringList{"appeared /", "appeared /media/USB"}));

        events.notices.clear();
        source.process(events, 0);
        QVERIFY(events.notices.isEmpty());

        writeTable(table, Root + nas);
        source.process(events, 0);
        // The list was empty before this step, so these two notices belong to one call. The lost
        // volume is reported before the new one.
        QCOMPARE(events.notices, (QStringList{"disappeared /media/USB", "appeared /mnt/nas"}));

        events.notices.clear();
        // The copy is needed because replace() works in place and nas is const. The first
        // replacement turns the mount's options to ro, the second the file system's own at the
        // line's end. Path, kind and device stay, so one "changed" is expected and no
        // disappearance followed by an appearance.
        writeTable(table, Root + QByteArray(nas).replace(" rw - ", " ro - ").replace("rw\n", "ro\n"));
        source.process(events, 0);
        QCOMPARE(events.notices, QStringList{"changed /mnt/nas"});

        events.notices.clear();
        // A table that can be read but has no lines means that all volumes are gone; it must not
        // be taken for a failed read that leaves the former state standing.
        writeTable(table, QByteArray());
        source.process(events, 0);
        QCOMPARE(events.notices, (QStringList{"disappeared /", "disappeared /mnt/nas"}));
    }

    void kernelTable()
    {
        MountInfoSource source;
        Recorder events;
        source.process(events, 0);
        // Searched for and not compared as a whole, since the other mounts depend on the machine
        // that runs the test.
        QVERIFY(events.notices.contains(QStringLiteral("appeared /")));
        // Unchanged: the wait ends at its time-out with nothing to report.
        events.notices.clear();
        source.process(events, 10);
        QVERIFY(events.notices.isEmpty());
    }

private:
    // A block device folder under the fixture's sys/, linked from sys/dev/block/<number>,
    // with the disk's removable flag 0 and the devices a mapped device is built on.
    void addDevice(const QString& folder, const char* number, bool partition, const QStringList& slaves = {})
    {
        const QString sys = m_folder->filePath(QStringLiteral("sys/"));
        QVERIFY(QDir().mkpath(sys + folder));
        // A partition gets the file that marks it as one, a whole device gets the removable flag.
        // The disk sdb is laid out by hand in init() because it needs the flag 1.
        writeFile(sys + folder + (partition ? QStringLiteral("/partition") : QStringLiteral("/removable")),
                  partition ? "1\n" : "0\n");
        QVERIFY(QFile::link(sys + folder, sys + QStringLiteral("dev/block/") + QLatin1String(number)));
        for (const QString& slave : slaves) {
            QVERIFY(QDir().mkpath(sys + folder + QStringLiteral("/slaves")));
            // Named after the last part of the path, such as slaves/sdc1, and pointing at the
            // device's folder in the fixture. mkpath() also succeeds on a folder that exists, so a
            // second device can be added beside the first.
            QVERIFY(QFile::link(sys + slave, sys + folder + QStringLiteral("/slaves/") + QFileInfo(slave).fileName()));
        }
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Replaced whole in one rename, as the kernel's table changes at once: a reader meanwhile
    // sees the old table or the new one, never none.
    static void writeTable(const QString& path, const QByteArray& content)
    {
        // The content goes to a temporary file beside the target and takes the target's name in
        // commit(). Without the commit the old table would stay in place.
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        QVERIFY(file.commit());
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

SKOVEL_TEST_MAIN(TestMountInfoSource)

#include "tst_mountinfosource.moc"
