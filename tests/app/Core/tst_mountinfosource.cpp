// The Linux source of the volume watcher on mount tables of the test's own: which lines
// are volumes and with which flags (a table of mountinfo fixtures), and the notifications
// when the table changes.

#include "Core/mountinfosource.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::MountInfoSource;
using NRQ::Skovel::Core::VolumeDescription;
using NRQ::Skovel::Core::VolumeSource;

namespace {

class Recorder : public VolumeSource::Events
{
public:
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

const QByteArray Root = "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";

} // namespace

class TestMountInfoSource : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_folder.reset(new QTemporaryDir);
        QVERIFY(m_folder->isValid());
        // Block device 8:16 is removable, its partition 8:17 carries no flag of its own.
        const QString disk = m_folder->filePath(QStringLiteral("sys/block/sdb"));
        QVERIFY(QDir().mkpath(disk + QStringLiteral("/sdb1")));
        QVERIFY(QDir().mkpath(m_folder->filePath(QStringLiteral("sys/dev/block"))));
        writeFile(disk + QStringLiteral("/removable"), "1\n");
        writeFile(disk + QStringLiteral("/sdb1/partition"), "1\n");
        QVERIFY(QFile::link(disk + QStringLiteral("/sdb1"), m_folder->filePath(QStringLiteral("sys/dev/block/8:17"))));
    }

    void volumes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("device");
        // Flags in the order removable, writable, ejectable, network, internal.
        QTest::addColumn<QString>("flags");
        QTest::newRow("root") << Root << "/" << "ext4" << "/dev/vda" << "-w--i";
        QTest::newRow("blank in the path") << QByteArray("50 28 8:17 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n")
                                           << "/media/My Disk" << "vfat" << "/dev/sdb1" << "rwe--";
        QTest::newRow("read-only partition") << QByteArray("50 28 8:17 / /media/CD ro - iso9660 /dev/sdb1 ro\n")
                                             << "/media/CD" << "iso9660" << "/dev/sdb1" << "r-e--";
        QTest::newRow("second internal disk") << QByteArray("50 28 8:1 / /data rw - ext4 /dev/sda1 rw\n") << "/data"
                                              << "ext4" << "/dev/sda1" << "-w--i";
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
        QCOMPARE(found.keys(), QStringList{path});
        const VolumeDescription d = found.value(path);
        QCOMPARE(d.path, path);
        QCOMPARE(d.kind, kind);
        QCOMPARE(d.device, device);
        const QString seen = QString(d.removable ? 'r' : '-') + (d.writable ? 'w' : '-') + (d.ejectable ? 'e' : '-')
                             + (d.network ? 'n' : '-') + (d.internal ? 'i' : '-');
        QCOMPARE(seen, flags);
    }

    void laterMountHidesEarlier()
    {
        const QByteArray table = Root + "50 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                                 "60 50 0:70 / /data rw - nfs nas:/x rw\n";
        const auto found = MountInfoSource::volumes(table, m_folder->filePath(QStringLiteral("sys")));
        QCOMPARE(found.size(), 2);
        QVERIFY(found.value(QStringLiteral("/data")).network);
        // A runtime mount over a volume hides it as well.
        const QByteArray covered = Root + "50 28 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                                   "61 50 0:71 / /data rw - tmpfs tmpfs rw\n";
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
        QCOMPARE(events.notices, (QStringList{"disappeared /media/USB", "appeared /mnt/nas"}));

        events.notices.clear();
        writeTable(table, Root + QByteArray(nas).replace(" rw - ", " ro - ").replace("rw\n", "ro\n"));
        source.process(events, 0);
        QCOMPARE(events.notices, QStringList{"changed /mnt/nas"});

        events.notices.clear();
        writeTable(table, QByteArray());
        source.process(events, 0);
        QCOMPARE(events.notices, (QStringList{"disappeared /", "disappeared /mnt/nas"}));
    }

    void kernelTable()
    {
        MountInfoSource source;
        Recorder events;
        source.process(events, 0);
        QVERIFY(events.notices.contains(QStringLiteral("appeared /")));
        // Unchanged: the wait ends at its time-out with nothing to report.
        events.notices.clear();
        source.process(events, 10);
        QVERIFY(events.notices.isEmpty());
    }

private:
    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Replaced whole, as the kernel's table changes at once.
    static void writeTable(const QString& path, const QByteArray& content)
    {
        writeFile(path + QStringLiteral(".new"), content);
        QFile::remove(path);
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

SKOVEL_TEST_MAIN(TestMountInfoSource)

#include "tst_mountinfosource.moc"
