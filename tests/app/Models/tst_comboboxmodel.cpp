// The location list over volumes of the test's own and the account store: volumes first
// (root first), accounts grouped by type and sorted by name, shortened names, the kind in
// the user role, insertions and removals of both sources announced before and after they
// happen, account rows held by a view following a re-sort, and the unmount relay.

#include "Models/comboboxmodel.h"
#include "Models/accountmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Models::AccountModel;
using NRQ::Skovel::Models::ComboBoxModel;
using namespace AccountsTest;

namespace {

// The ids rise in the order A, B, C, D while the names given to them do not, so a list that came
// out in the order of ids or of adding would not match the expected names.
const QString IdA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
const QString IdB = QStringLiteral("{22222222-2222-4222-8222-222222222222}");
const QString IdC = QStringLiteral("{33333333-3333-4333-8333-333333333333}");
const QString IdD = QStringLiteral("{44444444-4444-4444-8444-444444444444}");

// Reads column 1 from row "from" to the end. Callers pass the number of volume rows they set up,
// so the result holds account names alone; a start at or past the row count gives an empty list.
QStringList names(const QAbstractItemModel& model, int from)
{
    QStringList out;
    for (int row = from; row < model.rowCount(); ++row)
        out << model.index(row, 1).data().toString();
    return out;
}

} // namespace

