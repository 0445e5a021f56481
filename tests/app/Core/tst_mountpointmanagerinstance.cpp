// The volume manager made first by an operation's thread (a delete records its volume)
// still belongs to the application's thread and is owned by the application.

#include "Core/mountpointmanager.h"

#include "skoveltest.h"

#include <QCoreApplication>
#include <QThread>
#include <QtTest>

using NRQ::Skovel::Core::MountPointManager;

class TestMountPointManagerInstance : public QObject
{
    Q_OBJECT

private slots:
    void firstMadeOnAnotherThread()
    {
        QPointer<MountPointManager> made;
        QThread* worker = QThread::create([&made]() { made = MountPointManager::instance(); });
        worker->start();
        QVERIFY(worker->wait(10000));
        delete worker;

        QVERIFY(made);
        QCOMPARE(made->thread(), QCoreApplication::instance()->thread());
        QTRY_COMPARE_WITH_TIMEOUT(made->parent(), static_cast<QObject*>(QCoreApplication::instance()), 60000);
        QCOMPARE(MountPointManager::instance().data(), made.data());
    }
};

SKOVEL_TEST_MAIN(TestMountPointManagerInstance)
#include "tst_mountpointmanagerinstance.moc"
