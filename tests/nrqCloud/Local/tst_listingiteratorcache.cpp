/*
 * Checks how a cache of listing states stores, hands out and drops its entries. put() files a
 * state under a key and take() hands it out and forgets it, so a caller that wants to go on later
 * has to put it back. Entries also go when there are too many or when they get too old. Each test
 * builds its own cache, and the two about order and age move a fake clock instead of waiting.
 */
#include "Local/folderwalk.h"
#include "Local/listingiteratorcache.h"

#include "fakeclock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>

using NRQ::Cloud::Api::ListingIteratorCache;
using NRQ::Cloud::Api::ListingIteratorState;

namespace {

// Sets only the prefix, which is enough to tell one state from another in the checks.
QSharedPointer<ListingIteratorState> makeState(const QString& prefix)
{
    QSharedPointer<ListingIteratorState> state(new ListingIteratorState);
    state->prefix = prefix;
    return state;
}

} // namespace

class TestListingIteratorCache : public QObject
{
    Q_OBJECT

private slots:
    void takeRemovesTheEntry();
    void putReplacesTheSameKey();
    void countLimitDropsTheOldest();
    void expiredEntriesAreDropped();
    void droppedWalksCloseTheirFolders();
};

void TestListingIteratorCache::takeRemovesTheEntry()
{
    ListingIteratorCache cache;
    const auto state = makeState(QStringLiteral("a"));
    cache.put(QStringLiteral("k"), state);
    // Shared pointers compare by address, so this expects the very same object back and not an
    // equal copy.
    QCOMPARE(cache.take(QStringLiteral("k")), state);
    QVERIFY(cache.take(QStringLiteral("k")).isNull());
    QVERIFY(cache.take(QStringLiteral("other")).isNull());
    QCOMPARE(cache.size(), 0);
}

void TestListingIteratorCache::putReplacesTheSameKey()
{
    ListingIteratorCache cache;
    cache.put(QStringLiteral("k"), makeState(QStringLiteral("first")));
    cache.put(QStringLiteral("k"), makeState(QStringLiteral("second")));
    QCOMPARE(cache.size(), 1);
    QCOMPARE(cache.take(QStringLiteral("k"))->prefix, QStringLiteral("second"));
}

void TestListingIteratorCache::countLimitDropsTheOldest()
{
    NrqTest::FakeClock clock;
    // Room for two entries, so the third put has to push one out.
    ListingIteratorCache cache(2);
    cache.setClock(clock.now());
    cache.put(QStringLiteral("1"), makeState(QStringLiteral("1")));
    // A step between the puts gives each entry its own time, which leaves no doubt about which one
    // is the oldest.
    clock.advanceMs(1);
    cache.put(QStringLiteral("2"), makeState(QStringLiteral("2")));
    clock.advanceMs(1);
    cache.put(QStringLiteral("3"), makeState(QStringLiteral("3")));
    QCOMPARE(cache.size(), 2);
    QVERIFY(cache.take(QStringLiteral("1")).isNull());
    QVERIFY(!cache.take(QStringLiteral("2")).isNull());
    QVERIFY(!cache.take(QStringLiteral("3")).isNull());
}

void TestListingIteratorCache::expiredEntriesAreDropped()
{
    NrqTest::FakeClock clock;
    // Ten entries at most, each kept for 5 ms. The count is never reached here, so an entry can
    // only go because of its age.
    ListingIteratorCache cache(10, 5);
    cache.setClock(clock.now());
    // At its age limit an entry is still there; a millisecond later it is gone.
    cache.put(QStringLiteral("kept"), makeState(QStringLiteral("kept")));
    // Age 5 against a limit of 5: the limit itself still counts as fresh, while the 6 ms used
    // further down is past it.
    clock.advanceMs(5);
    QVERIFY(!cache.take(QStringLiteral("kept")).isNull());
    cache.put(QStringLiteral("old"), makeState(QStringLiteral("old")));
    clock.advanceMs(6);
    QVERIFY(cache.take(QStringLiteral("old")).isNull());
    cache.put(QStringLiteral("a"), makeState(QStringLiteral("a")));
    clock.advanceMs(6);
    // Storing another entry also clears out the expired ones.
    cache.put(QStringLiteral("b"), makeState(QStringLiteral("b")));
    // The size is read before take() is called for "a", so it shows that the put of "b" did the
    // clearing. Asking for "a" first could hide that.
    QCOMPARE(cache.size(), 1);
    QVERIFY(cache.take(QStringLiteral("a")).isNull());
}

void TestListingIteratorCache::droppedWalksCloseTheirFolders()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("d/e")));

    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    const int before = openDescriptors();
    ListingIteratorCache cache(4);
    // Far more walks than the cache has room for: of 200 states put in, 196 have to be dropped
    // along the way.
    for (int i = 0; i < 200; ++i) {
        auto state = makeState(QString::number(i));
        NRQ::Cloud::Api::FolderHandle folder(
            ::open(QFile::encodeName(tmp.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        QVERIFY(folder.isValid());
        // The handle is moved into the walk, so from here on the walk owns the descriptor and the
        // local handle must not be used again.
        state->iterator.reset(new NRQ::Cloud::Api::FolderWalk(std::move(folder), true));
        // Into the sub folders: every level of the walk holds a descriptor.
        QVERIFY(state->iterator->next());
        // The tree is a single chain, so the first step yields "d" and this one "d/e".
        QVERIFY(state->iterator->next());
        // The local pointer ends with each pass, which leaves the cache holding the state and the
        // walk inside it.
        cache.put(QString::number(i), state);
    }
    QCOMPARE(cache.size(), 4);
    QVERIFY2(openDescriptors() - before <= 4 * 3,
             qPrintable(QStringLiteral("descriptors left open: %1").arg(openDescriptors() - before)));
    cache.clear();
    QCOMPARE(openDescriptors(), before);
}

QTEST_GUILESS_MAIN(TestListingIteratorCache)
#include "tst_listingiteratorcache.moc"