// ComboBoxModel is built without arguments, so a test shapes its content through shared state: it
// fills the volumes and the account store first, builds the model, then changes either source and
// looks at what the model announces.
class TestComboBoxModel : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Store and volumes are put back before the account list is made and loaded, so that it
        // starts without accounts of an earlier test. emptyList counts on both sources being bare
        // here.
        reset();
        VolumesTest::clear();
        m_accounts.reset(new AccountModel);
        m_accounts->load();
    }

    void cleanup()
    {
        // The list goes here and not in the next init(): there the new AccountModel is constructed
        // before reset() deletes the old one, so two of them would exist for a moment.
        m_accounts.reset();
        VolumesTest::clear();
    }

    void emptyList()
    {
        ComboBoxModel model;
        // The tester rechecks the model on each of its signals and reports a broken rule as a test
        // failure. It is declared after the model and so is destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 3);
        // The header answers with the bare section number, whichever orientation or role is asked
        // for.
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole), QVariant(1));
        QCOMPARE(model.headerData(2, Qt::Vertical, Qt::DecorationRole), QVariant(2));
        QCOMPARE(model.rowCount(model.index(0, 0)), 0);
    }

    // Rows expected here: 0 root, 1 Disk, 2 "a2", 3 "b", 4 "A".
    void volumesThenSortedAccounts()
    {
        VolumesTest::addRoot();
        const QString disk = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Disk"));
        QVERIFY(add(IdA, "b", "AmazonS3"));
        QVERIFY(add(IdB, "A", "Minio"));
        QVERIFY(add(IdC, "a2", "AmazonS3"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.index(1, 0).data().toUuid(), VolumesTest::idOf(disk));
        QCOMPARE(model.index(0, 0).data().toUuid(), VolumesTest::idOf(QStringLiteral("/")));
        // Type comes before name. Sorted by name alone, "A" would lead; it ends last because its
        // Minio group follows the AmazonS3 group, inside which "a2" precedes "b".
        QCOMPARE(names(model, 2), (QStringList{"a2", "b", "A"}));
        QCOMPARE(model.index(2, 0).data().toUuid(), QUuid(IdC));
        // Column 2 holds a number for an account and stays empty for a volume.
        QCOMPARE(model.index(4, 2).data(), QVariant(21));
        QCOMPARE(model.index(0, 2).data(), QVariant());
        QCOMPARE(model.index(1, 1).data(Qt::DecorationRole).userType(), qMetaTypeId<QIcon>());
        QCOMPARE(model.index(3, 1).data(Qt::DecorationRole).userType(), qMetaTypeId<QIcon>());
        QCOMPARE(model.index(3, 1).data(Qt::ToolTipRole), QVariant());
        // The kind is the same in all three columns, so a view can ask any cell of a row: 1 for
        // the volumes in rows 0 and 1, 2 for the accounts in rows 2 to 4.
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < model.rowCount(); ++row)
                QCOMPARE(model.index(row, column).data(Qt::UserRole), QVariant(row < 2 ? 1 : 2));
        }
    }

    void longNamesAreShortenedInTheMiddle()
    {
        // 6 + 80 + 4 = 90 characters. There are no volumes here, so accounts begin at row 0, and
        // "Short" sorts before "Start-", which puts the long name in row 1.
        const QString name = QStringLiteral("Start-") + QString(80, QLatin1Char('m')) + QStringLiteral("-End");
        QVERIFY(add(IdA, name, "AmazonS3"));
        QVERIFY(add(IdB, "Short", "AmazonS3"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString shown = model.index(1, 1).data().toString();
        QVERIFY(shown.startsWith(QStringLiteral("Start")));
        QVERIFY(shown.endsWith(QStringLiteral("End")));
        // U+2026 is the ellipsis. Together with the kept start and end it shows that the cut is in
        // the middle.
        QVERIFY(shown.contains(QChar(0x2026)));
        // The limit is a width in pixels under the default font, not a count of characters.
        QVERIFY(QFontMetrics(QFont()).horizontalAdvance(shown) <= ComboBoxModel::NameWidth);
        QCOMPARE(model.index(1, 0).data().toUuid(), QUuid(IdA));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("Short"));
    }

    void newAccountTakesItsSortedPlace()
    {
        VolumesTest::addRoot();
        // Names run backwards against the order of the type groups, so the final list can come out
        // right only if the type decides first.
        QVERIFY(add(IdA, "Zed", "AmazonS3"));
        QVERIFY(add(IdB, "Yak", "AzureBlob"));
        QVERIFY(add(IdC, "Xen", "Pellox"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Both signals write into one list, because two separate spies would not show which came
        // first.
        QStringList events;
        connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [&](const QModelIndex&, int first, int last) { events << QStringLiteral("insert %1-%2").arg(first).arg(last); });
        connect(&model, &ComboBoxModel::sorting, this, [&]() { events << QStringLiteral("sorting"); });
        QVERIFY(add(IdD, "Aaa", "Minio"));
        // The first event has to be an insertion and the last one the sorting; what lies between
        // is left open.
        QVERIFY(events.size() >= 2);
        QVERIFY(events.first().startsWith(QStringLiteral("insert ")));
        // Takes the first row out of the text: "insert 4-4" gives "4-4", then "4". It must be at
        // least 1, since row 0 belongs to the root volume.
        QVERIFY(events.first().section(QLatin1Char(' '), 1).section(QLatin1Char('-'), 0, 0).toInt() >= 1);
        QCOMPARE(events.last(), QStringLiteral("sorting"));
        QCOMPARE(names(model, 1), (QStringList{"Zed", "Yak", "Xen", "Aaa"}));
        // The handlers hold "events" by reference, and that list is destroyed before the model.
        // Cutting the connections keeps a late signal from writing to it.
        disconnect(&model, nullptr, this, nullptr);
    }

    void removingTheLastRowIsAnnouncedFirst()
    {
        VolumesTest::addRoot();
        QVERIFY(add(IdA, "a", "AmazonS3"));
        QVERIFY(add(IdB, "z", "S3Compatible"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList events;
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [&](const QModelIndex&, int first, int last) {
            // The row is still there while it is announced.
            events << QStringLiteral("remove %1-%2 %3").arg(first).arg(last).arg(model.index(first, 1).data().toString());
        });
        connect(&model, &ComboBoxModel::sorting, this, [&]() { events << QStringLiteral("sorting"); });
        // Stands ready before the removal, so that a message box opened during the call gets its
        // Ok and the test does not wait for a user.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(store().removeAccount(QUuid(IdB)));
        // Rows are root 0, "a" 1 and "z" 2, so the announced range is 2 to 2. The exact list also
        // rules out a second removal or sorting.
        QCOMPARE(events, (QStringList{"remove 2-2 z", "sorting"}));
        QCOMPARE(model.rowCount(), 2);
        disconnect(&model, nullptr, this, nullptr);
    }

    void volumeChangesAreAnnouncedBothWays()
    {
        VolumesTest::addRoot();
        QVERIFY(add(IdA, "a", "AmazonS3"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removing(&model, &QAbstractItemModel::rowsAboutToBeRemoved);
        QSignalSpy inserting(&model, &QAbstractItemModel::rowsAboutToBeInserted);
        const QString disk = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Second"));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(1, 0).data().toUuid(), VolumesTest::idOf(disk));
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("a"));
        // The rebuild of the volume list: its old rows are announced gone, its new ones come.
        QCOMPARE(removing.count(), 1);
        // Arguments 1 and 2 are the first and last row. The old volume list was the root alone,
        // hence 0 to 0; the account row is not part of the removal.
        QCOMPARE(removing.first().at(1).toInt(), 0);
        QCOMPARE(removing.first().at(2).toInt(), 0);
        QCOMPARE(inserting.count(), 1);
        // The new volume list ends at row 1, root and disk, which moves the account from row 1 to
        // row 2.
        QCOMPARE(inserting.first().at(2).toInt(), 1);

        QSignalSpy unmounted(&model, &ComboBoxModel::unmounted);
        // Both ids are looked up while the disk is still mounted, to be compared with what the
        // signal carries afterwards.
        const QUuid gone = VolumesTest::idOf(disk);
        const QUuid root = VolumesTest::idOf(QStringLiteral("/"));
        VolumesTest::watcher().removeMountPoint(disk);
        QCOMPARE(unmounted.count(), 1);
        QCOMPARE(unmounted.first().at(0).toUuid(), gone);
        QCOMPARE(unmounted.first().at(1).toUuid(), root);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("a"));
        // Row 1 was the disk a moment ago and is now the account, so the kind has to follow the
        // current number of volumes.
        QCOMPARE(model.index(1, 0).data(Qt::UserRole), QVariant(2));
    }

    void heldRowsFollowAResort()
    {
        VolumesTest::addRoot();
        QVERIFY(add(IdA, "Mid", "AmazonS3"));
        QVERIFY(add(IdB, "Zulu", "AmazonS3"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A persistent index stays right only if the model moves it along when rows change places.
        QPersistentModelIndex zulu(model.index(2, 1));
        QPersistentModelIndex root(model.index(0, 1));
        QCOMPARE(zulu.data().toString(), QStringLiteral("Zulu"));
        QVERIFY(add(IdC, "Alpha", "AmazonS3"));
        QCOMPARE(names(model, 1), (QStringList{"Alpha", "Mid", "Zulu"}));
        // "Alpha" takes row 1 and "Mid" row 2, so "Zulu" goes from 2 to 3 while the root volume
        // stays at 0.
        QCOMPARE(zulu.row(), 3);
        QCOMPARE(zulu.data().toString(), QStringLiteral("Zulu"));
        QCOMPARE(root.row(), 0);

        // A rename re-sorts through the store's edit.
        QSignalSpy sorted(&model, &ComboBoxModel::sorting);
        // The record is changed as a separate JSON object; the store learns of the new name
        // through editAccount().
        QJsonObject plain = store().accounts().value(QUuid(IdB))->record();
        plain.insert("Name", "Beta");
        store().editAccount(QUuid(IdB), plain);
        QCOMPARE(sorted.count(), 1);
        QCOMPARE(names(model, 1), (QStringList{"Alpha", "Beta", "Mid"}));
        // Renamed to "Beta", the account moves from row 3 to row 2, between "Alpha" and "Mid". Its
        // name no longer identifies it, so the next check goes by id.
        QCOMPARE(zulu.row(), 2);
        QCOMPARE(model.index(zulu.row(), 0).data().toUuid(), QUuid(IdB));
    }

    void accountListGoingIsAnnounced()
    {
        VolumesTest::addRoot();
        QVERIFY(add(IdA, "a", "AmazonS3"));
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 2);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // Destroys the account list under a living model, which must report one reset and drop to
        // the volume row without reading the list again.
        m_accounts.reset();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 3);
    }

    void withoutAnAccountListTheVolumesStillShow()
    {
        // The list is gone before the model is built, unlike in the test above, so the model has
        // to start without one.
        m_accounts.reset();
        VolumesTest::addRoot();
        ComboBoxModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 3);
        QVERIFY(!model.index(0, 1).data().toString().isEmpty());
    }

private:
    // One folder serves the whole run, and two tests mount it as a disk; clearing the volumes
    // between tests keeps them apart.
    QTemporaryDir m_folder;
    // Held by pointer so that a test can destroy the list at a chosen moment.
    std::unique_ptr<AccountModel> m_accounts;
};

SKOVEL_TEST_MAIN(TestComboBoxModel)

#include "tst_comboboxmodel.moc"
