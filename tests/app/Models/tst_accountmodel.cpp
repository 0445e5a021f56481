// The account list over the account store: loading from the accounts file or from a
// filled store, rows in the order they were added, following additions and removals,
// cells read live (a rename shows without a signal), the icons and the header.

#include "Models/accountmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::Models::AccountModel;
using namespace AccountsTest;

namespace {

// The first digits rise from A to C, so a map sorted by id holds the accounts in the order A, B,
// C; loadFromAFilledStore() relies on that.
const QString IdA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
const QString IdB = QStringLiteral("{22222222-2222-4222-8222-222222222222}");
const QString IdC = QStringLiteral("{33333333-3333-4333-8333-333333333333}");

// Column 1 is the name; the list follows the model's own row order.
QStringList names(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 1).data().toString();
    return out;
}

} // namespace

// Model and store are linked without a call from the test: after load(), changes made through
// store() are expected to arrive in the model by themselves.
class TestAccountModel : public QObject
{
    Q_OBJECT

private slots:
    // The store is shared by all cases of the process, so each one starts by resetting it.
    void init() { reset(); }

    void loadReadsTheFileInItsOrder()
    {
        // The records stand in the order C, A, B, which is neither the order of the ids nor that
        // of the names, so a sort by either would be seen.
        QVERIFY(writeFile({record(IdC, "Third", "AmazonS3"), record(IdA, "First", "AzureBlob"),
                           record(IdB, "Second", "S3Compatible")}));
        AccountModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy must exist before load(), which emits add while it runs, once per account.
        QSignalSpy added(&model, &AccountModel::add);
        model.load();
        QCOMPARE(added.count(), 3);
        QCOMPARE(names(model), (QStringList{"Third", "First", "Second"}));
        QCOMPARE(model.index(0, 0).data().toUuid(), QUuid(IdC));
    }

    void loadFromAFilledStore()
    {
        // Both accounts enter the store before the model exists, so their rows can come from
        // load() alone. C is added first but listed second.
        QVERIFY(add(IdC, "Third", "AmazonS3"));
        QVERIFY(add(IdA, "First", "AzureBlob"));
        AccountModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy added(&model, &AccountModel::add);
        model.load();
        // In the order of the store's map.
        QCOMPARE(names(model), (QStringList{"First", "Third"}));
        QCOMPARE(added.count(), 2);
    }

    void followsTheStore()
    {
        AccountModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load();
        // Loading with no accounts at all is valid and leaves an empty list.
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy added(&model, &AccountModel::add);
        QVERIFY(add(IdB, "Bee", "S3Compatible"));
        QVERIFY(add(IdA, "Ant", "AmazonS3"));
        QVERIFY(add(IdC, "Cat", "AzureBlob"));
        QCOMPARE(names(model), (QStringList{"Bee", "Ant", "Cat"}));
        // One signal per account added since the spy was set up.
        QCOMPARE(added.count(), 3);
        // Stored again under its id: still one row.
        QVERIFY(add(IdA, "Ant", "AmazonS3"));
        // A second row for the same id would make this 4.
        QCOMPARE(model.rowCount(), 3);

        // rowsRemoved carries the parent, the first and the last row. "Ant" was row 1 of "Bee",
        // "Ant", "Cat", so the argument at position 1 must be 1.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // Made before the removal, because a modal box would block removeAccount() until someone
        // pressed its button.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(store().removeAccount(QUuid(IdA)));
        QCOMPARE(names(model), (QStringList{"Bee", "Cat"}));
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);

        // An id without a row changes nothing.
        emit store().remove(QUuid::createUuid());
        QCOMPARE(model.rowCount(), 2);
        // Still the one removal from before: no begin or end of a removal may be signalled for an
        // unknown id.
        QCOMPARE(removed.count(), 1);
    }

    void renameShowsWithoutSignal()
    {
        QVERIFY(add(IdA, "Old", "AmazonS3"));
        AccountModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load();
        // Both spies start after load(), so the signal for the loaded row is not counted.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy added(&model, &AccountModel::add);
        // The record is changed as a local copy and handed back through editAccount(), so the
        // fields other than "Name" keep their values.
        QJsonObject plain = store().accounts().value(QUuid(IdA))->record();
        plain.insert("Name", "New");
        store().editAccount(QUuid(IdA), plain);
        // Even with the store's update signal sent by hand, the model announces nothing. A view
        // therefore shows the new name when it next asks for the cell.
        emit store().update(QUuid(IdA));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(added.count(), 0);
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("New"));
    }

    void cells()
    {
        QVERIFY(add(IdA, "Compatible", "S3Compatible"));
        QVERIFY(add(IdB, "Google", "GoogleStorage"));
        AccountModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.load();
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.index(0, 0).data().toUuid(), QUuid(IdA));
        // toUuid() would convert a string as well, so the stored type is checked separately; the
        // same holds for toInt() and the type column below.
        QCOMPARE(model.index(0, 0).data().userType(), qMetaTypeId<QUuid>());
        QCOMPARE(model.index(0, 2).data().toInt(), int(NRQ::Cloud::TypeS3Compatible));
        QCOMPARE(model.index(0, 2).data().userType(), int(QMetaType::Int));

        const QIcon logo = model.index(0, 1).data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!logo.isNull());
        const QImage normal = logo.pixmap(16, 16, QIcon::Normal).toImage();
        QCOMPARE(normal.size(), QSize(16, 16));
        // QIcon derives a tinted image for the Selected mode when none was supplied. Equal images
        // show that the logo is not recoloured in a selected row.
        QCOMPARE(logo.pixmap(16, 16, QIcon::Selected).toImage(), normal);
        // A provider without a logo gets an icon without image.
        QCOMPARE(model.index(1, 1).data(Qt::DecorationRole).userType(), qMetaTypeId<QIcon>());
        QVERIFY(model.index(1, 1).data(Qt::DecorationRole).value<QIcon>().isNull());
        // The decoration belongs to the name column, and roles the model does not serve give an
        // invalid QVariant.
        QCOMPARE(model.index(0, 0).data(Qt::DecorationRole), QVariant());
        QCOMPARE(model.index(0, 1).data(Qt::ToolTipRole), QVariant());

        // An id the store no longer holds shows empty cells.
        store().accounts().remove(QUuid(IdB));
        QCOMPARE(model.index(1, 1).data(), QVariant());
        QCOMPARE(model.index(1, 0).data(), QVariant());
    }

    void header()
    {
        AccountModel model;
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Type"));
        // Section 3 lies past the last column. Vertical headers count rows from 1, so section 1
        // shows 2.
        QCOMPARE(model.headerData(3, Qt::Horizontal), QVariant());
        QCOMPARE(model.headerData(1, Qt::Vertical).toInt(), 2);
    }

    void sharedInstanceIsTheLatest()
    {
        AccountModel first;
        // The constructor puts the new model into the static pointer, replacing the one before.
        QCOMPARE(AccountModel::sharedInstance, &first);
        {
            AccountModel second;
            QCOMPARE(AccountModel::sharedInstance, &second);
        }
        // When the latest model goes, the pointer becomes null and does not fall back to first,
        // which is still alive. Users of sharedInstance have to expect null even while another
        // model exists.
        QVERIFY(AccountModel::sharedInstance == nullptr);
        QCOMPARE(QString::fromLatin1(NRQ::Skovel::Models::Nrq_AccountModelInfo),
                 QStringLiteral("Nrq_AccountModelInfo"));
    }
};

SKOVEL_TEST_MAIN(TestAccountModel)

#include "tst_accountmodel.moc"
