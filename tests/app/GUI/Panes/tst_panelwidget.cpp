// A pane over a volume of the test's own, driven by keys and the mouse: entering folders
// by double click and Return, ".." selecting the folder left, Escape then Return, the
// selection pairs and the file menu's state, a menu action answered only by the focused
// pane, Move to Trash into a trash of the test's own, reveal and open recorded as URLs,
// the properties window, Space measuring a folder, the hidden-files toggle, path-line
// segments and history, and the per-position bookkeeping when tabs close, move and come.
// (The local tab's model is Qt's file-system model over the whole disk, so it is not put
// under QAbstractItemModelTester, which would walk the disk ten levels deep.)

#include "Core/Settings/settingsmanager.h"
#include "GUI/Menu/operationmenu.h"
#include "GUI/Menu/tabmenu.h"
#include "GUI/Panes/panelwidget.h"
#include "GUI/Panes/pathlinewidget.h"
#include "GUI/Panes/tabbar.h"
#include "GUI/Panes/tabwidget.h"
#include "Models/mainfilesystemmodel.h"
#include "Models/searchmodel.h"
#include "Models/Sorting/sortfilterproxymodel.h"

#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QAction>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Settings::SettingsManager;
using NRQ::Skovel::GUI::PanelWidget;
using NRQ::Skovel::GUI::PathLineWidget;
using NRQ::Skovel::GUI::TabWidget;
using NRQ::Skovel::GUI::Menu::OperationMenu;
using NRQ::Skovel::Models::MainFileSystemModel;

// Stands in for the desktop while it lives: file URLs that the pane opens are kept in a list, so
// no other program is started and a case can compare exactly what was asked for.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // The handler is called by the slot's name, so open() must stay a slot with this name and a
    // QUrl argument.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The registration is global to the process, so it has to end before this object does.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // In order of arrival. A case clears it between two steps to see the second step's URLs alone.
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

// init() builds a window with two panes, the left on Disk with the focus and the right on DiskB.
// The helpers act on the left pane unless given another. Directory listings and file jobs finish
// in the background, so a case waits for the state it needs before it reads a row or sends the
// next input.
class TestPanelWidget : public QObject
{
    Q_OBJECT

private:
    QString m_disk;
    QUuid m_diskId;
    QString m_other;
    QUuid m_otherId;
    // Declared before the window, so that it is destroyed after it; cleanup() keeps the same
    // order.
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<QWidget> m_window;
    // Both panes are owned by m_window through its layout. The pointers are stale once the window
    // is reset, until init() sets them again.
    PanelWidget* m_left = nullptr;
    PanelWidget* m_right = nullptr;

    // Creates the file or replaces its content. The bytes are flushed when the QFile goes out of
    // scope, so the size on disk is right on return.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A null pane means the left one. The current view is asked for afresh at each call, since it
    // changes with the tab.
    QTableView* view(PanelWidget* pane = nullptr) const { return (pane ? pane : m_left)->currentView(); }
    PathLineWidget* line(PanelWidget* pane = nullptr) const
    {
        pane = pane ? pane : m_left;
        return pane->pathLine(pane->currentIndex());
    }
    // Finds the pane's tab widget through the object tree, so that tabs can be closed and switched
    // as the user does it.
    TabWidget* tabs(PanelWidget* pane = nullptr) const { return (pane ? pane : m_left)->findChild<TabWidget*>(); }

    QStringList names(PanelWidget* pane = nullptr) const
    {
        QTableView* table = view(pane);
        QStringList out;
        // Rows are counted below the view's root index, because the model holds the whole tree and
        // the view shows one folder of it.
        for (int row = 0; row < table->model()->rowCount(table->rootIndex()); ++row)
            out << table->model()->index(row, 0, table->rootIndex()).data().toString();
        // Sorted by text, so a comparison does not depend on the order in the table. The ".." row
        // comes first.
        out.sort();
        return out;
    }

    // Gives an invalid index when the row is not there, which can also mean not listed yet. The
    // index holds only until the model changes, so look it up again instead of keeping it.
    QModelIndex rowOf(const QString& name, PanelWidget* pane = nullptr) const
    {
        QTableView* table = view(pane);
        for (int row = 0; row < table->model()->rowCount(table->rootIndex()); ++row) {
            const QModelIndex index = table->model()->index(row, 0, table->rootIndex());
            if (index.data().toString() == name)
                return index;
        }
        return QModelIndex();
    }

    void click(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = rowOf(name);
        QVERIFY2(index.isValid(), qPrintable(name));
        // visualRect() is in viewport coordinates, and the viewport is what receives mouse events
        // in an item view.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, modifiers, view()->visualRect(index).center());
    }

