// The model group over a small list model, driven with the mouse and keys: the view's
// height follows the rows and the collapse toggle, the eject square's place, an eject
// only on rows that offer one, a pick reported once and a repeated pick of the
// highlighted row not at all, highlights from outside, keys E and D, the tooltip of a
// shortened name, focus that makes no row current, and the context menu.

#include "GUI/Sidebar/selectioncontrol.h"
#include "GUI/Sidebar/sidebargroupmodeldelegate.h"
#include "GUI/Sidebar/sidebargroupmodelwidget.h"
#include "GUI/Sidebar/sidebargrouptitle.h"
#include "GUI/Sidebar/sidebarmenus.h"

#include "skoveltest.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>

using TKV::GUI::SelectionControl;
using TKV::GUI::SidebarGroupModelWidget;
using TKV::GUI::SidebarMenus;

namespace {

// Rows of (identity, name, ejectable).
void addRow(QStandardItemModel& model, const QUuid& id, const QString& name, bool ejectable)
{
    // Column 0 holds the id and column 1 the name, matching the 1 and 0 that init() passes to the
    // group. The model takes ownership of both items once the row is appended.
    auto* identity = new QStandardItem;
    identity->setData(id, Qt::DisplayRole);
    auto* shown = new QStandardItem(name);
    // The flag that decides whether a click on the eject square ejects or merely picks the row.
    shown->setData(ejectable, Qt::UserRole);
    model.appendRow({identity, shown});
}

// The texts of the tool tips shown while it lives, noted from their show events: a tip
// hides by itself, on a timer or when another window takes the focus.
class ShownTips : public QObject
{
public:
    // A filter on the application sees the events of every widget, which is needed because the
    // tip's widget is made by Qt and cannot be reached beforehand.
    ShownTips() { qApp->installEventFilter(this); }
    ~ShownTips() override { qApp->removeEventFilter(this); }

    QStringList texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt's tip widget is a private class without a public header, so it is recognised by its
        // class name. It derives from QLabel, which makes the cast valid.
        if (event->type() == QEvent::Show && watched->inherits("QTipLabel"))
            texts << static_cast<QLabel*>(watched)->text();
        // False lets each event go on to its receiver; the filter just listens.
        return false;
    }
};

} // namespace

