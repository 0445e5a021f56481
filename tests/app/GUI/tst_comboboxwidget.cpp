// The location combo box over volumes of the test's own and the account store: a pick
// reports kind and id, setCurrentId selects without reporting, the shown location is kept
// while accounts come, go and re-sort, a deleted account makes the pane open what is
// current, and an unmounted volume on show falls back to the root.

#include "GUI/comboboxwidget.h"
#include "Models/accountmodel.h"
#include "Models/comboboxmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::GUI::ComboBoxWidget;
using NRQ::Skovel::Models::AccountModel;
using namespace AccountsTest;

namespace {

// The ids run against the names: IdA becomes "Beta" and IdB "Alpha". A list sorted by name
// therefore differs from one in order of id or of insertion.
const QString IdA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
const QString IdB = QStringLiteral("{22222222-2222-4222-8222-222222222222}");
const QString IdC = QStringLiteral("{33333333-3333-4333-8333-333333333333}");

} // namespace

class TestComboBoxWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every case and every data row. The volumes and accounts exist before the widget
    // is built, so each case starts with the same rows: 0 the root, 1 the disk, 2 Alpha, 3 Beta.
    void init()
    {
        reset();
        VolumesTest::clear();
        VolumesTest::addRoot();
        m_disk = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Disk"));
        QVERIFY(add(IdA, "Beta", "AmazonS3"));
        QVERIFY(add(IdB, "Alpha", "AmazonS3"));
        m_accounts.reset(new AccountModel);
        m_accounts->load();
        m_widget.reset(new ComboBoxWidget);
        m_widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_widget.get(), 60000));
    }

    void cleanup()
    {
        // The widget goes first, so that clearing the volumes does not reach a live combo box and
        // count as an unmount.
        m_widget.reset();
        m_accounts.reset();
        VolumesTest::clear();
    }

    void offersVolumesThenAccounts()
    {
        QComboBox* box = m_widget->comboBox();
        QCOMPARE(box->count(), 4);
        QCOMPARE(box->itemText(2), QStringLiteral("Alpha"));
        QCOMPARE(box->itemText(3), QStringLiteral("Beta"));
        QCOMPARE(m_widget->model()->index(0, 0).data().toUuid(), VolumesTest::idOf(QStringLiteral("/")));
    }

    void pickReportsKindAndId_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("id");
        QTest::newRow("first account") << 2 << 2 << IdB;
        QTest::newRow("second account") << 3 << 2 << IdA;
        // The volume's id cannot stand here: QtTest calls this function before init() adds the
        // disk for the row. The empty id makes the case look it up from m_disk instead.
        QTest::newRow("a volume") << 1 << 1 << QString();
    }

    void pickReportsKindAndId()
    {
        QFETCH(int, row);
        QFETCH(int, kind);
        QFETCH(QString, id);
        const QUuid expected = id.isEmpty() ? VolumesTest::idOf(m_disk) : QUuid(id);
        QSignalSpy picks(m_widget.get(), &ComboBoxWidget::activatedRow);
        // The spy is connected before the pick. pickRow() moves the selection from code first, so
        // the count of one also shows that this step reports nothing.
        pickRow(row);
        QTRY_COMPARE_WITH_TIMEOUT(picks.count(), 1, 60000);
        QCOMPARE(picks.first().at(0).toInt(), kind);
        QCOMPARE(picks.first().at(1).toUuid(), expected);
    }

    void setCurrentIdSelectsSilently()
    {
        QSignalSpy picks(m_widget.get(), &ComboBoxWidget::activatedRow);
        m_widget->setCurrentId(QUuid(IdA));
        QCOMPARE(m_widget->comboBox()->currentIndex(), 3);
        // A null id and an unknown id leave the row alone.
        m_widget->setCurrentId(QUuid());
        QCOMPARE(m_widget->comboBox()->currentIndex(), 3);
        m_widget->setCurrentId(QUuid::createUuid());
        QCOMPARE(m_widget->comboBox()->currentIndex(), 3);
        // One count at the end covers all three calls: the known id, the null one and the unknown
        // one.
        QCOMPARE(picks.count(), 0);
    }

    void keepsTheLocationWhileAccountsChange()
    {
        m_widget->setCurrentId(QUuid(IdA));
        QSignalSpy picks(m_widget.get(), &ComboBoxWidget::activatedRow);
        // "Aardvark" sorts ahead of both accounts and takes row 2, which moves Beta from row 3 to
        // row 4. The checks here therefore compare the text and not the index.
        QVERIFY(add(IdC, "Aardvark", "AmazonS3"));
        QCOMPARE(m_widget->comboBox()->count(), 5);
        QCOMPARE(m_widget->comboBox()->currentText(), QStringLiteral("Beta"));
        // A volume coming and going keeps it too and opens nothing.
        const QString other = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Other"));
        QCOMPARE(m_widget->comboBox()->currentText(), QStringLiteral("Beta"));
        VolumesTest::watcher().removeMountPoint(other);
        QCOMPARE(m_widget->comboBox()->currentText(), QStringLiteral("Beta"));
        QCOMPARE(picks.count(), 0);
    }

    void idSetWhileMissingIsSelectedWhenItComes()
    {
        const QUuid later(IdC);
        m_widget->setCurrentId(QUuid(IdB));
        // An id with no row leaves Alpha on show but is remembered: once an account with that id
        // arrives, it is selected without another call.
        m_widget->setCurrentId(later);
        QCOMPARE(m_widget->comboBox()->currentText(), QStringLiteral("Alpha"));
        QVERIFY(add(IdC, "Gamma", "AmazonS3"));
        QCOMPARE(m_widget->comboBox()->currentText(), QStringLiteral("Gamma"));
    }

    void deletedAccountOpensWhatIsCurrent()
    {
        m_widget->setCurrentId(QUuid(IdA));
        QSignalSpy picks(m_widget.get(), &ComboBoxWidget::activatedRow);
        // Armed before the removal, so that a modal message box raised during it gets Ok instead
        // of blocking the case.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(store().removeAccount(QUuid(IdB)));
        // The count is compared without waiting, so the report must have come by the time
        // removeAccount() returns. It carries kind 2 and the id of Beta, which is still shown, not
        // that of the removed Alpha.
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().at(0).toInt(), 2);
        QCOMPARE(picks.first().at(1).toUuid(), QUuid(IdA));
    }

    void unmountOfTheShownVolumeFallsBackToTheRoot()
    {
        // Both ids are looked up while their volumes are mounted; the root's is kept to compare
        // with the report after the unmount.
        const QUuid root = VolumesTest::idOf(QStringLiteral("/"));
        const QString other = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Other"));
        m_widget->setCurrentId(VolumesTest::idOf(m_disk));
        QSignalSpy picks(m_widget.get(), &ComboBoxWidget::activatedRow);
        // The control step: removing a volume that is not on show must report nothing, so the
        // single report counted further down can only come from removing m_disk.
        VolumesTest::watcher().removeMountPoint(other);
        QCOMPARE(picks.count(), 0);
        VolumesTest::watcher().removeMountPoint(m_disk);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().at(0).toInt(), 1);
        QCOMPARE(picks.first().at(1).toUuid(), root);
        QCOMPARE(m_widget->comboBox()->currentIndex(), 0);
    }

    void nothingBeforeTheFirstLocation()
    {
        QSignalSpy picks(m_widget.get(), &ComboBoxWidget::activatedRow);
        // No setCurrentId() has been called, so the widget has no location to restore or report.
        // Moving the index from code is not a user's pick, and the new account lands at row 2,
        // below the volumes, so row 1 stays current.
        m_widget->comboBox()->setCurrentIndex(1);
        QVERIFY(add(IdC, "Aardvark", "AmazonS3"));
        QCOMPARE(picks.count(), 0);
        QCOMPARE(m_widget->comboBox()->currentIndex(), 1);
    }

private:
    // Opens the list, walks to the row with the arrow keys and takes it with Return.
    void pickRow(int row)
    {
        QComboBox* box = m_widget->comboBox();
        // Starting at row 0 makes the number of Down presses equal to the row: row 3 takes three.
        // QComboBox does not emit activated for an index set from code, so only Return below
        // counts as the pick.
        box->setCurrentIndex(0);
        box->showPopup();
        QAbstractItemView* list = box->view();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 60000);
        for (int step = 0; step < row; ++step)
            QTest::keyClick(list, Qt::Key_Down);
        // Checked before Return, so that a lost key press fails here and not as a wrong id in the
        // caller.
        QCOMPARE(list->currentIndex().row(), row);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!list->isVisible(), 60000);
    }

    // Lives as long as the test object, so the folders of all cases share it, while init()
    // registers the disk anew each time.
    QTemporaryDir m_folder;
    QString m_disk;
    // Declared before the widget and so destroyed after it, the same order cleanup() keeps.
    std::unique_ptr<AccountModel> m_accounts;
    std::unique_ptr<ComboBoxWidget> m_widget;
};

SKOVEL_TEST_MAIN(TestComboBoxWidget)

#include "tst_comboboxwidget.moc"