    void doubleClick(const QString& name)
    {
        const QModelIndex index = rowOf(name);
        QVERIFY2(index.isValid(), qPrintable(name));
        // As a user does it: press and release, then the second press that is the double click.
        const QPoint at = view()->visualRect(index).center();
        // The point was taken before this click, so the three events hit the same spot even if the
        // selection redraws the table.
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Qt sends the second press of a double click as its own event type, and the view acts on
        // that type.
        QMouseEvent second(QEvent::MouseButtonDblClick, at, view()->viewport()->mapToGlobal(at), Qt::LeftButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &second);
        QTest::mouseRelease(view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    // Null when the tab shows something other than a local volume, such as a search or an account.
    MainFileSystemModel* localModel(PanelWidget* pane = nullptr) const
    {
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(view(pane)->model());
        return proxy ? qobject_cast<MainFileSystemModel*>(proxy->sourceModel()) : nullptr;
    }

    bool waitForRows(int count, PanelWidget* pane = nullptr)
    {
        // The model may still be missing while the tab is being wired. The 60000 ms is a ceiling
        // for slow machines: the wait ends as soon as the count fits. Inside a folder the ".." row
        // counts too.
        return QTest::qWaitFor(
            [&] { return view(pane)->model() && view(pane)->model()->rowCount(view(pane)->rootIndex()) == count; },
            60000);
    }

private slots:
    void initTestCase()
    {
        const QString data = SkovelTest::currentHome()->home() + "/.local/share";
        QDir().mkpath(data);
        // The home trash is looked for under XDG_DATA_HOME, so this must be set before the first
        // item is trashed. Otherwise the case would fill the real user's trash.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        OperationMenu::instance()->build();
        NRQ::Skovel::GUI::Menu::TabMenu::instance()->build();
        SettingsManager::instance().setShowHidden(false);
        SettingsManager::instance().setShowTabs(true);
    }

    void init()
    {
        // Under the test's home: the home trash is on the same disk.
        m_folder.reset(new QTemporaryDir(SkovelTest::currentHome()->home() + "/volumes-XXXXXX"));
        VolumesTest::clear();
        VolumesTest::addRoot();
        m_disk = VolumesTest::addDisk(m_folder->path(), QStringLiteral("Disk"));
        m_diskId = VolumesTest::idOf(m_disk);
        // The name begins with "Disk" on purpose, for the case that compares paths by folder and
        // not by text.
        m_other = VolumesTest::addDisk(m_folder->path(), QStringLiteral("DiskB"));
        m_otherId = VolumesTest::idOf(m_other);
        QDir(m_disk).mkpath("alpha/deep");
        QDir(m_disk).mkpath("beta");
        // The hidden folder makes the difference between three rows and four when hidden files are
        // switched on.
        QDir(m_disk).mkpath(".hidden/inner");
        // The sizes matter: 3 bytes here and 5 in two.bin add up to the 8 that the folder
        // measurement expects, and the search case expects the 3.
        write(m_disk + "/alpha/one.txt", "abc");
        write(m_disk + "/alpha/deep/two.bin", "12345");
        write(m_disk + "/a..b.txt", "x");
        write(m_other + "/elsewhere.txt", "y");
        // Set again for each case, because the hidden-files case switches it on and might stop
        // halfway.
        SettingsManager::instance().setShowHidden(false);

        m_window.reset(new QWidget);
        m_window->resize(1200, 600);
        auto* layout = new QHBoxLayout(m_window.get());
        m_left = new PanelWidget;
        // The number tells the panes apart, and it is also the side under which the pane's tabs
        // are saved.
        m_left->setProperty("panel", 0);
        m_right = new PanelWidget;
        m_right->setProperty("panel", 1);
        layout->addWidget(m_left);
        layout->addWidget(m_right);
        m_window->show();
        // Without an active window no table could take the focus, and menu actions are answered by
        // focus.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), 60000));
        // An empty path opens the volume at its root, in the tab at position 0.
        m_right->openTab(m_otherId, true, QString(), 0);
        m_left->openTab(m_diskId, true, QString(), 0);
        // Waits for the two folders and the one file, so that cases may click rows at once.
        QVERIFY(waitForRows(3));
        view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(view()->hasFocus(), 60000);
    }

    void cleanup()
    {
        // The panes go while their volumes still exist. Background jobs are then waited for, and
        // the folder is deleted last, when nothing reads from it any more.
        m_window.reset();
        QThreadPool::globalInstance()->waitForDone();
        VolumesTest::clear();
        m_folder.reset();
    }

    void opensTheVolumeAtItsRoot()
    {
        QCOMPARE(names(), (QStringList{"a..b.txt", "alpha", "beta"}));
        QCOMPARE(line()->lastPath(), m_disk);
        QCOMPARE(m_left->currentId(), m_diskId);
        QCOMPARE(m_left->currentModelType(), 1);
        QCOMPARE(m_left->currentPath(), m_disk);
        QVERIFY(!m_left->isInitial());
        // The model is filed under the tab's position and the volume's id; the cases on closing
        // and moving tabs build on this.
        QVERIFY(m_left->tabModels(0).value(m_diskId));
    }

    void doubleClickEntersAndDotDotSelectsTheFolderLeft()
    {
        doubleClick("alpha");
        // Inside a folder the list starts with "..", which the volume's root does not show: a pane
        // does not climb above its volume.
        QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"..", "deep", "one.txt"}), 60000);
        QCOMPARE(line()->lastPath(), m_disk + "/alpha");
        QCOMPARE(localModel()->currentPath(), m_disk + "/alpha");
        doubleClick("..");
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk, 60000);
        // value(0) of an empty selection is an invalid index whose text is empty, so the check can
        // be repeated until the selection arrives.
        QTRY_COMPARE_WITH_TIMEOUT(view()->selectionModel()->selectedRows(0).value(0).data().toString(),
                                  QStringLiteral("alpha"), 60000);
    }

    void returnActsLikeDoubleClickOnlyOnASelection()
    {
        // After updateView the selection is empty: Return enters nothing.
        m_left->updateView();
        // Making a row current also selects it, so the selection is cleared again. That leaves a
        // current row that is not selected, and Return must go by the selection.
        view()->setCurrentIndex(rowOf("alpha"));
        view()->clearSelection();
        QTest::keyClick(view(), Qt::Key_Return);
        QCOMPARE(line()->lastPath(), m_disk);
        click("alpha");
        QTest::keyClick(view(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha", 60000);
    }

    void escapeFromTheRenameEditorThenReturnEnters()
    {
        click("beta");
        // Emitting the menu's signal does what choosing the entry would do, without opening a
        // menu.
        emit OperationMenu::instance()->rename();
        auto* editor = view()->findChild<QLineEdit*>();
        QTRY_VERIFY2_WITH_TIMEOUT(editor && editor->isVisible(),
                                  editor ? "the rename editor stays hidden" : "no rename editor was made", 60000);
        // The editor starts with the present name, so Escape has something to leave unchanged.
        QCOMPARE(editor->text(), QStringLiteral("beta"));
        QTest::keyClick(editor, Qt::Key_Escape);
        // Closing the editor must give the focus back to the table, or the user's next key would
        // go nowhere.
        QTRY_VERIFY_WITH_TIMEOUT(view()->hasFocus(), 60000);
        QTest::keyClick(view(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/beta", 60000);
        // Still there under its old name: neither Escape nor the Return after it renamed the
        // folder.
        QVERIFY(QDir(m_disk + "/beta").exists());
    }

    void renameThroughTheEditor()
    {
        click("beta");
        emit OperationMenu::instance()->rename();
        QLineEdit* editor = nullptr;
        // The editor is looked up again at each try, so the case copes with one that is made late.
        QTRY_VERIFY2_WITH_TIMEOUT((editor = view()->findChild<QLineEdit*>()) && editor->isVisible(),
                                  editor ? "the rename editor stays hidden" : "no rename editor was made", 60000);
        // Selecting the whole text makes the typing replace it, whatever part the editor has
        // selected when it opens.
        editor->selectAll();
        QTest::keyClicks(editor, "gamma");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(m_disk + "/gamma").exists(), 60000);
        // The old name is gone, so the folder was renamed and not copied.
        QVERIFY(!QDir(m_disk + "/beta").exists());
    }

    void selectionPairsAndMenuState()
    {
        OperationMenu* menu = OperationMenu::instance();
        click("alpha");
        // A local selection carries 0 as the number in each pair, for files too: a..b.txt holds
        // one byte and still gives 0 below.
        QCOMPARE(localModel()->selectedItems(), (PanelWidget::Selection{{0, m_disk + "/alpha"}}));
        QVERIFY(menu->action(OperationMenu::Rename)->isEnabled());
        QVERIFY(menu->action(OperationMenu::OpenInNewTab)->isVisible());
        QCOMPARE(menu->action(OperationMenu::OpenInNewTab)->text(), QStringLiteral("Open in New Tab"));
        // Shift extends the selection from alpha, the row clicked before, to beta.
        click("beta", Qt::ShiftModifier);
        QCOMPARE(localModel()->selectedItems().size(), 2);
        // Renaming needs exactly one item, while the trash takes several.
        QVERIFY(!menu->action(OperationMenu::Rename)->isEnabled());
        QVERIFY(menu->action(OperationMenu::MoveToTrash)->isEnabled());
        QCOMPARE(menu->action(OperationMenu::OpenInNewTab)->text(), QStringLiteral("Open in New Tabs"));
        // A name with two dots in a row is an ordinary file: a pair, and no new tabs.
        click("a..b.txt");
        QCOMPARE(localModel()->selectedItems(), (PanelWidget::Selection{{0, m_disk + "/a..b.txt"}}));
        QVERIFY(!menu->action(OperationMenu::OpenInNewTab)->isVisible());
        // Updating the view drops the selection, and the menu has to follow: entries that need an
        // item are switched off or hidden.
        m_left->updateView();
        QVERIFY(localModel()->selectedItems().isEmpty());
        QVERIFY(!menu->action(OperationMenu::GetInfo)->isEnabled());
        QVERIFY(!menu->action(OperationMenu::OpenInNewTab)->isVisible());
    }

    void onlyTheFocusedPaneAnswersAMenuAction()
    {
        // Must exist before the action, or the URL would go to the desktop.
        UrlRecorder recorder;
        click("alpha");
        // The right pane lists its volume in the background: selecting all before its row is
        // there selects nothing.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("elsewhere.txt"), m_right).isValid(), 60000);
        m_right->currentView()->selectAll();
        QVERIFY(m_right->currentView()->selectionModel()->hasSelection());
        // Both panes now have a selection, so the focus is the one thing that can decide who
        // answers.
        QVERIFY(view()->hasFocus());
        emit OperationMenu::instance()->showInFinder();
        // The URL is the folder that holds the item, not the item itself, and it comes once.
        QCOMPARE(recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(m_disk)}));
        m_right->currentView()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(m_right->currentView()->hasFocus(), 60000);
        // Emptied so that the next comparison sees the right pane's URL alone.
        recorder.urls.clear();
        emit OperationMenu::instance()->showInFinder();
        QCOMPARE(recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(m_other)}));
        // New tabs from a selection: only the focused pane gets them.
        const int leftTabs = m_left->tabCount();
        emit OperationMenu::instance()->newTab();
        QCOMPARE(m_left->tabCount(), leftTabs);
    }

    void openInNewTabOpensTheSelectedFolders()
    {
        click("alpha");
        click("beta", Qt::ShiftModifier);
        emit OperationMenu::instance()->newTab();
        // One tab was there and two folders were selected. The new ones come after it in the order
        // of the rows, and the last one opened is current.
        QCOMPARE(m_left->tabCount(), 3);
        QCOMPARE(m_left->pathLine(1)->lastPath(), m_disk + "/alpha");
        QCOMPARE(m_left->pathLine(2)->lastPath(), m_disk + "/beta");
        QCOMPARE(m_left->currentIndex(), 2);
    }

    void doubleClickOnAFileOpensItAsAUrl()
    {
        UrlRecorder recorder;
        doubleClick("a..b.txt");
        // A file goes out with its full path, where a folder would have been entered in the pane.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.urls, (QList<QUrl>{QUrl::fromLocalFile(m_disk + "/a..b.txt")}), 60000);
    }

    void moveToTrashPutsTheItemIntoTheUsersTrash()
    {
        click("a..b.txt");
        emit OperationMenu::instance()->moveToTrash();
        // Follows the XDG_DATA_HOME set in initTestCase().
        const QString trash = SkovelTest::currentHome()->home() + "/.local/share/Trash";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(trash + "/files/a..b.txt"), 60000);
        // A desktop trash keeps a second file per item with its old path and deletion date;
        // without it the item could not be put back.
        QVERIFY(QFile::exists(trash + "/info/a..b.txt.trashinfo"));
        QVERIFY(!QFile::exists(m_disk + "/a..b.txt"));
        // The table has to drop the row by itself, after the model notices the change on disk.
        QTRY_COMPARE_WITH_TIMEOUT(names(), (QStringList{"alpha", "beta"}), 60000);
    }

    void getInfoShowsAReadOnlyPropertiesWindow()
    {
        click("a..b.txt");
        emit OperationMenu::instance()->getInfo();
        QDialog* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // The window is not a child of the pane, so it is searched among the top-level ones.
            // Requiring it to be visible skips a closed one that has not been deleted yet.
            if (top->objectName() == QLatin1String("fileInfoWindow") && top->isVisible())
                window = qobject_cast<QDialog*>(top);
        }
        QVERIFY(window);
        QStringList texts;
        for (QLabel* label : window->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("a..b.txt")));
        // The size of a..b.txt, written with a single "x".
        QVERIFY(texts.contains(QStringLiteral("1 bytes")));
        // No line edit means nothing in the window can be typed into.
        QVERIFY(window->findChildren<QLineEdit*>().isEmpty());
        // Closed here so that it does not stay up for the cases that follow.
        window->close();
    }

    void spaceMeasuresTheFirstSelectedFolder()
    {
        click("alpha");
        QTest::keyClick(view(), Qt::Key_Space);
        // The placeholder is set within the key press. It is read before the event loop runs
        // again, so the result cannot have replaced it yet.
        QCOMPARE(rowOf("alpha").siblingAtColumn(1).data().toString(), QStringLiteral("calculate"));
        // The folder model sorts itself again whenever the file gatherer reports late, as on a
        // busy machine; the proxy then drops its mappings, so the row is looked up each time.
        localModel()->sort(0, Qt::DescendingOrder);
        // one.txt and deep/two.bin: 3 + 5 bytes.
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("alpha").siblingAtColumn(1).data().toString(), QStringLiteral("8 bytes"),
                                  60000);
    }

    void spaceOnAFileOrNothingSelectedMeasuresNothing()
    {
        // Kept for comparison, so the case does not depend on what an unmeasured folder shows.
        const QString before = rowOf("alpha").siblingAtColumn(1).data().toString();
        click("a..b.txt");
        QTest::keyClick(view(), Qt::Key_Space);
        // Clears the selection, so the second Space finds nothing to measure.
        m_left->updateView();
        QTest::keyClick(view(), Qt::Key_Space);
        // A measurement started by mistake would finish in the pool and report through the event
        // loop. Both are drained, or the text would be compared too early to show it.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(rowOf("alpha").siblingAtColumn(1).data().toString(), before);
    }

    void hiddenFilesToggle()
    {
        SettingsManager::instance().setShowHidden(true);
        m_left->updateHiddenFilesFilter();
        // The three usual rows and .hidden.
        QVERIFY(waitForRows(4));
        doubleClick(".hidden");
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/.hidden", 60000);
        const int width = view()->columnWidth(0);
        SettingsManager::instance().setShowHidden(false);
        // The pane stands inside the folder that is now to be hidden, so it has to leave it and
        // goes to the volume's root.
        m_left->updateHiddenFilesFilter();
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk, 60000);
        // The history is emptied, since going back would lead into the hidden folder again.
        QVERIFY(line()->backHistory().isEmpty());
        QVERIFY(waitForRows(3));
        // The user's column width must survive the jump to the root.
        QCOMPARE(view()->columnWidth(0), width);
    }

    void pathLineSegmentsAndHistoryNavigate()
    {
        doubleClick("alpha");
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha", 60000);
        // The path line changes before the listing is there, so the row is waited for before it is
        // clicked.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf("deep").isValid(), 60000);
        doubleClick("deep");
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha/deep", 60000);
        // The part of the path line that stands for this folder, found by its full path.
        PathLineWidget::Item* segment = line()->itemForPath(m_disk + "/alpha");
        QVERIFY(segment);
        QTest::mouseClick(segment, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha", 60000);
        // Going up by a segment selects the folder just left, as ".." does.
        QTRY_COMPARE_WITH_TIMEOUT(view()->selectionModel()->selectedRows(0).value(0).data().toString(),
                                  QStringLiteral("deep"), 60000);
        QSignalSpy states(m_left, &PanelWidget::isNavigation);
        // 0 goes back and 1 goes forward. The way so far is root, alpha, deep, alpha, so one step
        // back shows deep and one forward shows alpha again.
        emit m_left->onNavigation(0);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha/deep", 60000);
        QVERIFY(!states.isEmpty());
        emit m_left->onNavigation(1);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha", 60000);
    }

    void aPathOutsideTheVolumeByComponentsShowsItsRoot()
    {
        // "Disk" is a prefix of "DiskB" as text, but not as a folder.
        m_left->onActivatedFromLine(m_other, m_diskId);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk, 60000);
        // The volume's own rows, without elsewhere.txt from DiskB.
        QCOMPARE(names(), (QStringList{"a..b.txt", "alpha", "beta"}));
    }

    void closingTheMiddleTabRenumbersTheBookkeeping()
    {
        // New tabs go to the end, so the positions are 0 for the root, 1 for alpha and 2 for beta.
        m_left->addTab(1, m_diskId, m_disk + "/alpha");
        m_left->addTab(1, m_diskId, m_disk + "/beta");
        QCOMPARE(m_left->tabCount(), 3);
        auto* thirdProxy = m_left->proxy(2);
        QAbstractItemModel* thirdModel = m_left->tabModels(2).value(m_diskId);
        // A guarded pointer turns null when the model is deleted, which shows later that the
        // closed tab did not leak it.
        QPointer<QAbstractItemModel> middle = m_left->tabModels(1).value(m_diskId).data();
        tabs()->onCloseTab(1);
        QCOMPARE(m_left->tabCount(), 2);
        // The former third tab is now at 1 with the same proxy and model: entries are moved down,
        // not built again.
        QCOMPARE(m_left->proxy(1), thirdProxy);
        QCOMPARE(m_left->tabModels(1).value(m_diskId).data(), thirdModel);
        // Nothing may stay under the old last position, or a tab opened there later would meet
        // stale entries.
        QVERIFY(!m_left->proxy(2));
        // The model may be deleted through the event loop, after onCloseTab() has returned.
        QTRY_VERIFY_WITH_TIMEOUT(!middle, 60000);
        tabs()->setCurrentIndex(1);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/beta", 60000);
    }

    void movingTabsCarriesTheirEntries()
    {
        m_left->addTab(1, m_diskId, m_disk + "/alpha");
        m_left->addTab(1, m_diskId, m_disk + "/beta");
        const auto* first = m_left->proxy(0);
        const auto* second = m_left->proxy(1);
        const auto* third = m_left->proxy(2);
        tabs()->setCurrentIndex(0);
        // The cast reaches QTabWidget's own tabBar(), whose moveTab() is the move a drag makes.
        // Tabs root, alpha, beta become alpha, beta, root.
        static_cast<QTabWidget*>(tabs())->tabBar()->moveTab(0, 2);
        QCOMPARE(m_left->proxy(0), second);
        QCOMPARE(m_left->proxy(1), third);
        QCOMPARE(m_left->proxy(2), first);
        QCOMPARE(m_left->currentId(), m_diskId);
        for (int i = 0; i < 3; ++i) {
            // Switching through the tabs shows that the pages and the bookkeeping moved alike: a
            // view must sit on the proxy kept for its position.
            tabs()->setCurrentIndex(i);
            QCOMPARE(view()->model(), m_left->proxy(i));
        }
        // The paths have to travel with the tabs too: alpha is now first and the root last.
        tabs()->setCurrentIndex(0);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/alpha", 60000);
        tabs()->setCurrentIndex(2);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk, 60000);
    }

    void aDroppedTabComesAtItsPositionOrAtTheEnd()
    {
        m_left->addTab(1, m_diskId, m_disk + "/alpha");
        m_left->addTab(1, m_diskId, m_disk + "/beta");
        const auto* first = m_left->proxy(0);
        const auto* third = m_left->proxy(2);
        // Inserting at 0 pushes the others up by one, so the first proxy is found at 1 and the
        // third at 3.
        m_left->onInsertTab(0, 1, m_otherId, m_other);
        QCOMPARE(m_left->tabCount(), 4);
        QCOMPARE(m_left->proxy(1), first);
        QCOMPARE(m_left->proxy(3), third);
        QVERIFY(m_left->tabModels(0).value(m_otherId));
        QCOMPARE(line()->lastPath(), m_other);
        // A position of -1 means after the last tab: with four tabs there the new one gets 4, and
        // nothing before it moves.
        m_left->onInsertTab(-1, 1, m_otherId, m_other);
        QCOMPARE(m_left->tabCount(), 5);
        QCOMPARE(m_left->proxy(3), third);
        QCOMPARE(m_left->currentIndex(), 4);
        for (int i = 0; i < 5; ++i) {
            tabs()->setCurrentIndex(i);
            QCOMPARE(view()->model(), m_left->proxy(i));
        }
        tabs()->setCurrentIndex(3);
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), m_disk + "/beta", 60000);
    }

    void aSearchTabMovedToTheOtherPaneKeepsItsModel()
    {
        // A second tab, so that the left pane still has one after the search tab has left.
        m_left->addTab(1, m_diskId, QString());
        view()->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(view()->hasFocus(), 60000);
        SettingsManager::instance().setUseCurrentDir(true);
        m_left->setSearchModel(QStringLiteral("one"));
        NRQ::Skovel::Models::SearchModel* search = nullptr;
        // The search model is picked out by its class, so the case need not know the id it is
        // filed under.
        for (const auto& model : m_left->tabModels(1)) {
            if (auto* found = qobject_cast<NRQ::Skovel::Models::SearchModel*>(model.data()))
                search = found;
        }
        QVERIFY(search);
        QCOMPARE(m_left->currentModelType(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!search->isSearching(), 60000);
        // A search selection carries the row's byte count, not its size text.
        QTRY_COMPARE_WITH_TIMEOUT(search->rowCount(), 1, 60000);
        view()->selectRow(0);
        QCOMPARE(search->selectedItems(), (PanelWidget::Selection{{3, m_disk + "/alpha/one.txt"}}));
        // Turns null if the model is deleted at any point of the move, where a plain pointer would
        // not tell.
        QPointer<NRQ::Skovel::Models::SearchModel> guard(search);
        // The drop on the right bar: the right pane opens the searched volume and takes
        // the model, then the left bar's tab widget closes the tab it came from.
        auto* leftBar = tabs()->tabBar();
        auto* rightBar = tabs(m_right)->tabBar();
        // The caller owns the drag data. It is held here until the drop is done, as a real drag
        // would do.
        std::unique_ptr<QMimeData> data(leftBar->createDragData());
        QVERIFY(data);
        // The source bar is passed along so that it can close its tab after the handover; -1 puts
        // the tab at the end.
        rightBar->dropTab(data.get(), leftBar, -1);
        QCOMPARE(m_left->tabCount(), 1);
        QCOMPARE(m_right->tabCount(), 2);
        // Runs the deletions that are only scheduled. A model still owned by the closed left tab
        // would go here, before the guard is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(guard);
        // The very same model, so its results are kept and the search is not run again.
        QCOMPARE(qobject_cast<QSortFilterProxyModel*>(view(m_right)->model())->sourceModel(), search);
        for (int i = 0; i < m_left->tabCount(); ++i)
            QVERIFY(!m_left->tabModels(i).values().contains(search));
        // The receiving pane owns it now: closing its tab deletes it.
        tabs(m_right)->onCloseTab(m_right->currentIndex());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard);
    }

    void aNetworkVolumeThatIsNotReadyIsNotOpened()
    {
        const QString share = m_folder->path() + "/Share";
        QDir().mkpath(share);
        // Names ending in .invalid are reserved and do not resolve, so the lookup fails without
        // depending on the network.
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, "nowhere.invalid:/export");
        const QUuid id = VolumesTest::idOf(share);
        QString text;
        QString title;
        // Set up before the call, since the message box is modal and would block the case until
        // something presses its button.
        SkovelTest::ModalAnswer close(SkovelTest::ModalAnswer::pressButton(QMessageBox::Close, &text, &title));
        m_left->openVolume(id, QString(), 0);
        // The host lookup runs in the background: the call has returned without the answer.
        QCOMPARE(close.answered(), 0);
        // Nothing is filed for the volume while its state is unknown, so the tab keeps working on
        // the old one.
        QVERIFY(!m_left->tabModels(0).contains(id));
        QTRY_COMPARE_WITH_TIMEOUT(close.answered(), 1, 60000);
        QVERIFY(text.contains("Storage is not ready! Please try again later."));
        QCOMPARE(title, QStringLiteral("Pellox Skovel"));
        // A refused volume leaves no trace: the path, the id and the models are those from before.
        QVERIFY(!m_left->tabModels(0).contains(id));
        QCOMPARE(line()->lastPath(), m_disk);
        QCOMPARE(m_left->currentId(), m_diskId);
    }

    // A share whose host resolves opens in the tab once the answer comes, not before.
    void aReadyNetworkVolumeOpensWhenTheHostAnswers()
    {
        const QString share = m_folder->path() + "/Share";
        QDir(share).mkpath("inside");
        // localhost resolves without a network, which makes this the ready counterpart of the case
        // before.
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, "localhost:/export");
        const QUuid id = VolumesTest::idOf(share);
        m_left->openVolume(id, share + "/inside", 0);
        // Still the old content right after the call: the answer can arrive only through the event
        // loop, which has not run yet.
        QVERIFY(!m_left->tabModels(0).contains(id));
        QCOMPARE(line()->lastPath(), m_disk);
        QTRY_VERIFY_WITH_TIMEOUT(m_left->tabModels(0).value(id), 60000);
        QCOMPARE(line()->lastPath(), share + "/inside");
        QCOMPARE(m_left->currentId(), id);
        QCOMPARE(m_left->currentModelType(), 1);
    }

    // What the tab was asked for after the lookup started wins; a closed tab gets nothing,
    // not even the not-ready message.
    void aLateHostAnswerChangesNothing_data()
    {
        // The rows pair a host that resolves and one that does not with the two ways a tab can
        // stop waiting for the answer.
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("closeTab");
        QTest::newRow("ready, another volume opened meanwhile") << "localhost" << false;
        QTest::newRow("unknown, another volume opened meanwhile") << "nowhere.invalid" << false;
        QTest::newRow("ready, tab closed meanwhile") << "localhost" << true;
        QTest::newRow("unknown, tab closed meanwhile") << "nowhere.invalid" << true;
    }

    void aLateHostAnswerChangesNothing()
    {
        QFETCH(QString, host);
        QFETCH(bool, closeTab);
        const QString share = m_folder->path() + "/Share";
        QDir().mkpath(share);
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, host + ":/export");
        const QUuid id = VolumesTest::idOf(share);
        // The case works on a second tab, so closing it leaves the pane with its first one.
        m_left->addTab(1, m_diskId, QString());
        QCOMPARE(m_left->currentIndex(), 1);
        QString text;
        SkovelTest::ModalAnswer close(SkovelTest::ModalAnswer::pressButton(QMessageBox::Close, &text));
        // Starts the lookup and returns. What follows happens before the answer can be delivered.
        m_left->openVolume(id, QString(), 1);
        if (closeTab)
            tabs()->onCloseTab(1);
        else
            m_left->openVolume(m_otherId, QString(), 1);
        // The answer of the same lookup, asked for after, comes after the first one's.
        bool answered = false;
        QSharedPointer<NRQ::Skovel::Core::MountPoint> volume = VolumesTest::watcher().mountPoint(id);
        // Asks the same volume once more, to get a signal for when the first answer is through.
        volume->whenReady(this, [&answered](bool) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
        // Lets work queued by the answer run too, so an unwanted tab or message would be there to
        // be seen.
        QCoreApplication::processEvents();
        // No message box came up, not even for the host that does not resolve.
        QCOMPARE(close.answered(), 0);
        // The share must not have been filed under another position either, such as the one that
        // moved up after a close.
        for (int i = 0; i < m_left->tabCount(); ++i)
            QVERIFY(!m_left->tabModels(i).contains(id));
        QCOMPARE(m_left->tabCount(), closeTab ? 1 : 2);
        QCOMPARE(line()->lastPath(), closeTab ? m_disk : m_other);
    }

    // An answer that comes while its tab is not shown opens the volume when it is.
    void aHostAnswerForAHiddenTabOpensWhenShown()
    {
        const QString share = m_folder->path() + "/Share";
        QDir().mkpath(share);
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, "localhost:/export");
        const QUuid id = VolumesTest::idOf(share);
        m_left->addTab(1, m_diskId, QString());
        m_left->openVolume(id, QString(), 1);
        // The tab is left before the event loop has run, so the answer finds it hidden.
        tabs()->setCurrentIndex(0);
        bool answered = false;
        VolumesTest::watcher().mountPoint(id)->whenReady(this, [&answered](bool) { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
        QCoreApplication::processEvents();
        // The answer has come, but a hidden tab is not touched.
        QVERIFY(!m_left->tabModels(1).contains(id));
        tabs()->setCurrentIndex(1);
        // Opened within the tab change itself, so no wait is needed.
        QVERIFY(m_left->tabModels(1).value(id));
        QCOMPARE(line()->lastPath(), share);
        QCOMPARE(m_left->currentId(), id);
    }

    void aNetworkVolumeBackAgainIsReopenedInItsTab()
    {
        const QString share = m_folder->path() + "/Share";
        QDir(share).mkpath("inside");
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, "localhost:/export");
        const QUuid id = VolumesTest::idOf(share);
        m_left->addTab(1, id, share + "/inside");
        // A new tab on a network volume also waits for the host, so it is ready only after this.
        QTRY_COMPARE_WITH_TIMEOUT(line()->lastPath(), share + "/inside", 60000);
        // Cuts the pause before reopening short. The setting is static and holds for both panes
        // and for later cases, until it is set again.
        PanelWidget::setReloadDelay(1);
        // Returns when the wait is over and the volume is open again, so the tab can be checked at
        // once. The folder shown before must come back, not the root.
        m_left->reloadMountPoint(share, id);
        QCOMPARE(line()->lastPath(), share + "/inside");
        QVERIFY(m_left->tabModels(1).value(id));
    }

    void aTabClosedDuringTheNetworkWaitIsNotReopened()
    {
        const QString share = m_folder->path() + "/Share";
        QDir().mkpath(share);
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, "localhost:/export");
        const QUuid id = VolumesTest::idOf(share);
        m_left->addTab(1, id, QString());
        QTRY_VERIFY_WITH_TIMEOUT(m_left->tabModels(1).value(id), 60000);
        // Tells afterwards whether the model went with its tab.
        QPointer<QAbstractItemModel> model = m_left->tabModels(1).value(id).data();
        // Long enough that the wait cannot run out by itself: a quick return then means that
        // closing the tab ended it.
        PanelWidget::setReloadDelay(60000);
        // The wait ends when the tab's model goes with its tab.
        // Tied to this case's tabs: a wait that never runs the loop leaves no call for the next case.
        QTimer::singleShot(0, tabs(), [closing = tabs()] { closing->onCloseTab(1); });
        // Runs the event loop while it waits. The timer fires inside this call and closes the tab
        // that is being reloaded.
        m_left->reloadMountPoint(share, id);
        PanelWidget::setReloadDelay(20000);
        QVERIFY(!model);
        // The tab must stay closed: the reload may neither bring it back nor open the share in the
        // tab that is left.
        QCOMPARE(m_left->tabCount(), 1);
        QVERIFY(!m_left->tabModels(0).contains(id));
        QCOMPARE(line()->lastPath(), m_disk);
    }

    void savesOneRecordPerTab()
    {
        m_left->addTab(1, m_diskId, m_disk + "/alpha");
        const QUuid leftId = m_diskId;
        // The panes save their tabs as they are destroyed, so the records can be read only after
        // this. m_left must not be used from here on.
        m_window.reset();
        const QJsonArray records = SettingsManager::instance().tabs(0);
        QCOMPARE(records.size(), 2);
        // The first tab stands at the volume's root, so its record is checked by the mount path.
        QCOMPARE(records.at(0).toObject().value("ROOT_PATH").toString(), m_disk);
        QCOMPARE(records.at(1).toObject().value("PATH").toString(), m_disk + "/alpha");
        // The saved index is the tab's position, which the controller uses to put the tabs back in
        // order.
        QCOMPARE(records.at(1).toObject().value("INDEX").toInt(), 1);
        QCOMPARE(records.at(1).toObject().value("ID").toString(), leftId.toString());
    }
};

SKOVEL_TEST_MAIN(TestPanelWidget)
#include "tst_panelwidget.moc"
