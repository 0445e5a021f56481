// The volume list over the process-wide watcher, which reads a mount table of the test's
// own: no rows before the watcher reports, the root volume first after every refresh,
// volumes appearing and going away with the table, a lost volume relayed with the root
// id while its row is still there, the cells and the header.

#include "Core/mountinfosource.h"
#include "Core/mountpointmanager.h"
#include "Models/mountpointmodel.h"

#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::MountInfoSource;
using NRQ::Skovel::Core::MountPointManager;
using NRQ::Skovel::Core::VolumeSource;
using NRQ::Skovel::Models::MountPointModel;

// The watcher is one object for the whole process, so the tests depend on their order, which
// QtTest takes from the declarations: first the state before it starts, then the start and the
// changes to the table, then the cells of the volumes which that test left mounted.
class TestMountPointModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        // Three folders stand in for mount points; the other two are the base of a small sys tree
        // for the disk behind the USB volumes.
        for (const char* sub : {"USB", "Other", "share", "sys/block/sdb/sdb1", "sys/dev/block"})
            QVERIFY(QDir().mkpath(m_folder.filePath(QLatin1String(sub))));
        writeFile(m_folder.filePath(QStringLiteral("sys/block/sdb/removable")), "1\n");
        writeFile(m_folder.filePath(QStringLiteral("sys/block/sdb/sdb1/partition")), "1\n");
        // The link is named after the device number 8:17 used in usb(). It leads to sdb1, whose
        // parent folder sdb holds the removable file with its 1; cells() expects such a volume to
        // be ejectable.
        QVERIFY(QFile::link(m_folder.filePath(QStringLiteral("sys/block/sdb/sdb1")),
                            m_folder.filePath(QStringLiteral("sys/dev/block/8:17"))));
        const QString table = tablePath();
        const QString sys = m_folder.filePath(QStringLiteral("sys"));
        // Set before anything starts the watcher. The two paths are captured by value, as the
        // factory may run long after this function has returned.
        MountPointManager::instance()->setSourceFactory(
            [table, sys]() { return std::unique_ptr<VolumeSource>(new MountInfoSource(table, sys)); });
    }

    // The watcher outlives this object, and the folder with its table is deleted along with the
    // object, so it is stopped first.
    void cleanupTestCase() { MountPointManager::instance()->stop(); }

    void emptyBeforeTheWatcherReports()
    {
        MountPointModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy roots(&model, &MountPointModel::sendRootId);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        model.load();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.rootId().isNull());
        // A refresh with no volumes on an empty model announces nothing.
        model.onUpdate();
        // Announcing an empty volume list would mean a range from row 0 to row -1, which Qt does
        // not accept.
        QCOMPARE(removed.count(), 0);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(roots.count(), 0);
        QVERIFY(!model.index(0, 1).isValid());
        QCOMPARE(model.data(QModelIndex()), QVariant());
    }

    void volumesFollowTheTable()
    {
        // Written before the watcher starts, so its first reading already finds two volumes.
        writeTable({root(), usb(QStringLiteral("USB"))});
        MountPointModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy roots(&model, &MountPointModel::sendRootId);
        // The watcher is still idle at this point, so load() adds no rows and they come with its
        // first report.
        model.load();
        MountPointManager::instance()->start();
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!model.rootId().isNull(), 60000);
        QVERIFY(!roots.isEmpty());
        // The id may be sent more than once, so the last one counts.
        QCOMPARE(roots.last().first().toUuid(), model.rootId());
        QCOMPARE(model.index(0, 0).data().toUuid(), model.rootId());
        QCOMPARE(model.index(1, 1).data().toString().isEmpty(), false);

        // Another volume: the root stays first whatever the ids of the others.
        writeTable({usb(QStringLiteral("USB")), share(), root(), usb(QStringLiteral("Other"))});
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 4, 60000);
        QCOMPARE(model.index(0, 0).data().toUuid(), model.rootId());

        // A lost volume is relayed with the root id while its row is still present.
        const QUuid lost = idOf(model, m_folder.filePath(QStringLiteral("USB")));
        QVERIFY(!lost.isNull());
        QList<QUuid> relayed;
        bool rowPresent = false;
        // The row count is taken inside the handler, because the row is gone soon after. Each
        // signal adds two ids, so a size of 2 means that it came once.
        connect(&model, &MountPointModel::unmounted, this, [&](QUuid id, QUuid rootId) {
            relayed << id << rootId;
            // The row is still there (its cells are empty: the watcher dropped the record).
            rowPresent = model.rowCount() == 4;
        });
        writeTable({root(), share(), usb(QStringLiteral("Other"))});
        QTRY_COMPARE_WITH_TIMEOUT(relayed.size(), 2, 60000);
        QCOMPARE(relayed, (QList<QUuid>{lost, model.rootId()}));
        QVERIFY(rowPresent);
        // The row goes after the relay, so its removal is waited for separately.
        QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, 60000);
        QCOMPARE(rowOf(model, lost), -1);
        QCOMPARE(model.index(0, 0).data().toUuid(), model.rootId());

        // A second model filled from the watcher's current list.
        MountPointModel later;
        QAbstractItemModelTester laterTester(&later, QAbstractItemModelTester::FailureReportingMode::QtTest);
        later.load();
        // No waiting here: load() takes over the list of a watcher that is already running.
        QCOMPARE(later.rowCount(), 3);
        QCOMPARE(later.rootId(), model.rootId());
        // The handler refers to locals of this test, which are destroyed before the model.
        disconnect(&model, nullptr, this, nullptr);
    }

    void cells_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ejectable");
        QTest::newRow("root volume") << "/" << false;
        QTest::newRow("network share") << "share" << true;
        // "Other" and not "USB", since the previous test ended with a table that no longer lists
        // USB.
        QTest::newRow("removable disk") << "Other" << true;
    }

    void cells()
    {
        QFETCH(QString, path);
        QFETCH(bool, ejectable);
        MountPointModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load();
        // The root path is used as it is; the other two are relative, because the temporary
        // folder's path is known only at run time.
        const QString full = path.startsWith(QLatin1Char('/')) ? path : m_folder.filePath(path);
        const QUuid id = idOf(model, full);
        QVERIFY(!id.isNull());
        const int row = rowOf(model, id);
        // The name is compared with the watcher's own record. The record exists, as idOf() has
        // just found the id through it.
        const auto volume = MountPointManager::instance()->mountPoint(id);
        QCOMPARE(model.index(row, 1).data().toString(), volume->name());
        QCOMPARE(model.index(row, 1).data(Qt::UserRole).toBool(), ejectable);
        QCOMPARE(model.index(row, 1).data(Qt::DecorationRole).userType(), qMetaTypeId<QIcon>());
        // Column 0 gives no icon and no eject flag; column 1 gives no id.
        QCOMPARE(model.index(row, 0).data(Qt::DecorationRole), QVariant());
        QCOMPARE(model.index(row, 0).data(Qt::UserRole), QVariant());
        QVERIFY(model.index(row, 1).data().userType() != qMetaTypeId<QUuid>());
        QCOMPARE(model.index(row, 1).data(Qt::ToolTipRole), QVariant());
    }

    // The titles are there without load(). Columns end at 1, so section 2 gives nothing, and the
    // vertical header counts from one.
    void header()
    {
        MountPointModel model;
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model.headerData(2, Qt::Horizontal), QVariant());
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DecorationRole), QVariant());
        QCOMPARE(model.columnCount(), 2);
    }

