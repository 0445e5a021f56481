// The local search: names matched without regard to case (suffixes included, an empty
// text matching everything), hidden entries only when shown, links to files reported as
// files, links to folders listed but a link back to an ancestor never entered, the row
// format, a stop that suppresses every further row, and a stop that comes while a storage
// page is in flight making that page the last one asked for.

#include "Core/Search/searchmanager.h"
#include "Core/Settings/settingsmanager.h"
#include "GUI/Delegates/datetimedelegate.h"

#include "fakeconnection.h"
#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using NRQ::Skovel::Core::Search::SearchManager;
using NRQ::Skovel::Core::Settings::SettingsManager;

namespace {

// Rows as the search thread and the folder-scan thread emit them.
class Collector
{
public:
    // The rows are shared with the slot, which runs on the search's threads and stays
    // connected as long as the manager lives.
    explicit Collector(SearchManager& manager)
    {
        QObject::connect(&manager, &SearchManager::searchResult, &manager, [seen = m_seen](const QJsonObject& row) {
            QMutexLocker lock(&seen->mutex);
            seen->rows.append(row);
        }, Qt::DirectConnection);
    }

    QList<QJsonObject> rows() const
    {
        QMutexLocker lock(&m_seen->mutex);
        return m_seen->rows;
    }

    QStringList names() const
    {
        QStringList list;
        for (const QJsonObject& row : rows())
            list << row.value("Name").toString();
        list.sort();
        return list;
    }

private:
    struct Seen
    {
        QMutex mutex;
        QList<QJsonObject> rows;
    };
    const std::shared_ptr<Seen> m_seen = std::make_shared<Seen>();
};

bool touch(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

class TestSearchManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QDir root(m_root.path());
        QVERIFY(root.mkpath("DOCUMENTS"));
        QVERIFY(root.mkpath("sub/deep"));
        QVERIFY(root.mkpath(".hiddendir"));
        QVERIFY(touch(root.filePath("MyDocs.txt"), "12345"));
        QVERIFY(touch(root.filePath("DOCUMENTS/report.pdf")));
        QVERIFY(touch(root.filePath("sub/deep/notes.pdf")));
        QVERIFY(touch(root.filePath("README")));
        QVERIFY(touch(root.filePath(".hidden.txt")));
        QVERIFY(touch(root.filePath(".hiddendir/doc-in-hidden.txt")));
        // A link to a file, and two links back to ancestors of where they lie.
        QVERIFY(QFile::link(root.filePath("MyDocs.txt"), root.filePath("sub/linked-doc")));
        QVERIFY(QFile::link(m_root.path(), root.filePath("loop")));
        QVERIFY(QFile::link(root.filePath("sub"), root.filePath("sub/deep/up")));
        SettingsManager::instance().setUseCurrentDir(true);
        QVERIFY(FakeConnection::registerOnce());
    }

    void init() { SettingsManager::instance().setShowHidden(false); }

