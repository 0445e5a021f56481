// The registry of parked SFTP listings: taken out while used, replaced by key, bounded.

#include "Sftp/diriteratorcache.h"
#include "Sftp/ftpdiriterator.h"

#include <QtTest>

using NRQ::Cloud::Api::DirIteratorCache;
using NRQ::Cloud::Api::FTPDirIterator;

namespace {

QSharedPointer<FTPDirIterator> walk(const QString& prefix, const QString& marker = QString())
{
    return QSharedPointer<FTPDirIterator>::create(nullptr, QUrl(QStringLiteral("sftp://h/root/")), prefix, QString(),
                                                  marker);
}

} // namespace

class TestDirIteratorCache : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        DirIteratorCache::instance().clear();
        DirIteratorCache::instance().setCapacity(DirIteratorCache::DefaultCapacity);
    }

    void keys();
    void takeRemoves();
    void sameKeyReplaces();
    void oldestGoesFirst();
    void iteratorWithoutStorageHasNothing();
};

void TestDirIteratorCache::keys()
{
    QCOMPARE(FTPDirIterator::makeKey(QUrl(QStringLiteral("sftp://h/root/")), QString(), QString(), QString()),
             QStringLiteral("|sftp://h/root/|||"));
    QCOMPARE(FTPDirIterator::makeKey(QUrl(QStringLiteral("sftp://h/r/")), QStringLiteral("p/"), QStringLiteral("/"),
                                     QStringLiteral("/r/p/x")),
             QStringLiteral("|sftp://h/r/|p/|/|/r/p/x"));
    auto iterator = walk(QStringLiteral("p/"));
    iterator->regenerateKey(QStringLiteral("/root/p/m"));
    QCOMPARE(iterator->key(), QStringLiteral("|sftp://h/root/|p/||/root/p/m"));
}

void TestDirIteratorCache::takeRemoves()
{
    auto iterator = walk(QStringLiteral("a/"));
    DirIteratorCache::instance().park(iterator);
    QCOMPARE(DirIteratorCache::instance().size(), 1);
    QCOMPARE(DirIteratorCache::instance().take(iterator->key()), iterator);
    QVERIFY(DirIteratorCache::instance().take(iterator->key()).isNull());
    QCOMPARE(DirIteratorCache::instance().size(), 0);
}

void TestDirIteratorCache::sameKeyReplaces()
{
    auto first = walk(QStringLiteral("a/"));
    auto second = walk(QStringLiteral("a/"));
    DirIteratorCache::instance().park(first);
    DirIteratorCache::instance().park(second);
    QCOMPARE(DirIteratorCache::instance().size(), 1);
    QCOMPARE(DirIteratorCache::instance().take(first->key()), second);
}

void TestDirIteratorCache::oldestGoesFirst()
{
    DirIteratorCache::instance().setCapacity(2);
    auto a = walk(QStringLiteral("a/"));
    auto b = walk(QStringLiteral("b/"));
    auto c = walk(QStringLiteral("c/"));
    DirIteratorCache::instance().park(a);
    DirIteratorCache::instance().park(b);
    // Parked again, b is the newest.
    DirIteratorCache::instance().park(DirIteratorCache::instance().take(a->key()));
    DirIteratorCache::instance().park(c);
    QCOMPARE(DirIteratorCache::instance().size(), 2);
    QVERIFY(DirIteratorCache::instance().take(b->key()).isNull());
    QVERIFY(!DirIteratorCache::instance().take(a->key()).isNull());
    QVERIFY(!DirIteratorCache::instance().take(c->key()).isNull());
    DirIteratorCache::instance().park(a);
    DirIteratorCache::instance().setCapacity(0);
    QCOMPARE(DirIteratorCache::instance().size(), 0);
}

void TestDirIteratorCache::iteratorWithoutStorageHasNothing()
{
    auto iterator = walk(QStringLiteral("docs/rep"));
    QVERIFY(!iterator->hasNext());
    // Lines can still be read in; without a storage nothing is handed out.
    iterator->parsePaths(QStringLiteral("/root/docs/"),
                         "-rw-r--r-- 1 u g 1 Jan 1 2020 report.txt\n-rw-r--r-- 1 u g 1 Jan 1 2020 other.txt\n");
    QVERIFY(!iterator->isEmptyFolder());
    QCOMPARE(iterator->marker(), QStringLiteral("/root/docs/report.txt"));
    QVERIFY(!iterator->hasNext());
    // A listing whose entries the prefix all leaves out reads as empty.
    iterator->parsePaths(QStringLiteral("/root/docs/"), "-rw-r--r-- 1 u g 1 Jan 1 2020 other.txt\n");
    QVERIFY(iterator->isEmptyFolder());
    iterator->setStorageObject(nullptr);
    QVERIFY(!iterator->hasNext());
}

QTEST_GUILESS_MAIN(TestDirIteratorCache)
#include "tst_diriteratorcache.moc"
