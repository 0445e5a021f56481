// The volume watcher and the network-volume picture: volumes that are no share leave
// the icon manager's cache empty; the first share the watcher registers, from the
// worker's thread as the worker does, fills it (the rendering is handed to the GUI
// thread). A process of its own: the cache is filled once per run.

#include "Core/mountpointmanager.h"
#include "GUI/iconmanager.h"

#include "skoveltest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

using NRQ::Skovel::Core::MountPointManager;
using TKV::GUI::IconManager;

class TestMountPointManagerIcon : public QObject
{
    Q_OBJECT

private slots:
    void onlyANetworkVolumeFillsTheCache()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir().mkpath(folder.filePath("USB")));
        QVERIFY(QDir().mkpath(folder.filePath("share")));
        MountPointManager manager(nullptr);

        QtConcurrent::run([&] {
            manager.addMountPoint("/", false, true, false, false, true);
            manager.addMountPoint(folder.filePath("USB"), true, true, true, false, false);
        }).waitForFinished();
        QCOMPARE(manager.mountPoints().size(), 2);
        // A hand-off to this thread would have been delivered by now.
        QCoreApplication::processEvents();
        QVERIFY(IconManager::cachedIcon(IconManager::NetworkVolume).isNull());

        QtConcurrent::run([&] {
            manager.addMountPoint(folder.filePath("share"), false, true, false, true, false, "//nas/share");
        }).waitForFinished();
        QCOMPARE(manager.mountPoints().size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!IconManager::cachedIcon(IconManager::NetworkVolume).isNull(), 60000);
        QVERIFY(!IconManager::cachedIcon(IconManager::NetworkVolume).pixmap(16).isNull());
    }
};

SKOVEL_TEST_MAIN(TestMountPointManagerIcon)

#include "tst_mountpointmanagericon.moc"
