// The path line of a tab, driven as the pane drives it: rows of segments for volumes
// (from their mount folder) and accounts, the back and forward history with its pruning,
// segment clicks, the home button, "Copy path" and the location menu.

#include "GUI/Panes/pathlinewidget.h"
#include "GUI/iconmanager.h"
#include "Models/accountmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"
#include "volumetestsupport.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

using NRQ::Skovel::GUI::PathLineWidget;
using Location = PathLineWidget::Location;

namespace {

// Fixed ids, so that history entries and signal arguments can be compared exactly. Neither id
// belongs to a stored account unless a case adds one, as locationMenuReportsKindAndId() does.
const QUuid AccountId(QStringLiteral("{11111111-1111-4111-8111-111111111111}"));
const QUuid OtherAccountId(QStringLiteral("{22222222-2222-4222-8222-222222222222}"));
// The type passed to setPath(): -1 marks a volume, the other numbers a kind of account. AmazonS3
// is the same 2 that the location menu reports in its activated signal.
constexpr int Local = -1;
constexpr int AmazonS3 = 2;
constexpr int BackBlaze = 31;

using Segment = QPair<QString, QString>; // name, path

// Flattens the row into name and path pairs, root first, so that one comparison checks texts,
// paths, order and count together.
QList<Segment> segmentsOf(const PathLineWidget& line)
{
    QList<Segment> out;
    for (PathLineWidget::Item* item : line.segments())
        out << Segment(item->name(), item->path());
    return out;
}

// The label holds markup made from the name, so it can differ from item->name(): characters are
// escaped, and for one account type a part is cut off.
QString shownText(PathLineWidget::Item* item)
{
    return item->findChild<QLabel*>(QStringLiteral("segmentText"))->text();
}

/// The two isNavigation answers of the latest update: back, forward.
QPair<bool, bool> steps(const QSignalSpy& spy)
{
    // Each update emits isNavigation twice, first (possible, 0) for back and then (possible, 1)
    // for forward. The last two records are therefore the current state of the two buttons. With
    // fewer than two records, or in another order, the answer is {false, false}.
    const int n = spy.count();
    if (n < 2 || spy.at(n - 2).at(1).toInt() != 0 || spy.at(n - 1).at(1).toInt() != 1)
        return {false, false};
    return {spy.at(n - 2).at(0).toBool(), spy.at(n - 1).at(0).toBool()};
}

} // namespace

