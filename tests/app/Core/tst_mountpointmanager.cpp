// The volume watcher's filter, map and eject decision, fed by a scripted notification
// source and by direct calls: which paths are listed, a description change keeps the id,
// a lost volume is announced before the update, the Time Machine rule by system version,
// hosts of network shares, and the worker's start and stop.

#include "Core/mountpoint.h"
#include "Core/mountpointmanager.h"
#include "Core/volumesource.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <memory>
#include <mutex>

using NRQ::Skovel::Core::MountPoint;
using NRQ::Skovel::Core::MountPointManager;
using NRQ::Skovel::Core::VolumeDescription;
using NRQ::Skovel::Core::VolumeSource;

namespace {

// Drives the mount point manager without real disks. A test queues notices in a shared Script; the
// ScriptedSource made by the manager's factory takes them in process() and replays them through
// the Events callbacks, and requests to unmount or eject come back as texts in the same Script.
// Tests of the filter, the ids and the hosts skip the source and call addMountPoint() directly on
// their own thread. Tests that start the worker have to set the factory beforehand, wait for
// queued signals with the QTRY macros, and wait again after stop() until the worker has ended.
enum class Notice { Appeared, Disappeared, MountApproval, UnmountApproval, DescriptionChanged };

// What the scripted source delivers and what it was asked to do; shared by every
// source the manager makes from the factory.
struct Script
{
    // Guards both lists: the test posts and reads on its thread while the manager's worker takes
    // notices on another.
    std::mutex mutex;
    QList<QPair<Notice, VolumeDescription>> pending;
    QStringList requests;

    // May be called before the worker starts or while it runs. Notices are delivered in the order
    // posted, on the source's next turn.
    void post(Notice notice, const VolumeDescription& description)
    {
        std::lock_guard<std::mutex> locker(mutex);
        pending.append(qMakePair(notice, description));
    }
    // Reading also empties the list, so a second call shows just the requests made since the
    // first. The eject test relies on this to tell its two calls apart.
    QStringList takeRequests()
    {
        std::lock_guard<std::mutex> locker(mutex);
        const QStringList out = requests;
        requests.clear();
        return out;
    }
};

// Has no state of its own besides the pointer to the script, so it does not matter how many
// sources the manager makes or when: each goes on where the script stands.
class ScriptedSource : public VolumeSource
{
public:
    explicit ScriptedSource(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }

    void process(Events& events, int msecs) override
    {
        QList<QPair<Notice, VolumeDescription>> now;
        {
            // The list is swapped out under the lock and replayed after its release. The callbacks
            // run the manager's code; holding the mutex meanwhile would block post() in the test,
            // and a callback that led to unmount() or eject() would lock the same mutex twice and
            // hang.
            std::lock_guard<std::mutex> locker(m_script->mutex);
            now.swap(m_script->pending);
        }
        // With nothing to deliver, the turn lasts at most 20 ms: a wait of 1000 becomes 20, a wait
        // of 5 stays 5. The sleep keeps the worker from spinning, and the short bound lets newly
        // posted notices and a stop be seen soon.
        if (now.isEmpty())
            QThread::msleep(static_cast<unsigned long>(qMin(msecs, 20)));
        for (const auto& item : qAsConst(now)) {
            switch (item.first) {
            case Notice::Appeared:
                events.OnDiskAppeared(item.second);
                break;
            case Notice::Disappeared:
                events.OnDiskDisappeared(item.second);
                break;
            case Notice::MountApproval:
                events.OnDiskMountApproval(item.second);
                break;
            case Notice::UnmountApproval:
                events.OnDiskUnmountApproval(item.second);
                break;
            case Notice::DescriptionChanged:
                events.OnDiskDescriptionChanged(item.second);
                break;
            }
        }
    }
    // Writes the request down and does nothing else. No notice follows by itself, so a test that
    // wants the volume gone has to post one.
    void unmount(const QString& path) override
    {
        std::lock_guard<std::mutex> locker(m_script->mutex);
        m_script->requests << QStringLiteral("unmount ") + path;
    }
    void eject(const QString& path) override
    {
        std::lock_guard<std::mutex> locker(m_script->mutex);
        m_script->requests << QStringLiteral("eject ") + path;
    }

private:
    std::shared_ptr<Script> m_script;
};

// A plain USB stick as the base for a description; tests change single fields afterwards. The kind
// is a parameter because the manager also judges by it, as with autofs in scriptedSource().
VolumeDescription external(const QString& path, const QString& kind = QStringLiteral("vfat"))
{
    VolumeDescription description;
    description.kind = kind;
    description.path = path;
    description.device = QStringLiteral("/dev/sdb1");
    description.removable = true;
    description.ejectable = true;
    description.writable = true;
    return description;
}

// The manager's map is keyed by id, so a path has to be searched for. Gives a null pointer when
// the path is not listed, which callers use as the test for absence.
QSharedPointer<MountPoint> byPath(MountPointManager& manager, const QString& path)
{
    for (const QSharedPointer<MountPoint>& point : manager.mountPoints()) {
        if (point->path() == path)
            return point;
    }
    return QSharedPointer<MountPoint>();
}

} // namespace