    void byName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("doc") << "doc" << false << QStringList{"DOCUMENTS", "MyDocs.txt", "linked-doc"};
        QTest::newRow("suffix") << ".pdf" << false << QStringList{"notes.pdf", "report.pdf"};
        QTest::newRow("case") << "NOTES" << false << QStringList{"notes.pdf"};
        QTest::newRow("no hit") << "zzz" << false << QStringList{};
        QTest::newRow("hidden shown") << "doc" << true
                                      << QStringList{"DOCUMENTS", "MyDocs.txt", "doc-in-hidden.txt", "linked-doc"};
        QTest::newRow("hidden folder") << "hidden" << true << QStringList{".hidden.txt", ".hiddendir", "doc-in-hidden.txt"};
        QTest::newRow("hidden not shown") << "hidden" << false << QStringList{};
        QTest::newRow("everything") << "" << false
                                    << QStringList{"DOCUMENTS", "MyDocs.txt", "README", "deep", "linked-doc", "loop",
                                                   "notes.pdf", "report.pdf", "sub", "up"};
    }

    void byName()
    {
        QFETCH(QString, text);
        QFETCH(bool, hidden);
        QFETCH(QStringList, names);
        SettingsManager::instance().setShowHidden(hidden);
        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(SearchManager::Local, m_root.path(), text, QVariantMap());
        QCOMPARE(rows.names(), names);
    }

    void rowFormat()
    {
        SearchManager manager;
        Collector collector(manager);
        manager.searchStarted(SearchManager::Local, m_root.path(), "doc", QVariantMap());
        QHash<QString, QJsonObject> byName;
        for (const QJsonObject& row : collector.rows())
            byName.insert(row.value("Name").toString(), row);

        const QJsonObject file = byName.value("MyDocs.txt");
        QCOMPARE(file.value("Type").toString(), QStringLiteral("txt"));
        QCOMPARE(file.value("Size").toString(), QStringLiteral("5 bytes"));
        QCOMPARE(file.value("Bytes").toDouble(), 5.0);
        QCOMPARE(file.value("RootPath").toString(), m_root.path());
        QCOMPARE(file.value("DateModified").toString(),
                 NRQ::Skovel::GUI::Delegates::DateTimeDelegate::dateText(QFileInfo(m_root.filePath("MyDocs.txt")).lastModified()));
        QVERIFY(!file.contains("Config"));

        const QJsonObject folder = byName.value("DOCUMENTS");
        QCOMPARE(folder.value("Type").toString(), QStringLiteral("Folder"));
        QCOMPARE(folder.value("Size").toString(), QStringLiteral("--"));
        QCOMPARE(folder.value("Bytes").toDouble(), 0.0);
        QCOMPARE(folder.value("RootPath").toString(), m_root.path());

        // A link to a file has the size of its target and lies where the link lies.
        const QJsonObject link = byName.value("linked-doc");
        QCOMPARE(link.value("Size").toString(), QStringLiteral("5 bytes"));
        QCOMPARE(link.value("RootPath").toString(), m_root.filePath("sub"));
        QCOMPARE(link.value("Type").toString(), QString());
    }

    void aStopSuppressesEveryFurtherRow()
    {
        SearchManager manager;
        const auto delivered = std::make_shared<QAtomicInt>();
        SearchManager* stopped = &manager; // the sender: the slot runs only while it lives
        connect(&manager, &SearchManager::searchResult, &manager, [stopped, delivered](const QJsonObject&) {
            delivered->ref();
            stopped->searchStopped();
        }, Qt::DirectConnection);
        manager.searchStarted(SearchManager::Local, m_root.path(), "", QVariantMap());
        // One row per thread at most: the file walk and the folder scan.
        QVERIFY2(delivered->loadRelaxed() <= 2, qPrintable(QString::number(delivered->loadRelaxed())));
        QVERIFY(delivered->loadRelaxed() >= 1);

        // The same manager searches again from the start.
        disconnect(&manager, &SearchManager::searchResult, &manager, nullptr);
        Collector again(manager);
        manager.searchStarted(SearchManager::Local, m_root.path(), ".pdf", QVariantMap());
        QCOMPARE(again.names(), (QStringList{"notes.pdf", "report.pdf"}));
    }

    void aStopDuringAPageEndsTheListing()
    {
        FakeConnection::reset();
        SettingsManager::instance().setUseCache(false);
        const auto restore = qScopeGuard([]() { FakeConnection::reset(); });
        SearchManager manager;
        Collector rows(manager);
        FakeConnection::script().listing = [&manager](const QString&, const QString&, QString& marker) {
            // Asked from elsewhere while this page is on its way; more pages would follow.
            manager.searchStopped();
            marker = QStringLiteral("more");
            return QJsonDocument(QJsonArray{QJsonObject{{"Name", "/f.txt"}, {"Size", 1}}});
        };
        QVariantMap config = FakeConnection::config();
        config.insert("ContainerName", "bucket");
        manager.searchStarted(SearchManager::Cloud, "bucket/", "", config);
        QCOMPARE(FakeConnection::script().listingCalls.load(), 1);
        QVERIFY(rows.rows().isEmpty());
    }

    void otherStorageTypesDoNothing()
    {
        SearchManager manager;
        Collector rows(manager);
        manager.searchStarted(7, m_root.path(), "", QVariantMap());
        QVERIFY(rows.rows().isEmpty());
    }

    void cacheFilesAreNamedByUuidsOnly_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("named");
        QTest::newRow("braced") << QUuid::createUuid().toString() << true;
        QTest::newRow("without braces") << QUuid::createUuid().toString(QUuid::WithoutBraces) << true;
        QTest::newRow("a path") << "../../escape" << false;
        QTest::newRow("uuid and more") << QUuid::createUuid().toString() + "/../x" << false;
        QTest::newRow("empty") << "" << false;
    }

    void cacheFilesAreNamedByUuidsOnly()
    {
        QFETCH(QString, id);
        QFETCH(bool, named);
        const QString file = SearchManager::cacheFile(id);
        QCOMPARE(!file.isEmpty(), named);
        if (named)
            QVERIFY(file.endsWith("/Cache/" + id));
    }

private:
    QTemporaryDir m_root;
};

SKOVEL_TEST_MAIN(TestSearchManager)

#include "tst_searchmanager.moc"
