// The Connections group over the account store: accounts grouped by provider and sorted
// by name, following additions, renames and removals; a click reports the account id;
// "Edit..." opens the dialog that the edit seam makes for the current account's type and
// id; "Delete..." and the key D reach the store's removal question; the last removal
// empties the list and brings the add button back.

#include "GUI/Sidebar/accountsidebargroup.h"
#include "GUI/Sidebar/sidebargrouptitle.h"
#include "GUI/Sidebar/sidebarmenus.h"

#include "accountstestsupport.h"
#include "skoveltest.h"

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QtTest>

using NRQ::Skovel::GUI::AccountSidebarGroup;
using TKV::GUI::SidebarGroupModelWidget;
using namespace AccountsTest;

namespace {

// Fixed ids let a check name an account whatever row it lands on. A, B and C are added before each
// test by init(); D is kept back for the test that adds an account later.
const QString IdA = QStringLiteral("{11111111-1111-4111-8111-111111111111}");
const QString IdB = QStringLiteral("{22222222-2222-4222-8222-222222222222}");
const QString IdC = QStringLiteral("{33333333-3333-4333-8333-333333333333}");
const QString IdD = QStringLiteral("{44444444-4444-4444-8444-444444444444}");

// Reads the name column in model order, top to bottom, so comparing the result checks the grouping
// and the sorting as well as the names.
QStringList shown(const AccountSidebarGroup& group)
{
    QStringList out;
    const QAbstractItemModel* model = group.view()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 1).data().toString();
    return out;
}

} // namespace