class TestMountPointManager : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A new folder for each test and each data row. The manager checks paths on disk, so the
        // volumes need real folders behind them.
        m_folder.reset(new QTemporaryDir);
        QVERIFY(m_folder->isValid());
        for (const char* sub : {"USB", "share", ".hidden", "target", "Volumes/.timemachine/host/Backup"})
            QVERIFY(QDir().mkpath(m_folder->filePath(QLatin1String(sub))));
        // The target exists, so the row "symbolic link" is turned down for being a link and not
        // for leading nowhere.
        QVERIFY(QFile::link(m_folder->filePath(QStringLiteral("target")), m_folder->filePath(QStringLiteral("link"))));
        // A new script as well, so notices or requests left over from one test cannot show up in
        // the next.
        m_script = std::make_shared<Script>();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("listed");
        QTest::newRow("root file system") << "/" << false << false << true << true;
        QTest::newRow("external disk") << "USB" << true << false << false << true;
        QTest::newRow("network share") << "share" << false << true << false << true;
        QTest::newRow("hidden path") << ".hidden" << true << false << false << false;
        QTest::newRow("missing path") << "absent" << true << false << false << false;
        QTest::newRow("symbolic link") << "link" << true << false << false << false;
        // A second internal file system is never listed; attached externally it is.
        QTest::newRow("internal second file system") << "/proc" << false << false << true << false;
        // Same path as the row before, with the internal flag off. That this one is listed shows
        // that the flag decides there and not the name /proc.
        QTest::newRow("same attached externally") << "/proc" << false << false << false << true;
    }

    void filter()
    {
        QFETCH(QString, path);
        QFETCH(bool, removable);
        QFETCH(bool, network);
        QFETCH(bool, internal);
        QFETCH(bool, listed);
        const QString full = path.startsWith(QLatin1Char('/')) ? path : m_folder->filePath(path);
        MountPointManager manager(nullptr);
        QSignalSpy updates(&manager, &MountPointManager::update);
        // The removable flag is passed for ejectable too, and writable is fixed at true. The
        // device is given in all rows, also for local disks, so that the check of host() below
        // shows that a host is taken from it for network volumes alone.
        manager.addMountPoint(full, removable, true, removable, network, internal, QStringLiteral("//nas/share"));
        QCOMPARE(manager.mountPoints().size(), listed ? 1 : 0);
        // A rejected path is dropped without a signal.
        QCOMPARE(updates.count(), listed ? 1 : 0);
        if (!listed)
            return;
        const QSharedPointer<MountPoint> point = manager.mountPoints().first();
        QCOMPARE(point->path(), full);
        QCOMPARE(point->isRemovable(), removable);
        QCOMPARE(point->isEjectable(), removable);
        QCOMPARE(point->isNetwork(), network);
        QCOMPARE(point->isInternal(), internal);
        QVERIFY(point->isWritable());
        QVERIFY(!point->name().isEmpty());
        QCOMPARE(point->host().isEmpty(), !network);
        // Compares pointers: looking up by id must give the very record in the list and not a
        // copy. An unknown id gives null.
        QCOMPARE(manager.mountPoint(point->id()), point);
        QVERIFY(!manager.mountPoint(QUuid::createUuid()));
    }

    // The rule is no plain "from 10.16 on": 10.16 drops the path, while 10.15 before it and 11.0
    // after it both list it. The row "12" has no second component, and the manager has to manage
    // without one.
    void timeMachineBySystemVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("listed");
        QTest::newRow("10.16") << "10.16" << false;
        QTest::newRow("10.15") << "10.15" << true;
        QTest::newRow("11.0") << "11.0" << true;
        QTest::newRow("one component") << "12" << true;
    }

    void timeMachineBySystemVersion()
    {
        QFETCH(QString, version);
        QFETCH(bool, listed);
        MountPointManager manager(nullptr);
        // Has to come before addMountPoint(), because the filter is applied when a path is added.
        manager.setProductVersion(version);
        // The folder .timemachine begins with a dot but lies in the middle of the path. The listed
        // rows thus also show that the rule for hidden paths does not catch a hidden folder
        // further up.
        manager.addMountPoint(m_folder->filePath(QStringLiteral("Volumes/.timemachine/host/Backup")), true, true, true,
                              false, false);
        QCOMPARE(manager.mountPoints().size(), listed ? 1 : 0);
        // Outside the Time Machine folder the version does not matter.
        manager.addMountPoint(m_folder->filePath(QStringLiteral("USB")), true, true, true, false, false);
        QCOMPARE(manager.mountPoints().size(), listed ? 2 : 1);
    }

    void hostOfNetworkShare_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("host");
        QTest::newRow("smb with user") << "//guest@nas.example/share" << "nas.example";
        QTest::newRow("smb") << "//files.example/public" << "files.example";
        QTest::newRow("nfs") << "nas.example:/export" << "nas.example";
        QTest::newRow("sshfs") << "user@host.example:/home/user" << "host.example";
    }

    void hostOfNetworkShare()
    {
        QFETCH(QString, device);
        QFETCH(QString, host);
        MountPointManager manager(nullptr);
        manager.addMountPoint(m_folder->filePath(QStringLiteral("share")), false, true, false, true, false, device);
        QCOMPARE(manager.mountPoints().size(), 1);
        QCOMPARE(manager.mountPoints().first()->host(), host);
    }

    void knownPathKeepsItsRecord()
    {
        MountPointManager manager(nullptr);
        QSignalSpy updates(&manager, &MountPointManager::update);
        const QString path = m_folder->filePath(QStringLiteral("USB"));
        manager.addMountPoint(path, true, true, true, false, false);
        const QSharedPointer<MountPoint> first = byPath(manager, path);
        QVERIFY(first);
        // All flags differ from the first call, yet the record stays as it was: the same object,
        // still removable. Code that holds a pointer to it is therefore not left with an outdated
        // one.
        manager.addMountPoint(path, false, false, false, false, false);
        QCOMPARE(manager.mountPoints().size(), 1);
        QCOMPARE(byPath(manager, path), first);
        QVERIFY(first->isRemovable());
        // Still announced, though nothing changed.
        QCOMPARE(updates.count(), 2);
    }

    // With a file-system UUID, the id follows from the mount path and the UUID. A changed device
    // name leaves it as it is, as when a stick turns up as sdc1 instead of sdb1; a change of
    // either of the other two gives a new id.
    void idsStayTheSameAcrossRuns_data()
    {
        QTest::addColumn<QString>("otherPath");
        QTest::addColumn<QString>("otherDevice");
        QTest::addColumn<QString>("otherUuid");
        QTest::addColumn<bool>("same");
        QTest::newRow("same volume, next run") << "USB" << "/dev/sdb1" << "1234-ABCD" << true;
        QTest::newRow("file system moved to another device") << "USB" << "/dev/sdc1" << "1234-ABCD" << true;
        QTest::newRow("another file system at the place") << "USB" << "/dev/sdb1" << "9999-0000" << false;
        QTest::newRow("same file system at another place") << "USB2" << "/dev/sdb1" << "1234-ABCD" << false;
    }

    void idsStayTheSameAcrossRuns()
    {
        QFETCH(QString, otherPath);
        QFETCH(QString, otherDevice);
        QFETCH(QString, otherUuid);
        QFETCH(bool, same);
        // init() makes USB but not USB2, and a missing path would be turned down by the filter,
        // leaving nothing to compare. For USB the call has no effect.
        QDir(m_folder->path()).mkpath(otherPath);
        QUuid first;
        {
            // The block ends this manager before the next one is made, as between two runs of the
            // application. The id alone is carried over, so an equal id later cannot stem from
            // shared state.
            MountPointManager manager(nullptr);
            manager.addMountPoint(m_folder->filePath(QStringLiteral("USB")), true, true, true, false, false,
                                  QStringLiteral("/dev/sdb1"), QStringLiteral("1234-ABCD"));
            QCOMPARE(manager.mountPoints().size(), 1);
            first = manager.mountPoints().firstKey();
        }
        MountPointManager next(nullptr);
        next.addMountPoint(m_folder->filePath(otherPath), true, true, true, false, false, otherDevice, otherUuid);
        QCOMPARE(next.mountPoints().size(), 1);
        QCOMPARE(next.mountPoints().firstKey() == first, same);
        // A volume without a file-system UUID keeps its id through its device and place.
        QCOMPARE(MountPointManager::volumeId(QStringLiteral("/mnt/nas"), QStringLiteral("nas:/x"), QString()),
                 MountPointManager::volumeId(QStringLiteral("/mnt/nas"), QStringLiteral("nas:/x"), QString()));
        // Without a UUID the device takes its place: nas:/x and nas:/y at the same path are two
        // volumes with two ids.
        QVERIFY(MountPointManager::volumeId(QStringLiteral("/mnt/nas"), QStringLiteral("nas:/x"), QString())
                != MountPointManager::volumeId(QStringLiteral("/mnt/nas"), QStringLiteral("nas:/y"), QString()));
    }

    void removal()
    {
        MountPointManager manager(nullptr);
        const QString usb = m_folder->filePath(QStringLiteral("USB"));
        manager.addMountPoint(usb, true, true, true, false, false);
        manager.addMountPoint(m_folder->filePath(QStringLiteral("share")), false, true, false, true, false,
                              QStringLiteral("nas:/x"));
        // Read before the removal, since the path leads to no record afterwards.
        const QUuid lost = byPath(manager, usb)->id();

        QStringList order;
        QList<QUuid> gone;
        // Both connections write into one list and run directly, on the thread that removes the
        // volume, so the list holds the exact order of the signals.
        connect(&manager, &MountPointManager::unmounted, this, [&](QUuid id) {
            order << QStringLiteral("unmounted");
            gone << id;
        });
        connect(&manager, &MountPointManager::update, this, [&]() { order << QStringLiteral("update"); });

        // An empty path is ignored without a signal. An unknown path, as in the next call, still
        // gives an update but no unmounted, because there is no id to report.
        manager.removeMountPoint(QString());
        QVERIFY(order.isEmpty());
        manager.removeMountPoint(m_folder->filePath(QStringLiteral("nothing")));
        QCOMPARE(order, QStringList{QStringLiteral("update")});

        order.clear();
        manager.removeMountPoint(usb);
        QCOMPARE(order, (QStringList{QStringLiteral("unmounted"), QStringLiteral("update")}));
        QCOMPARE(gone, QList<QUuid>{lost});
        QCOMPARE(manager.mountPoints().size(), 1);
        QVERIFY(!manager.mountPoint(lost));
    }

    void scriptedSource()
    {
        MountPointManager manager(nullptr);
        // A local copy, captured by value: the factory and the sources it makes keep the script
        // alive on their own, independent of the test's member.
        const std::shared_ptr<Script> script = m_script;
        manager.setSourceFactory([script]() { return std::unique_ptr<VolumeSource>(new ScriptedSource(script)); });
        QStringList order;
        QList<QUuid> gone;
        // The manager emits on the worker's thread; record on this one.
        connect(&manager, &MountPointManager::unmounted, this, [&](QUuid id) {
            order << QStringLiteral("unmounted");
            gone << id;
        }, Qt::QueuedConnection);
        // Queued delivery runs these functions on the test's thread while it waits. The two lists
        // are thus touched by one thread and need no lock, and the order of the signals is kept.
        connect(&manager, &MountPointManager::update, this, [&]() { order << QStringLiteral("update"); },
                Qt::QueuedConnection);

        const QString usb = m_folder->filePath(QStringLiteral("USB"));
        const QString share = m_folder->filePath(QStringLiteral("share"));
        VolumeDescription network = external(share, QStringLiteral("cifs"));
        // external() sets both flags, which do not fit a network share.
        network.removable = network.ejectable = false;
        network.network = true;
        network.device = QStringLiteral("//nas.example/share");
        // Its folder exists and is no link, so the kind autofs is what keeps it off the list.
        const VolumeDescription placeholder =
            external(m_folder->filePath(QStringLiteral("target")), QStringLiteral("autofs"));
        const VolumeDescription unmounted = external(QString());
        // All four notices are queued before the start. Two of them lead to an update: the disk
        // that appeared and the share, which is added on the approval of its mount. The
        // placeholder and the description without a path are passed over in silence.
        script->post(Notice::Appeared, external(usb));
        script->post(Notice::MountApproval, network);
        script->post(Notice::Appeared, placeholder);
        script->post(Notice::Appeared, unmounted);
        manager.start();
        // A second start while the worker runs must have no effect of its own.
        manager.start();
        QVERIFY(manager.isRunning());
        // The macro runs the event loop while it waits; without that the queued signals would
        // never reach the list.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 60000);
        QCOMPARE(manager.mountPoints().size(), 2);
        const QSharedPointer<MountPoint> disk = byPath(manager, usb);
        QVERIFY(disk);
        QCOMPARE(byPath(manager, share)->host(), QStringLiteral("nas.example"));

        // A description change keeps the record and its id, and still announces.
        order.clear();
        VolumeDescription changed = external(usb);
        changed.writable = false;
        script->post(Notice::DescriptionChanged, changed);
        // Exactly one update and no unmounted: a change must not be handled as a removal followed
        // by a new arrival, which would make listeners drop the volume.
        QTRY_COMPARE_WITH_TIMEOUT(order, QStringList{QStringLiteral("update")}, 60000);
        QCOMPARE(byPath(manager, usb), disk);

        // An unmount request drops the record before the volume is gone.
        order.clear();
        script->post(Notice::UnmountApproval, external(usb));
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{QStringLiteral("unmounted"), QStringLiteral("update")}), 60000);
        // The test still holds the record through its shared pointer, so the id can be read after
        // the manager has let go of it.
        QCOMPARE(gone, QList<QUuid>{disk->id()});
        QVERIFY(!byPath(manager, usb));

        order.clear();
        script->post(Notice::Disappeared, network);
        QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{QStringLiteral("unmounted"), QStringLiteral("update")}), 60000);
        QVERIFY(manager.mountPoints().isEmpty());

        manager.stop();
        // stop() asks the worker to end and may return earlier. The wait makes sure that the
        // worker no longer uses the manager when the test leaves and destroys it.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), 30000);
    }

    // The internal flag comes first. An external volume or share is unmounted whatever its other
    // flags say, even when it is ejectable. An internal one gets an eject if it reports ejectable,
    // and no request at all otherwise.
    void eject_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("removable");
        QTest::addColumn<bool>("ejectable");
        QTest::addColumn<bool>("network");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<QString>("request");
        QTest::newRow("root volume") << "/" << false << false << false << true << "";
        QTest::newRow("root reporting ejectable") << "/" << false << true << false << true << "eject";
        QTest::newRow("external disk") << "USB" << true << true << false << false << "unmount";
        QTest::newRow("fixed external disk") << "USB" << false << false << false << false << "unmount";
        QTest::newRow("network share") << "share" << false << false << true << false << "unmount";
    }

    void eject()
    {
        QFETCH(QString, path);
        QFETCH(bool, removable);
        QFETCH(bool, ejectable);
        QFETCH(bool, network);
        QFETCH(bool, internal);
        QFETCH(QString, request);
        const QString full = path.startsWith(QLatin1Char('/')) ? path : m_folder->filePath(path);
        MountPointManager manager(nullptr);
        const std::shared_ptr<Script> script = m_script;
        manager.setSourceFactory([script]() { return std::unique_ptr<VolumeSource>(new ScriptedSource(script)); });
        manager.addMountPoint(full, removable, true, ejectable, network, internal, QStringLiteral("nas:/x"));
        QCOMPARE(manager.mountPoints().size(), 1);
        // An id that belongs to no volume must not lead to a request for some other one.
        manager.eject(QUuid::createUuid());
        QVERIFY(script->takeRequests().isEmpty());
        manager.eject(manager.mountPoints().firstKey());
        const QStringList expected = request.isEmpty() ? QStringList() : QStringList{request + QLatin1Char(' ') + full};
        // Read straight after the call and without waiting: the request goes out before eject()
        // returns, although the worker was never started here.
        QCOMPARE(script->takeRequests(), expected);
        // The record leaves through the source's notifications, not through the request.
        QCOMPARE(manager.mountPoints().size(), 1);
    }

    // Readiness of a share depends on whether its host name resolves. localhost does, and names
    // under .invalid are reserved so that they never do. The size of 3 shows that the filter lets
    // a share in without asking for this.
    void readiness()
    {
        MountPointManager manager(nullptr);
        manager.addMountPoint(m_folder->filePath(QStringLiteral("USB")), true, true, true, false, false);
        manager.addMountPoint(m_folder->filePath(QStringLiteral("share")), false, true, false, true, false,
                              QStringLiteral("//localhost/share"));
        manager.addMountPoint(m_folder->filePath(QStringLiteral("target")), false, true, false, true, false,
                              QStringLiteral("//nohost.invalid/share"));
        QCOMPARE(manager.mountPoints().size(), 3);
        QVERIFY(byPath(manager, m_folder->filePath(QStringLiteral("USB")))->isReady());
        QVERIFY(byPath(manager, m_folder->filePath(QStringLiteral("share")))->isReady());
        // Listed, but not ready.
        QVERIFY(!byPath(manager, m_folder->filePath(QStringLiteral("target")))->isReady());
    }

    // The same answers without blocking: a share's comes through the event loop after
    // the call has returned, and never to a context that is gone.
    void readinessWithoutBlocking_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("ready");
        QTest::newRow("external disk") << "USB" << false << "" << true;
        QTest::newRow("share on a host that resolves") << "share" << true << "//localhost/share" << true;
        QTest::newRow("share on a host that does not") << "target" << true << "//nohost.invalid/share" << false;
    }

    void readinessWithoutBlocking()
    {
        QFETCH(QString, path);
        QFETCH(bool, network);
        QFETCH(QString, device);
        QFETCH(bool, ready);
        MountPointManager manager(nullptr);
        manager.addMountPoint(m_folder->filePath(path), !network, true, !network, network, false, device);
        const QSharedPointer<MountPoint> point = byPath(manager, m_folder->filePath(path));
        QVERIFY(point);
        QList<bool> answers;
        // Declared after the list its callback writes to, so it is destroyed first and no late
        // answer can reach a list that is gone.
        QObject context;
        point->whenReady(&context, [&answers](bool answer) { answers << answer; });
        // A local disk is answered inside the call, a share not before the event loop runs.
        // Callers have to cope with both orders.
        QCOMPARE(answers.size(), network ? 0 : 1);
        bool late = false;
        if (network) {
            // Destroyed at the end of this block, before the event loop gets a turn, so the lookup
            // is still open when its context goes. Its callback must then be dropped.
            auto gone = std::make_unique<QObject>();
            point->whenReady(gone.get(), [&late](bool) { late = true; });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 60000);
        QCOMPARE(answers.first(), ready);
        // A later lookup of the same name is answered after this one: the one for the
        // destroyed context has had its turn by then.
        bool after = false;
        point->whenReady(&context, [&after](bool) { after = true; });
        QTRY_VERIFY_WITH_TIMEOUT(after, 60000);
        QVERIFY(!late);
        // The blocking call has to agree with the answer that came through the callback.
        QCOMPARE(point->isReady(), ready);
    }

    // The scripted source gives the turn back every 20 ms: only a stop that is not
    // honoured between two turns comes near the bound.
    void stopsPromptly()
    {
        MountPointManager manager(nullptr);
        const std::shared_ptr<Script> script = m_script;
        manager.setSourceFactory([script]() { return std::unique_ptr<VolumeSource>(new ScriptedSource(script)); });
        manager.start();
        QVERIFY(manager.isRunning());
        QElapsedTimer clock;
        clock.start();
        manager.stop();
        // Waits up to 60 s although the bound is 30 s: a stop that takes 40 s then fails at the
        // measurement below, with its time in the message, and not at a bare time-out.
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), 60000);
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    }

    // No factory is set, so the manager works with its own source on the mounts of the machine.
    // The root is the one volume a test can expect there, and it must be internal.
    void realMountTable()
    {
        MountPointManager manager(nullptr);
        manager.start();
        QTRY_VERIFY_WITH_TIMEOUT(byPath(manager, QStringLiteral("/")), 60000);
        QVERIFY(byPath(manager, QStringLiteral("/"))->isInternal());
        manager.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isRunning(), 30000);
    }

    // Two calls give the same object. It is a child of the application object and is destroyed
    // along with it, so callers must not delete it, and the QPointer turns null once it is gone.
    void instanceBelongsToTheApplication()
    {
        QPointer<MountPointManager> watcher = MountPointManager::instance();
        QVERIFY(watcher);
        QCOMPARE(watcher->parent(), QCoreApplication::instance());
        QCOMPARE(MountPointManager::instance().data(), watcher.data());
    }

private:
    // Assigning a new folder in init() deletes the former one, with its content on disk.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::shared_ptr<Script> m_script;
};

SKOVEL_TEST_MAIN(TestMountPointManager)

#include "tst_mountpointmanager.moc"
