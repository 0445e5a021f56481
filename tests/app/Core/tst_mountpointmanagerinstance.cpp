// The volume manager made first by an operation's thread (a delete records its volume)
// still belongs to the application's thread and is owned by the application.

#include "Core/mountpointmanager.h"

#include "skoveltest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::MountPointManager;

class TestMountPointManagerInstance : public QObject
{
    Q_OBJECT

private slots:
    void firstMadeOnAnotherThread()
    {
        // The worker's own: a worker that outlives a failed wait below writes nothing freed.
        const auto made = std::make_shared<QPointer<MountPointManager>>();
        QThread* worker = QThread::create([made]() { *made = MountPointManager::instance(); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;

        const QPointer<MountPointManager> manager = *made;
        QVERIFY(manager);
        QCOMPARE(manager->thread(), QCoreApplication::instance()->thread());
        QTRY_COMPARE_WITH_TIMEOUT(manager->parent(), static_cast<QObject*>(QCoreApplication::instance()), 60000);
        QCOMPARE(MountPointManager::instance().data(), manager.data());
    }
};

SKOVEL_TEST_MAIN(TestMountPointManagerInstance)
#include "tst_mountpointmanagerinstance.moc"