private:
    QString tablePath() const { return m_folder.filePath(QStringLiteral("mountinfo")); }
    // Lines follow the kernel's mountinfo format, where the fifth field is the mount point; usb()
    // and share() put a folder of the test there.
    QString root() const { return QStringLiteral("28 1 254:0 / / rw - ext4 /dev/vda rw"); }
    QString usb(const QString& name) const
    {
        // Two USB volumes share mount id 50 and device 8:17 and differ in their mount point alone,
        // yet the model has to give them different ids. The path goes in as it is, so it must hold
        // no spaces, which would split the field.
        return QStringLiteral("50 28 8:17 / %1 rw - vfat /dev/sdb1 rw").arg(m_folder.filePath(name));
    }
    QString share() const
    {
        // The sys tree of the test has no entry for 0:60, so this volume cannot get its eject flag
        // from a removable file.
        return QStringLiteral("51 28 0:60 / %1 rw - nfs4 nas.example:/export rw").arg(m_folder.filePath("share"));
    }

    // Searches by the id in column 0 and gives -1 if no row has it, which is how a test sees that
    // a volume is gone.
    static int rowOf(const MountPointModel& model, const QUuid& id)
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.index(row, 0).data().toUuid() == id)
                return row;
        }
        return -1;
    }

    static QUuid idOf(const MountPointModel& model, const QString& path)
    {
        for (int row = 0; row < model.rowCount(); ++row) {
            const QUuid id = model.index(row, 0).data().toUuid();
            const auto volume = MountPointManager::instance()->mountPoint(id);
            // The watcher may already have dropped the record of a row that is still listed, so it
            // is checked before its path is read. A path that matches no row gives a null id.
            if (volume && volume->path() == path)
                return id;
        }
        return QUuid();
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Replaced in one rename: a watcher that reads it meanwhile sees the old table or the new
    // one, never none (every volume lost for a moment).
    void writeTable(const QStringList& lines)
    {
        // QSaveFile collects the lines in a temporary file, and the table keeps its old content
        // until commit() puts the new file in its place.
        QSaveFile file(tablePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        QVERIFY(file.commit());
    }

    // Kept for the whole run and not renewed for each test, because the watcher goes on reading
    // the table in it.
    QTemporaryDir m_folder;
};

SKOVEL_TEST_MAIN(TestMountPointModel)

#include "tst_mountpointmodel.moc"