// Each test gets a fresh three-row model and an unconfigured group inside a host window. It then
// calls setup() with the model it wants and, where it needs mouse, focus or keys, show(). Mouse
// helpers work out their points from the view and its delegate, and the group's signals are
// watched with spies. The edit and delete actions are shared through SidebarMenus by all tests.
class TestSidebarGroupModelWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_edit = new QAction(QStringLiteral("Edit..."), this);
        m_delete = new QAction(QStringLiteral("Delete..."), this);
        SidebarMenus::instance()->setAccountActions(m_edit, m_delete);
    }

    void init()
    {
        m_ids = {QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()};
        m_model.reset(new QStandardItemModel);
        addRow(*m_model, m_ids[0], QStringLiteral("Fixed"), false);
        addRow(*m_model, m_ids[1], QStringLiteral("Stick"), true);
        addRow(*m_model, m_ids[2], QStringLiteral("Card"), true);
        m_host.reset(new QWidget);
        m_host->resize(220, 300);
        auto* layout = new QVBoxLayout(m_host.get());
        // Name column 1, identity column 0, as addRow() fills them. setup() is left to the tests,
        // because they differ in the model and in the flag they pass.
        m_group = new SidebarGroupModelWidget(QStringLiteral("Group"), 1, 0, m_host.get());
        layout->addWidget(m_group);
        // The stretch takes the spare height of the window, so the measured height of the view
        // comes from its rows and not from the layout.
        layout->addStretch();
    }

    // The host goes first and deletes the group as its child while the model it shows still
    // exists.
    void cleanup()
    {
        m_host.reset();
        m_model.reset();
    }

    void setupNeedsAModel()
    {
        // Without a model setup() reports failure and creates no view.
        QVERIFY(!m_group->setup(nullptr, false));
        QVERIFY(!m_group->view());
    }

    void heightFollowsTheRows()
    {
        // An own model that starts with no rows, so that growth from height 0 can be seen.
        QStandardItemModel empty;
        QVERIFY(m_group->setup(&empty, false));
        show();
        QCOMPARE(m_group->view()->height(), 0);
        const int row = QFontMetrics(m_group->font()).height() + 10;
        for (int i = 0; i < 3; ++i)
            addRow(empty, QUuid::createUuid(), QStringLiteral("Row"), false);
        // Read directly after the rows are added, so the height has to follow the model at once.
        // With a font height of 15 this is 3 * 25 = 75 px.
        QCOMPARE(m_group->view()->height(), 3 * row);
        QCOMPARE(m_group->view()->sizeHintForRow(0), row);

        // Collapsed, the view hides; rows added meanwhile count once it shows again.
        QLabel* toggle = m_group->title()->toggleLabel();
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(m_group->view()->isHidden());
        QCOMPARE(toggle->text(), QStringLiteral("Show"));
        addRow(empty, QUuid::createUuid(), QStringLiteral("Row"), false);
        // The model has four rows by now, but the hidden view keeps the height for three; showing
        // it again brings it up to date, from 75 to 100 px at a font height of 15.
        QCOMPARE(m_group->view()->height(), 3 * row);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!m_group->view()->isHidden());
        QCOMPARE(toggle->text(), QStringLiteral("Hide"));
        QCOMPARE(m_group->view()->height(), 4 * row);
    }

    void ejectSquareGeometry()
    {
        QVERIFY(m_group->setup(m_model.get(), false));
        auto* painter = qobject_cast<SidebarGroupModelWidget::Delegate*>(m_group->view()->itemDelegate());
        QVERIFY(painter);
        const int h = QFontMetrics(m_group->font()).height();
        // Starts at y = 40 rather than 0, so a square placed without regard to the row's own
        // position would fail.
        const QRect row(0, 40, 200, h + 10);
        const QRect square = painter->ejectRect(row);
        QCOMPARE(square.size(), QSize(h, h));
        // 40 for the row's top plus the 5 px margin.
        QCOMPARE(square.top(), 45);
        // It ends 10 px before the row's right edge, 5 px from top and bottom.
        QCOMPARE(row.right() - square.right(), 10);
        // QRect's right() and bottom() are the last pixels inside. With h = 15 the row ends at y =
        // 40 + 25 - 1 = 64 and the square at 45 + 15 - 1 = 59, 5 px apart; across, it is 199 and
        // 189.
        QCOMPARE(row.bottom() - square.bottom(), 5);
    }

    void ejectOnlyOnRowsThatOfferIt()
    {
        QVERIFY(m_group->setup(m_model.get(), false));
        show();
        QSignalSpy ejects(m_group, &SidebarGroupModelWidget::eject);
        QSignalSpy picks(m_group, &SidebarGroupModelWidget::activated);

        clickEject(1);
        QCOMPARE(ejects.count(), 1);
        QCOMPARE(ejects.first().first().toUuid(), m_ids[1]);
        // The click on the square must neither report a pick nor leave the row highlighted.
        QCOMPARE(picks.count(), 0);
        QVERIFY(m_group->view()->selectionModel()->selectedIndexes().isEmpty());

        // No button on the fixed row: the same place picks the row.
        clickEject(0);
        QCOMPARE(ejects.count(), 1);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().first().toUuid(), m_ids[0]);
        QVERIFY(m_group->view()->selectionModel()->isRowSelected(0, QModelIndex()));

        // The eject request is used once: walking on with the keys ejects nothing.
        clickEject(2);
        QCOMPARE(ejects.count(), 2);
        // Rows 1 and 2 both offer an eject, so a request left pending after the click would have a
        // row to act on.
        QTest::keyClick(m_group->view(), Qt::Key_Up);
        QCOMPARE(ejects.count(), 2);
    }

    void aPickIsReportedOnceAndARepeatNotAtAll()
    {
        QVERIFY(m_group->setup(m_model.get(), false));
        show();
        QSignalSpy picks(m_group, &SidebarGroupModelWidget::activated);
        clickName(1);
        QCOMPARE(picks.count(), 1);
        QCOMPARE(picks.first().first().toUuid(), m_ids[1]);
        clickName(1);
        QCOMPARE(picks.count(), 1);
        clickName(2);
        QCOMPARE(picks.count(), 2);
        QCOMPARE(picks.last().first().toUuid(), m_ids[2]);
        // Row 1 was picked before, but row 2 has been highlighted since, so this counts as a new
        // pick. Just the row highlighted at the moment is a repeat.
        clickName(1);
        QCOMPARE(picks.count(), 3);

        // Highlighted from outside: picking it again is a repeat, another row is not.
        m_group->onGlobalActivated(QVariant::fromValue(m_ids[0]));
        QCOMPARE(m_group->view()->currentIndex().row(), 0);
        // A highlight set from outside is not reported back as a pick; otherwise groups that
        // follow each other's selection would answer in circles.
        QCOMPARE(picks.count(), 3);
        clickName(0);
        QCOMPARE(picks.count(), 3);
        // The same effect through the shared control, without calling the group: the group follows
        // it by itself.
        SelectionControl::instance()->select(m_ids[2]);
        QCOMPARE(m_group->view()->currentIndex().row(), 2);
        clickName(1);
        QCOMPARE(picks.count(), 4);
        QCOMPARE(picks.last().first().toUuid(), m_ids[1]);
    }

    void unknownIdentityClearsTheHighlight()
    {
        QVERIFY(m_group->setup(m_model.get(), false));
        show();
        m_group->onGlobalActivated(QVariant::fromValue(m_ids[1]));
        QVERIFY(m_group->view()->selectionModel()->isRowSelected(1, QModelIndex()));
        // A new id that no row has. The group drops its highlight instead of keeping the old one,
        // as the picked item then lies elsewhere.
        m_group->onGlobalActivated(QVariant::fromValue(QUuid::createUuid()));
        QVERIFY(!m_group->view()->currentIndex().isValid());
        QVERIFY(m_group->view()->selectionModel()->selectedIndexes().isEmpty());
        // The row that was highlighted is a fresh pick again.
        QSignalSpy picks(m_group, &SidebarGroupModelWidget::activated);
        clickName(1);
        QCOMPARE(picks.count(), 1);
    }

    void keysEAndD()
    {
        QVERIFY(m_group->setup(m_model.get(), false));
        show();
        QSignalSpy edits(m_group, &SidebarGroupModelWidget::edit);
        QSignalSpy removes(m_group, &SidebarGroupModelWidget::remove);
        // No row is current here and both signals still go out, so whoever receives them has to
        // deal with the case of no current row.
        QTest::keyClick(m_group, Qt::Key_E);
        QTest::keyClick(m_group, Qt::Key_D);
        QCOMPARE(edits.count(), 1);
        QCOMPARE(removes.count(), 1);
        // A combination the list leaves alone reaches the group from the list.
        QTest::keyClick(m_group->view(), Qt::Key_E, Qt::AltModifier);
        // Without Alt an item view takes a letter for its search by typing, and the key would not
        // travel on to the group.
        QTest::keyClick(m_group->view(), Qt::Key_D, Qt::AltModifier);
        QCOMPARE(edits.count(), 2);
        QCOMPARE(removes.count(), 2);
    }

    void focusMakesNoRowCurrent()
    {
        QVERIFY(m_group->setup(m_model.get(), false));
        show();
        // A stock item view may make a row current when it receives the focus from code or the
        // keyboard. Here that would look like a choice nobody made.
        m_group->view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(m_group->view()->hasFocus(), 60000);
        QVERIFY(!m_group->view()->currentIndex().isValid());
    }

    void tooltipOnlyForShortenedNames()
    {
        // Row 2 gets the long name, while row 1 keeps "Stick", which fits.
        m_model->item(2, 1)->setText(QStringLiteral("A rather long name that cannot fit in the row at all"));
        QVERIFY(m_group->setup(m_model.get(), false));
        show();
        QListView* view = m_group->view();
        auto* painter = qobject_cast<SidebarGroupModelWidget::Delegate*>(view->itemDelegate());
        QToolTip::hideText();
        // A tip left from earlier can take a moment to go. It has to be gone before the recorder
        // starts, or it could be mistaken for a new one.
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 60000);
        ShownTips tips;
        // True means the event was handled, not that a tip appeared: the short name gives true as
        // well, but no text.
        QCOMPARE(hover(painter, 1), true);
        QVERIFY(QToolTip::text().isEmpty() || !QToolTip::isVisible());
        QCOMPARE(hover(painter, 2), true);
        // Comparing the whole list also proves that hovering over row 1 showed nothing.
        QTRY_COMPARE_WITH_TIMEOUT(tips.texts, QStringList{m_model->item(2, 1)->text()}, 60000);
        QToolTip::hideText();
        // With no event and an invalid index the delegate declines, and must not touch the null
        // pointer.
        QCOMPARE(painter->helpEvent(nullptr, view, QStyleOptionViewItem(), QModelIndex()), false);
    }

    void contextMenuOnRowsOnly()
    {
        // The one test that passes true as the second argument, and the one that asks for a
        // context menu.
        QVERIFY(m_group->setup(m_model.get(), true));
        show();
        QListView* view = m_group->view();
        QStringList shown;
        const QPoint onRow = view->visualRect(view->model()->index(1, 1)).center();
        QVERIFY(openMenu(onRow, &shown));
        QCOMPARE(shown, (QStringList{"Edit...", "Delete..."}));
        shown.clear();
        // 40 px under the view's last pixel line, where no row can be. The event is still sent to
        // the viewport, so it is the missing row that keeps the menu away.
        const QPoint below(10, view->height() - 1 + 40);
        QVERIFY(!openMenu(below, &shown));

        QSignalSpy edits(m_group, &SidebarGroupModelWidget::edit);
        QSignalSpy removes(m_group, &SidebarGroupModelWidget::remove);
        // The menu is long closed: the actions reach the group whenever they are triggered, and
        // each gives one signal.
        m_edit->trigger();
        m_delete->trigger();
        QCOMPARE(edits.count(), 1);
        QCOMPARE(removes.count(), 1);
    }