// Every test works on a new group over a store that init() has emptied and filled with three
// accounts. The two menu actions are shared by all tests, and triggering one stands for choosing
// it in the menu. Questions and dialogs run modally inside the call that opens them, so a
// ModalAnswer has to exist before that call.
class TestAccountSidebarGroup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_edit = new QAction(QStringLiteral("Edit..."), this);
        m_delete = new QAction(QStringLiteral("Delete..."), this);
        TKV::GUI::SidebarMenus::instance()->setAccountActions(m_edit, m_delete);
    }

    // The store is filled before the group is built, so the group has to pick up accounts that
    // already exist. Names and providers are chosen so that neither the order of adding nor a
    // plain sort by name gives the expected rows.
    void init()
    {
        reset();
        QVERIFY(add(IdA, "Zed", "AmazonS3"));
        QVERIFY(add(IdB, "Aaa", "Minio"));
        QVERIFY(add(IdC, "bob", "AmazonS3"));
        m_group.reset(new AccountSidebarGroup);
        m_group->resize(220, 300);
        m_group->show();
        // The clicks need a window that is laid out and on screen. The 60000 ms is an upper limit,
        // not a fixed delay.
        QVERIFY(QTest::qWaitForWindowExposed(m_group.get(), 60000));
    }

    // Destroying the group here means a shared action triggered by the next test cannot reach it
    // as well.
    void cleanup() { m_group.reset(); }

    void sortedAndFollowingTheStore()
    {
        // Provider goes before name: "Aaa" is last because Minio follows AmazonS3. Case is
        // ignored, since by character code "Zed" would come before "bob".
        QCOMPARE(shown(*m_group), (QStringList{"bob", "Zed", "Aaa"}));
        QCOMPARE(m_group->view()->modelColumn(), 1);
        QVERIFY(add(IdD, "Carl", "AmazonS3"));
        QCOMPARE(shown(*m_group), (QStringList{"bob", "Carl", "Zed", "Aaa"}));

        // The record is a copy, so the new name reaches the store only through editAccount(). The
        // id stays IdA while the row moves from third place to first.
        QJsonObject plain = store().accounts().value(QUuid(IdA))->record();
        plain.insert("Name", "Abe");
        store().editAccount(QUuid(IdA), plain);
        QCOMPARE(shown(*m_group), (QStringList{"Abe", "bob", "Carl", "Aaa"}));

        // A row is the font height plus 10 px, and the view is exactly as tall as its rows. With a
        // font height of 15, four rows take 100 px and three take 75.
        const int row = QFontMetrics(m_group->font()).height() + 10;
        QCOMPARE(m_group->view()->height(), 4 * row);
        // Must be in place before removeAccount(), which asks its question modally and returns
        // only once that is answered.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(store().removeAccount(QUuid(IdC)));
        QCOMPARE(shown(*m_group), (QStringList{"Abe", "Carl", "Aaa"}));
        QCOMPARE(m_group->view()->height(), 3 * row);
    }

    void clickReportsTheAccount()
    {
        QSignalSpy picks(m_group.get(), &SidebarGroupModelWidget::activated);
        // Rows count in sorted order, not in order of adding: row 2 is "Aaa" with IdB and row 0 is
        // "bob" with IdC.
        clickRow(2);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().first().toUuid(), QUuid(IdB));
        clickRow(0);
        QCOMPARE(picks.last().first().toUuid(), QUuid(IdC));
    }

    void editOpensTheDialogOfTheCurrentAccount()
    {
        QList<QPair<int, QUuid>> asked;
        // Notes what the group asks for and hands back a bare dialog, so the test does not depend
        // on a real account dialog.
        m_group->setEditDialogMaker([&](NRQ::Cloud::Type type, const QUuid& id, QWidget* parent) {
            asked << qMakePair(int(type), id);
            return new QDialog(parent);
        });
        // No current row: nothing is asked.
        m_edit->trigger();
        QVERIFY(asked.isEmpty());

        clickRow(2);
        // Declared before the trigger because the dialog blocks inside it. Widgets that are not
        // dialogs are turned down with false; a dialog is rejected, which lets trigger() return.
        SkovelTest::ModalAnswer closeDialog([](QWidget* widget) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (!dialog)
                return false;
            dialog->reject();
            return true;
        });
        m_edit->trigger();
        QCOMPARE(closeDialog.answered(), 1);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().first, int(NRQ::Cloud::TypeMinio));
        QCOMPARE(asked.first().second, QUuid(IdB));

        // The key E asks the same way; a type without a dialog opens nothing.
        m_group->setEditDialogMaker([&](NRQ::Cloud::Type type, const QUuid& id, QWidget*) {
            asked << qMakePair(int(type), id);
            return static_cast<QDialog*>(nullptr);
        });
        // No click is needed first: closing the dialog left "Aaa" current. The key goes to the
        // group itself, not to its list.
        QTest::keyClick(m_group.get(), Qt::Key_E);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().second, QUuid(IdB));
    }

    void deleteAsksTheStore()
    {
        // No current row: the store is asked with a null id and shows no question.
        QString text;
        {
            SkovelTest::ModalAnswer none(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok, &text), 200);
            m_delete->trigger();
            QCOMPARE(none.answered(), 0);
        }
        QCOMPARE(store().accounts().size(), 3);

        clickRow(1);
        {
            // The inner scope ends this helper before the next one starts, so Cancel and Ok never
            // wait for the same question.
            SkovelTest::ModalAnswer cancel(SkovelTest::ModalAnswer::pressButton(QMessageBox::Cancel, &text));
            QTest::keyClick(m_group.get(), Qt::Key_D);
            QCOMPARE(cancel.answered(), 1);
        }
        // The question names the account, which shows that the id of the current row reached the
        // store.
        QVERIFY(text.contains(QStringLiteral("Zed")));
        QCOMPARE(shown(*m_group).size(), 3);
        {
            SkovelTest::ModalAnswer ok(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
            // "Zed" is still current after the cancelled question, so the same row is removed
            // without another click.
            m_delete->trigger();
            QCOMPARE(ok.answered(), 1);
        }
        QCOMPARE(shown(*m_group), (QStringList{"bob", "Aaa"}));
    }

    void lastRemovalEmptiesTheList()
    {
        QSignalSpy last(m_group.get(), &AccountSidebarGroup::lastAccountRemoved);
        QLabel* button = m_group->title()->buttonLabel();
        // Polled, since the button may change its visibility a little after the group is shown.
        QTRY_VERIFY_WITH_TIMEOUT(!button->isVisible(), 60000);
        for (const QString& id : {IdA, IdB, IdC}) {
            // Each removal asks its own question and so needs its own answer.
            SkovelTest::ModalAnswer ok(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
            QVERIFY(store().removeAccount(QUuid(id)));
        }
        // Three removals give one signal: it belongs to the list becoming empty, not to each
        // account that goes.
        QCOMPARE(last.count(), 1);
        QCOMPARE(m_group->view()->height(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), 60000);
    }

    void addButtonAsksForAnAccount()
    {
        // Undoes the accounts added by init(), so that the group built next starts over an empty
        // store and shows its button from the beginning.
        reset();
        m_group.reset(new AccountSidebarGroup);
        m_group->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_group.get(), 60000));
        QLabel* button = m_group->title()->buttonLabel();
        QVERIFY(button->isVisible());
        QVERIFY(!button->pixmap(Qt::ReturnByValue).isNull());
        QList<int> requests;
        connect(m_group.get(), &AccountSidebarGroup::buttonClicked, this,
                [&](NRQ::Cloud::Type type) { requests << type; });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(requests, QList<int>{int(NRQ::Cloud::TypePellox)});
    }

private:
    // visualRect() gives viewport coordinates, hence the click on the viewport and not on the
    // view. The offset from the top left corner lands on the row's left part, away from its right
    // end.
    void clickRow(int row)
    {
        QListView* view = m_group->view();
        const QRect rect = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.topLeft() + QPoint(30, 5));
    }

    std::unique_ptr<AccountSidebarGroup> m_group;
    // Both actions are children of the test object and so outlive the group of each single test.
    QAction* m_edit = nullptr;
    QAction* m_delete = nullptr;
};

SKOVEL_TEST_MAIN(TestAccountSidebarGroup)

#include "tst_accountsidebargroup.moc"
