// One tab's content: the path line above the table, the column delegates, no Tab-key
// moves between cells, the rename editor's close relayed, and a closed account tab
// stopping its listing.

#include "Core/account.h"
#include "GUI/Delegates/datetimedelegate.h"
#include "GUI/Delegates/namedelegate.h"
#include "GUI/Delegates/sizedelegate.h"
#include "GUI/Delegates/typefolderdelegate.h"
#include "GUI/Panes/panelcontentwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "Models/Sorting/sortfilterproxymodel.h"
#include "Models/cloudcontentmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using NRQ::Skovel::GUI::PanelContentWidget;
namespace Delegates = NRQ::Skovel::GUI::Delegates;

// The cases share no fixture: a page is made inside its case and dropped there, so a case can be
// added or moved without minding the others. The two cases that send keys show the page first, as
// focus and editors need a visible window.
class TestPanelContentWidget : public QObject
{
    Q_OBJECT

private slots:
    void pathLineSitsAboveTheTable()
    {
        PanelContentWidget page;
        auto* layout = qobject_cast<QVBoxLayout*>(page.layout());
        QVERIFY(layout);
        // Unset spacing and margins come from the style and are rarely zero, so these zeros show
        // that the page sets them itself.
        QCOMPARE(layout->spacing(), 0);
        QCOMPARE(layout->contentsMargins(), QMargins());
        QCOMPARE(layout->itemAt(0)->widget(), static_cast<QWidget*>(page.pathLine()));
        QCOMPARE(layout->itemAt(1)->widget(), static_cast<QWidget*>(page.view()));
        QCOMPARE(page.pathLine()->parentWidget(), &page);
    }

    void columnsHaveTheirDelegates()
    {
        PanelContentWidget page;
        QTableView* view = page.view();
        QCOMPARE(view->itemDelegateForColumn(0), page.nameDelegate());
        // A wrong delegate class makes the cast null. The name delegate is compared by pointer
        // instead, because the page hands out that very object.
        QVERIFY(qobject_cast<Delegates::SizeDelegate*>(view->itemDelegateForColumn(1)));
        QVERIFY(qobject_cast<Delegates::TypeFolderDelegate*>(view->itemDelegateForColumn(2)));
        QVERIFY(qobject_cast<Delegates::DateTimeDelegate*>(view->itemDelegateForColumn(3)));
        // A column without a delegate of its own answers null and is painted by the view's general
        // one.
        QVERIFY(!view->itemDelegateForColumn(4));
        QVERIFY(view->isSortingEnabled());
    }

    void tabKeyDoesNotMoveBetweenCells()
    {
        PanelContentWidget page;
        // With three columns there is a cell to move to: a Tab that still moved would go from (0,
        // 0) to (0, 1), so the unchanged index means something.
        QStandardItemModel model(2, 3);
        page.view()->setModel(&model);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 60000));
        page.view()->setCurrentIndex(model.index(0, 0));
        page.view()->setFocus();
        QTest::keyClick(page.view(), Qt::Key_Tab);
        QCOMPARE(page.view()->currentIndex(), model.index(0, 0));
    }

    void closedRenameEditorIsRelayed()
    {
        PanelContentWidget page;
        QStandardItemModel model(1, 1);
        model.setItem(0, 0, new QStandardItem(QStringLiteral("a.txt")));
        page.view()->setModel(&model);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 60000));
        QSignalSpy closed(&page, &PanelContentWidget::closeEditor);
        // The name delegate makes the line edit as a child inside the view, where findChild can
        // reach it.
        page.view()->edit(model.index(0, 0));
        auto* editor = page.view()->findChild<QLineEdit*>();
        QVERIFY(editor);
        // Escape closes the editor without committing, so the signal comes once and the item keeps
        // its text.
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(closed.count(), 1);
        QCOMPARE(model.item(0, 0)->text(), QStringLiteral("a.txt"));
    }

    void closingAnAccountTabStopsItsListing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("stopped");
        // Both rows use the same model class, and only the property differs, so the property alone
        // decides whether the listing is stopped.
        QTest::newRow("account tab") << 2 << true;
        QTest::newRow("other kind") << 1 << false;
    }

    void closingAnAccountTabStopsItsListing()
    {
        QFETCH(int, kind);
        QFETCH(bool, stopped);
        AccountsTest::reset();
        const auto account = NRQ::Skovel::Core::Account::fromStored(AccountsTest::record(
            QStringLiteral("{22222222-2222-4222-8222-222222222222}"), QStringLiteral("Photos"), QStringLiteral("AmazonS3")));
        QVERIFY(account);
        NRQ::Skovel::Models::CloudContentModel model(account, QUuid::createUuid(), nullptr);
        model.setProperty("ModelType", kind);
        NRQ::Skovel::Models::Sorting::SortFilterProxyModel proxy;
        // Model and proxy are declared outside the inner block, so they outlive the page and can
        // be asked after its destructor has run.
        proxy.setSourceModel(&model);
        {
            PanelContentWidget page;
            page.view()->setModel(&proxy);
        }
        // stop() answers the former state.
        QCOMPARE(model.stop(), stopped);
    }

    void contentWithoutModelClosesQuietly()
    {
        auto page = std::make_unique<PanelContentWidget>();
        // The view still has no model here, so the destructor must cope with null. The case passes
        // by getting past this line.
        page.reset();
        QVERIFY(!page);
    }
};

SKOVEL_TEST_MAIN(TestPanelContentWidget)
#include "tst_panelcontentwidget.moc"