// A history step or a click does not change the location by itself: the line emits pressed with a
// path and an id, and the pane answers with setPath(). Here the cases play the pane, so an
// onNavigation() is usually followed by a showAccount() or setPath() with the same location.
class TestPathLineWidget : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_folder.isValid());
        VolumesTest::clear();
        VolumesTest::addRoot();
        // Read again for every case, because the volumes are cleared and the root is registered
        // anew.
        m_rootId = VolumesTest::idOf(QStringLiteral("/"));
        m_line.reset(new PathLineWidget);
        m_line->resize(600, 30);
        m_line->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_line.get(), 60000));
        // Both spies are new for every case, so absolute counts such as "two signals after the
        // first setPath()" hold.
        m_steps.reset(new QSignalSpy(m_line.get(), &PathLineWidget::isNavigation));
        m_pressed.reset(new QSignalSpy(m_line.get(), &PathLineWidget::pressed));
    }

    void cleanup()
    {
        // Spies go before the line they watch, and the volumes last, when no path line uses them
        // any more.
        m_steps.reset();
        m_pressed.reset();
        m_line.reset();
        VolumesTest::clear();
    }

    void firstLocationOffersNoStep()
    {
        m_line->setPath(QStringLiteral("/"), QStringLiteral("Photos"), AmazonS3, AccountId, false);
        // Even the first location emits both answers, so the buttons are set from the start and
        // not left in an unknown state.
        QCOMPARE(m_steps->count(), 2);
        QCOMPARE(m_steps->at(0), (QVariantList{false, 0}));
        QCOMPARE(m_steps->at(1), (QVariantList{false, 1}));
        QVERIFY(m_line->backHistory().isEmpty());
        QCOMPARE(m_line->currentId(), AccountId);
        QCOMPARE(m_line->lastPath(), QStringLiteral("/"));
    }

    // The history holds a location at most once. After a, a, b, c, a, d, leaving the second "a"
    // puts it on top and takes out its older entry, which gives b, c, a with the newest last.
    void sameLocationAddsNoEntryAndReturnMovesToTop()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/a"));
        QVERIFY(m_line->backHistory().isEmpty());
        showAccount(QStringLiteral("/b"));
        showAccount(QStringLiteral("/c"));
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/d"));
        QCOMPARE(m_line->backHistory(), (QStack<Location>() << Location(AccountId, QStringLiteral("/b"))
                                                            << Location(AccountId, QStringLiteral("/c"))
                                                            << Location(AccountId, QStringLiteral("/a"))));
    }

    // The root of the startup disk is special: after the step back to it, its entry is still in
    // the back stack, yet back is not offered. The button state is therefore not the same as "the
    // stack is not empty".
    void startupDiskRootStaysAtBottom()
    {
        const QString folder = m_folder.path();
        m_line->setPath(QStringLiteral("/"), QStringLiteral("Computer"), Local, m_rootId, false);
        QCOMPARE(segmentsOf(*m_line), (QList<Segment>{{QStringLiteral("Computer"), QStringLiteral("/")}}));
        m_line->setPath(folder, QStringLiteral("Computer"), Local, m_rootId, false);
        QCOMPARE(steps(*m_steps).first, true);

        m_line->onNavigation(0);
        QCOMPARE(m_pressed->takeLast(), (QVariantList{QStringLiteral("/"), m_rootId}));
        m_line->setPath(QStringLiteral("/"), QStringLiteral("Computer"), Local, m_rootId, false);
        // Back is off although one entry remains, and forward is on because the folder just left
        // can be returned to.
        QCOMPARE(steps(*m_steps), qMakePair(false, true));
        QCOMPARE(m_line->backHistory(), (QStack<Location>() << Location(m_rootId, QStringLiteral("/"))));
    }

    // Each row gives the folder of the mount below the temporary folder, the volume's label, the
    // path inside the volume and the segment names expected.
    void volumeRowStartsAtMountFolder_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("below");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("usb stick") << "USB"
                                   << "USB"
                                   << "/docs/2019" << QStringList{"USB", "docs", "2019"};
        // The first segment shows the label, not the folder name: sdb1 is shown as "My Disk",
        // while its path remains that of the mount.
        QTest::newRow("label is not the folder") << "sdb1"
                                                 << "My Disk"
                                                 << "/docs" << QStringList{"My Disk", "docs"};
        // "Vol" is also the beginning of the parent folder "Volumes". A plain text search for the
        // label would start the row one folder too early.
        QTest::newRow("name also in a parent folder") << "Volumes/Vol"
                                                      << "Vol"
                                                      << "/a" << QStringList{"Vol", "a"};
        // A label that is itself a separator, with nothing below the mount, must still give
        // exactly one segment.
        QTest::newRow("label is a slash") << "disk"
                                          << "/"
                                          << "" << QStringList{"/"};
    }

    void volumeRowStartsAtMountFolder()
    {
        QFETCH(QString, mount);
        QFETCH(QString, label);
        QFETCH(QString, below);
        QFETCH(QStringList, names);
        const QString mountPath = VolumesTest::addDisk(m_folder.path(), mount);
        const QUuid id = VolumesTest::idOf(mountPath);
        QVERIFY(!id.isNull());

        m_line->setPath(mountPath + below, label, Local, id, false);

        QList<Segment> expected;
        QString prefix = mountPath;
        expected << Segment(names.first(), prefix);
        // Builds the expected paths step by step. For "/docs/2019" the prefix grows from the mount
        // to mount/docs and then mount/docs/2019. SkipEmptyParts drops the empty piece before the
        // leading slash, and an empty text adds no segment.
        for (const QString& part : below.split('/', Qt::SkipEmptyParts)) {
            prefix += '/' + part;
            expected << Segment(part, prefix);
        }
        QCOMPARE(segmentsOf(*m_line), expected);
        QCOMPARE(m_line->segments().size(), names.size());
        // lastVolumeRoot() is static, so it is shared by all path lines and tells the mount of the
        // volume shown last.
        QCOMPARE(PathLineWidget::lastVolumeRoot(), mountPath);
    }

    void siblingWithLongerNameIsNotBelowMount()
    {
        // /base/A does not hold /base/AB/x.
        const QString mountPath = VolumesTest::addDisk(m_folder.path(), QStringLiteral("A"));
        const QString sibling = m_folder.path() + QStringLiteral("/AB/x");
        m_line->setPath(sibling, QStringLiteral("A"), Local, VolumesTest::idOf(mountPath), false);
        // A path outside the mount is shown from "/" on, although the id passed is that of the
        // volume A. Comparing text alone would accept it, since /base/AB begins with /base/A.
        QCOMPARE(m_line->segments().first()->path(), QStringLiteral("/"));
        QCOMPARE(m_line->segments().last()->path(), sibling);
    }

    void accountRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("rootLogo");
        QTest::newRow("containers") << AmazonS3 << "/" << QStringList{"/"} << true;
        QTest::newRow("folder") << AmazonS3 << "/photos/2019" << QStringList{"/", "/photos", "/photos/2019"} << true;
        // Type 7 has no logo here, so the root segment gets a null icon. The row must still be
        // built.
        QTest::newRow("type without logo") << 7 << "/" << QStringList{"/"} << false;
    }

    void accountRows()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        QFETCH(QStringList, paths);
        QFETCH(bool, rootLogo);
        m_line->setPath(path, QStringLiteral("Photos"), type, AccountId, false);
        const QList<PathLineWidget::Item*> items = m_line->segments();
        QStringList shown;
        for (PathLineWidget::Item* item : items)
            shown << item->path();
        QCOMPARE(shown, paths);
        QCOMPARE(items.first()->name(), QStringLiteral("Photos"));
        QCOMPARE(!items.first()->icon().isNull(), rootLogo);
        // Folder segments have an icon whatever the account type; only the root's icon depends on
        // it.
        for (int i = 1; i < items.size(); ++i)
            QVERIFY(!items.at(i)->icon().isNull());
        QCOMPARE(m_line->itemForPath(path), items.last());
        // An unknown path gives null, so callers of itemForPath() have to test the result.
        QVERIFY(!m_line->itemForPath(QStringLiteral("/nowhere")));
    }

    // For this type the label shows the text up to the bar and drops the rest: "bucket|4a5b" is
    // shown as "bucket". The segment keeps the whole name, so nothing is lost for the path.
    void backBlazeNameShowsTextBeforeBar()
    {
        m_line->setPath(QStringLiteral("/bucket|4a5b"), QStringLiteral("B2"), BackBlaze, AccountId, false);
        PathLineWidget::Item* item = m_line->segments().last();
        QCOMPARE(item->name(), QStringLiteral("bucket|4a5b"));
        // The space before and the "<" after the name pin both ends of the shown text: markup
        // follows the name directly, with no trace of the bar.
        QVERIFY(shownText(item).contains(QStringLiteral(" bucket<")));
        QVERIFY(!shownText(item).contains(QStringLiteral("4a5b")));
    }

    // Labels and tool tips can interpret markup, so a folder called "<b>x" has to reach them as
    // "&lt;b&gt;x". The path must keep the raw characters, or opening the segment would ask for a
    // folder that does not exist.
    void namesAreEscapedInRichText()
    {
        m_line->setPath(QStringLiteral("/<b>x"), QStringLiteral("a&b"), AmazonS3, AccountId, false);
        QVERIFY(shownText(m_line->segments().first()).contains(QStringLiteral("a&amp;b")));
        PathLineWidget::Item* folder = m_line->segments().last();
        QVERIFY(shownText(folder).contains(QStringLiteral("&lt;b&gt;x")));
        // Tool tips are drawn as rich text only when Qt takes them for such. Either the raw name
        // is not taken for markup, or it has to be escaped.
        QVERIFY(!Qt::mightBeRichText(folder->toolTip()) || folder->toolTip().contains(QStringLiteral("&lt;b&gt;")));
        QCOMPARE(folder->path(), QStringLiteral("/<b>x"));
    }

    void segmentClickOpensItsLocation()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/a/b/c"));
        // The step back creates a forward entry, so that the click further down has something to
        // clear.
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/a"));
        QVERIFY(!m_line->forwardHistory().isEmpty());
        showAccount(QStringLiteral("/a/b/c"));
        // The segments are "/", "/a", "/a/b" and "/a/b/c", so index 1 is the one for "/a".
        QCOMPARE(m_line->segments().size(), 4);

        QTest::mouseClick(m_line->segments().at(1), Qt::LeftButton);

        // The click cuts the row down to one segment at once; the full row for "/a" would come
        // with the pane's setPath(), which this case leaves out.
        QCOMPARE(m_line->segments().size(), 1);
        QCOMPARE(m_pressed->takeLast(), (QVariantList{QStringLiteral("/a"), AccountId}));
        // A click on a segment is a new way taken, not a history step: the forward entries go and
        // the line is not in the navigating state.
        QVERIFY(m_line->forwardHistory().isEmpty());
        QVERIFY(!m_line->isNavigating());
    }

    void rightButtonOnSegmentDoesNothing()
    {
        showAccount(QStringLiteral("/a/b"));
        QTest::mouseClick(m_line->segments().at(1), Qt::RightButton);
        // "/", "/a" and "/a/b" are all still there, and no location was requested.
        QCOMPARE(m_line->segments().size(), 3);
        QCOMPARE(m_pressed->count(), 0);
    }

    // The step back from /a/b asks for /a. Once /a is shown, back is off and forward is on; the
    // step forward reverses this and leaves /a as the one back entry.
    void backThenForwardReturns()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/a/b"));
        m_line->onNavigation(0);
        QCOMPARE(m_pressed->takeLast(), (QVariantList{QStringLiteral("/a"), AccountId}));
        // Between the request and the pane's answer the line has no current location, so
        // currentId() is null until setPath() is called.
        QVERIFY(m_line->currentId().isNull());
        showAccount(QStringLiteral("/a"));
        QCOMPARE(steps(*m_steps), qMakePair(false, true));

        m_line->onNavigation(1);
        QCOMPARE(m_pressed->takeLast(), (QVariantList{QStringLiteral("/a/b"), AccountId}));
        showAccount(QStringLiteral("/a/b"));
        QCOMPARE(steps(*m_steps), qMakePair(true, false));
        QCOMPARE(m_line->backHistory(), (QStack<Location>() << Location(AccountId, QStringLiteral("/a"))));
    }

    // /c is left by a step back twice, the second time after being opened directly and not by a
    // forward step. The forward stack must still hold /c once, not twice.
    void backStepAddsForwardEntryOnce()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/b"));
        showAccount(QStringLiteral("/c"));
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/b"));
        m_line->onNavigation(1);
        showAccount(QStringLiteral("/c"));
        // Arriving at /c by the forward step uses its entry up.
        QCOMPARE(m_line->forwardHistory().size(), 0);
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/b"));
        showAccount(QStringLiteral("/c"));
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/b"));
        QCOMPARE(m_line->forwardHistory(), (QStack<Location>() << Location(AccountId, QStringLiteral("/c"))));
    }

    void stepOnEmptyHistoryDoesNothing_data()
    {
        QTest::addColumn<int>("direction");
        QTest::newRow("back") << 0;
        QTest::newRow("forward") << 1;
        // A direction other than 0 and 1 must be ignored like a step on an empty stack.
        QTest::newRow("other value") << 7;
    }

    void stepOnEmptyHistoryDoesNothing()
    {
        QFETCH(int, direction);
        showAccount(QStringLiteral("/a"));
        m_line->onNavigation(direction);
        QCOMPARE(m_pressed->count(), 0);
        // A real step empties currentId() while it waits for the pane. With no step to take, the
        // location must stay, or the line would wait for an answer that does not come.
        QCOMPARE(m_line->currentId(), AccountId);
    }

    void historyStepKeepsForwardAcrossRootsUntilClear()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/b"));
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/a"));
        // The state set by a step lasts beyond the arrival at its target; it is this state that
        // keeps the forward entries when another root is opened next.
        QVERIFY(m_line->isNavigating());
        m_line->setPath(QStringLiteral("/"), QStringLiteral("Other"), AmazonS3, OtherAccountId, false);
        QCOMPARE(m_line->forwardHistory(), (QStack<Location>() << Location(AccountId, QStringLiteral("/b"))));

        // clear() ends the navigating state and drops the forward entries but leaves the back
        // stack, so the update after it offers back and not forward.
        m_line->clear();
        QVERIFY(!m_line->isNavigating());
        QVERIFY(m_line->forwardHistory().isEmpty());
        QCOMPARE(steps(*m_steps), qMakePair(true, false));
    }

    void deletedFolderLeavesHistory()
    {
        const QString disk = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Disk"));
        const QUuid id = VolumesTest::idOf(disk);
        const QString gone = disk + QStringLiteral("/gone");
        // The folder must exist while it is visited, so that its later removal is the one change
        // that checkCurrentPath() can find.
        QVERIFY(QDir().mkpath(gone));
        m_line->setPath(disk, QStringLiteral("Disk"), Local, id, false);
        m_line->setPath(gone, QStringLiteral("Disk"), Local, id, false);
        m_line->onNavigation(0);
        m_line->setPath(disk, QStringLiteral("Disk"), Local, id, false);
        QCOMPARE(steps(*m_steps), qMakePair(false, true));

        QVERIFY(QDir(gone).removeRecursively());
        // Finds the missing folder, takes it out of the forward history and the watch list, and
        // emits the button states again. Without that new update the forward button would still
        // lead to a folder that is gone.
        m_line->checkCurrentPath();

        QCOMPARE(steps(*m_steps), qMakePair(false, false));
        QVERIFY(m_line->forwardHistory().isEmpty());
        QVERIFY(!m_line->watchList().contains(Location(id, gone)));
    }

    // A location on a share can be shown under the share's own id or under that of the root
    // volume. The second row shows that the path, and not just the tab's volume, decides whether a
    // location is probed.
    void networkLocationsAreNotProbed_data()
    {
        QTest::addColumn<bool>("shownAsShare");
        QTest::newRow("tab of the share") << true;
        QTest::newRow("share reached from the root volume") << false;
    }

    void networkLocationsAreNotProbed()
    {
        QFETCH(bool, shownAsShare);
        const QString share = m_folder.path() + QStringLiteral("/share");
        QVERIFY(QDir().mkpath(share));
        VolumesTest::watcher().addMountPoint(share, false, true, false, true, false);
        const QUuid id = shownAsShare ? VolumesTest::idOf(share) : m_rootId;
        // Never created on disk. If the line looked for it, the entry would be dropped, as in
        // deletedFolderLeavesHistory().
        const QString missing = share + QStringLiteral("/not-there");
        m_line->setPath(share, QStringLiteral("share"), Local, id, shownAsShare);
        m_line->setPath(missing, QStringLiteral("share"), Local, id, shownAsShare);
        m_line->onNavigation(0);
        m_line->setPath(share, QStringLiteral("share"), Local, id, shownAsShare);
        // Missing, but a share is never stat'ed on the GUI thread: the entry stays.
        QCOMPARE(steps(*m_steps), qMakePair(false, true));
        QVERIFY(m_line->watchList().contains(Location(id, missing)));
    }

    // The watcher registers a share from its worker's thread; the path line then shows
    // the share's picture at its root, not an empty one.
    void aNetworkVolumesRootHasThePicture()
    {
        const QString share = m_folder.path() + QStringLiteral("/nas");
        QVERIFY(QDir().mkpath(share + QStringLiteral("/inner")));
        // The share is registered on a pool thread while this thread blocks in waitForFinished(),
        // so the registration itself must not need the GUI thread.
        QtConcurrent::run([share] {
            VolumesTest::watcher().addMountPoint(share, false, true, false, true, false, QStringLiteral("//nas/x"));
        }).waitForFinished();
        const QUuid id = VolumesTest::idOf(share);
        QVERIFY(!id.isNull());
        // The picture becomes available some time after the registration. Polling keeps the event
        // loop running, so work queued for the GUI thread can put it into the cache.
        QTRY_VERIFY_WITH_TIMEOUT(!TKV::GUI::IconManager::cachedIcon(TKV::GUI::IconManager::NetworkVolume).isNull(),
                                 60000);
        m_line->setPath(share + QStringLiteral("/inner"), QStringLiteral("nas"), Local, id, true);
        const QList<PathLineWidget::Item*> items = m_line->segments();
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.first()->path(), share);
        QVERIFY(!items.first()->icon().isNull());
        // An icon object can be non-null and still draw nothing, so a pixmap is requested too.
        QVERIFY(!items.first()->icon().pixmap(16).isNull());
    }

    void watchListHoldsEachLocationOnceAndIsBounded()
    {
        const QString disk = VolumesTest::addDisk(m_folder.path(), QStringLiteral("Disk"));
        const QUuid id = VolumesTest::idOf(disk);
        // Showing the same location three times must leave a single entry.
        for (int i = 0; i < 3; ++i)
            m_line->setPath(disk, QStringLiteral("Disk"), Local, id, false);
        QCOMPARE(m_line->watchList().size(), 1);

        // With the disk itself, WatchListLimit + 6 different locations are shown. The newest is at
        // the end, f(WatchListLimit + 4), and the oldest entries, the disk among them, have been
        // pushed out. The folders are really created, so a missing folder cannot be what shortens
        // the list.
        for (int i = 0; i < PathLineWidget::WatchListLimit + 5; ++i) {
            const QString folder = disk + QStringLiteral("/f%1").arg(i);
            QVERIFY(QDir().mkpath(folder));
            m_line->setPath(folder, QStringLiteral("Disk"), Local, id, false);
        }
        QCOMPARE(m_line->watchList().size(), PathLineWidget::WatchListLimit);
        QCOMPARE(m_line->watchList().last().second, disk + QStringLiteral("/f%1").arg(PathLineWidget::WatchListLimit + 4));
        QVERIFY(!m_line->watchList().contains(Location(id, disk)));
    }

    // Removing A takes its two back entries and its forward entry, which leaves (B,/); the newest
    // back entry is then dropped as well, so 0 and 0 remain. With an unknown id nothing matches,
    // only the newest back entry goes, and 2 and 1 remain.
    void removedAccountLeavesHistory_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("backLeft");
        QTest::addColumn<int>("forwardLeft");
        // Back (A,/a) (B,/) (A,/b), forward (A,/d): the known account is A.
        QTest::newRow("account in the history") << true << 0 << 0;
        QTest::newRow("unknown account still drops the newest back entry") << false << 2 << 1;
    }

    void removedAccountLeavesHistory()
    {
        QFETCH(bool, known);
        QFETCH(int, backLeft);
        QFETCH(int, forwardLeft);
        showAccount(QStringLiteral("/a"));
        m_line->setPath(QStringLiteral("/"), QStringLiteral("Other"), AmazonS3, OtherAccountId, false);
        showAccount(QStringLiteral("/b"));
        showAccount(QStringLiteral("/c"));
        showAccount(QStringLiteral("/d"));
        // The step back from /d puts /d into the forward stack, and the arrival at /c leaves the
        // three older locations in the back stack.
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/c"));
        QCOMPARE(m_line->backHistory().size(), 3);
        QCOMPARE(m_line->forwardHistory().size(), 1);

        // A spy of its own counts from here, since m_steps already holds the updates from the
        // set-up above.
        const QSignalSpy signalled(m_line.get(), &PathLineWidget::isNavigation);
        m_line->removeData(known ? AccountId : QUuid::createUuid());
        QCOMPARE(m_line->backHistory().size(), backLeft);
        QCOMPARE(m_line->forwardHistory().size(), forwardLeft);
        // removeData() changes the stacks silently: no button update is sent, and the current
        // location and its row stay as they are.
        QCOMPARE(signalled.count(), 0);
        QCOMPARE(m_line->currentId(), AccountId);
        QCOMPARE(m_line->segments().size(), 2);
    }

    void clearBackHistoryLeavesForward()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/b"));
        showAccount(QStringLiteral("/c"));
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/b"));
        // At this point back holds /a and forward holds /c; the call must empty the first alone.
        m_line->clearBackHistory();
        QVERIFY(m_line->backHistory().isEmpty());
        QCOMPARE(m_line->forwardHistory().size(), 1);
    }

    // When there is no back entry to drop, the newest forward entry is dropped instead, even for
    // an id that matches nothing.
    void removedAccountWithEmptyBackDropsNewestForward()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/b"));
        m_line->onNavigation(0);
        showAccount(QStringLiteral("/a"));
        QVERIFY(m_line->backHistory().isEmpty());
        m_line->removeData(QUuid::createUuid());
        QVERIFY(m_line->forwardHistory().isEmpty());
    }

    void copyPath_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("copied");
        // Account paths are copied as object prefixes: the leading slash goes and a closing one is
        // added, "/photos" becoming "photos/", and the root becomes an empty text. Local paths are
        // copied unchanged.
        QTest::newRow("account root") << AmazonS3 << "/" << "";
        QTest::newRow("account folder") << AmazonS3 << "/photos" << "photos/";
        QTest::newRow("local folder") << Local << "/tmp/x" << "/tmp/x";
    }

    void copyPath()
    {
        QFETCH(int, type);
        QFETCH(QString, path);
        QFETCH(QString, copied);
        m_line->setPath(path, QStringLiteral("Root"), type, type == Local ? m_rootId : AccountId, false);
        // A known text is put on the clipboard first, so that an empty copy can be told from no
        // copy at all.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        m_line->actions().first()->trigger();
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }

    // After the step and before the pane's answer there is no current location. The copy then
    // replaces the clipboard with an empty text and does not give the path being left.
    void copyPathAfterBackStepIsEmpty()
    {
        showAccount(QStringLiteral("/a"));
        showAccount(QStringLiteral("/b"));
        m_line->onNavigation(0);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        m_line->onCopyPathToClipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }

    void contextMenuHoldsOnlyCopyPath()
    {
        // Under this policy Qt builds the context menu from the widget's own actions, so each
        // action added to the line also appears in the menu. copyPath() relies on "Copy path"
        // being the first.
        QCOMPARE(m_line->contextMenuPolicy(), Qt::ActionsContextMenu);
        QCOMPARE(m_line->actions().size(), 1);
        QCOMPARE(m_line->actions().first()->text(), QStringLiteral("Copy path"));
    }

    void homeButtonLeadsToDefaultPath_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("sameId");
        QTest::addColumn<QString>("expected");
        // A local tab goes to the user's home folder, whatever default path was set. An account
        // tab uses the default path only if it was set for the account shown; otherwise the result
        // is empty.
        QTest::newRow("local tab takes home") << Local << false << QDir::homePath();
        QTest::newRow("account tab, its id") << AmazonS3 << true << "photos/2019/";
        QTest::newRow("account tab, other id") << AmazonS3 << false << "";
    }

    void homeButtonLeadsToDefaultPath()
    {
        QFETCH(int, type);
        QFETCH(bool, sameId);
        QFETCH(QString, expected);
        const QUuid id = type == Local ? m_rootId : AccountId;
        m_line->setPath(QStringLiteral("/"), QStringLiteral("Root"), type, id, false);
        m_line->setDefaultPath(QStringLiteral("photos/2019/"), sameId ? id : OtherAccountId);
        QCOMPARE(m_line->defaultPath(), expected);

        QTest::mouseClick(m_line->findChild<QToolButton*>(), Qt::LeftButton);
        // The button requests the default path even when it is empty, together with the id of the
        // current location and not the id the default was set for.
        QCOMPARE(m_pressed->takeLast(), (QVariantList{expected, id}));
    }

    void locationMenuReportsKindAndId()
    {
        AccountsTest::reset();
        QVERIFY(AccountsTest::add(AccountId.toString(), QStringLiteral("Photos"), QStringLiteral("AmazonS3")));
        NRQ::Skovel::Models::AccountModel accounts;
        accounts.load();
        QSignalSpy activated(m_line.get(), &PathLineWidget::activated);
        // Shared with the timer's lambda, which fills the list while createContextMenu() is still
        // running.
        const auto texts = std::make_shared<QStringList>();
        // A menu that never runs its loop takes the call with it.
        QObject context;
        // The menu runs its own event loop inside createContextMenu(), so the reaction has to be
        // scheduled before the call and fires from within that loop.
        QTimer::singleShot(0, &context, [texts]() {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                *texts << action->text();
            // The account comes last in the menu. Triggering its action emits activated, and
            // closing the menu then lets createContextMenu() return.
            menu->actions().last()->trigger();
            menu->close();
        });
        m_line->createContextMenu();
        // The root volume, then the account.
        QCOMPARE(texts->size(), 2);
        QCOMPARE(texts->last(), QStringLiteral("Photos"));
        QCOMPARE(activated.count(), 1);
        // The arguments are the kind and the id: 2 for the AmazonS3 account added above, in the
        // same numbering as the type of setPath().
        QCOMPARE(activated.at(0), (QVariantList{2, AccountId}));
        // The accounts are shared beyond this case and cleanup() resets only the volumes, so they
        // are cleared here.
        AccountsTest::reset();
    }

private:
    // Opens a location in the first account, always with the same root name and type, so that
    // calls differ in the path alone. It also plays the pane's answer to a pressed signal.
    void showAccount(const QString& path)
    {
        m_line->setPath(path, QStringLiteral("Photos"), AmazonS3, AccountId, false);
    }

    // One folder for the whole run: disks and files created in it by one case are still on disk in
    // the next, though the registered volumes are cleared.
    QTemporaryDir m_folder;
    QUuid m_rootId;
    std::unique_ptr<PathLineWidget> m_line;
    // Records isNavigation as (possible, direction), read in pairs by steps().
    std::unique_ptr<QSignalSpy> m_steps;
    // Records the location requests as (path, id). takeLast() removes the record it checks, so a
    // later check cannot match an old request.
    std::unique_ptr<QSignalSpy> m_pressed;
};

SKOVEL_TEST_MAIN(TestPathLineWidget)
#include "tst_pathlinewidget.moc"