private:
    // Being on screen is not enough for the focus test: a widget gets the keyboard focus only in
    // the active window, so activation is waited for too.
    void show()
    {
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get(), 60000));
        m_host->activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(m_host->isActiveWindow(), 60000);
    }

    // In viewport coordinates, which is why the helpers send their clicks to the viewport.
    QRect rowRect(int row) const { return m_group->view()->visualRect(m_group->view()->model()->index(row, 1)); }

    void clickName(int row)
    {
        QTest::mouseClick(m_group->view()->viewport(), Qt::LeftButton, Qt::NoModifier, rowRect(row).topLeft() + QPoint(30, 5));
    }

    void clickEject(int row)
    {
        auto* painter = qobject_cast<SidebarGroupModelWidget::Delegate*>(m_group->view()->itemDelegate());
        QTest::mouseClick(m_group->view()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          painter->ejectRect(rowRect(row)).center());
    }

    // Calls the delegate directly with a made-up help event, so no pointer has to rest over the
    // row. The rect and the icon size are set by hand, because the view normally fills them in
    // before it calls its delegate.
    bool hover(SidebarGroupModelWidget::Delegate* painter, int row)
    {
        QListView* view = m_group->view();
        const QPoint point = rowRect(row).center();
        QHelpEvent event(QEvent::ToolTip, point, view->viewport()->mapToGlobal(point));
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = rowRect(row);
        option.decorationSize = QSize(16, 16);
        return painter->helpEvent(&event, view, option, view->model()->index(row, 1));
    }

    // Asks for the context menu at the point; true when a menu opened (its texts kept).
    bool openMenu(const QPoint& point, QStringList* texts)
    {
        bool opened = false;
        // The menu runs its own event loop inside sendEvent(), so nothing after that call executes
        // while it is open. The timer keeps firing in that loop and is what reads and closes the
        // menu.
        QTimer closer;
        closer.setInterval(20);
        connect(&closer, &QTimer::timeout, this, [&]() {
            // Null while no popup is open, in which case the tick does nothing and the next one
            // looks again.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    *texts << action->text();
                opened = true;
                // Ends the menu's loop, so that sendEvent() returns to the test.
                menu->close();
            }
        });
        closer.start();
        QWidget* viewport = m_group->view()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        closer.stop();
        // Still false when no menu appeared, as for a point below the rows.
        return opened;
    }

    QVector<QUuid> m_ids;
    std::unique_ptr<QStandardItemModel> m_model;
    // Declared after the model and therefore destroyed before it, the same order as in cleanup().
    std::unique_ptr<QWidget> m_host;
    // Not owned here: the host deletes it, and init() sets it anew before each test.
    SidebarGroupModelWidget* m_group = nullptr;
    QAction* m_edit = nullptr;
    QAction* m_delete = nullptr;
};

SKOVEL_TEST_MAIN(TestSidebarGroupModelWidget)

#include "tst_sidebargroupmodelwidget.moc"
