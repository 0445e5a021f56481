// B2 deletion: a file is gone when every version of its name is gone, whether the record
// names one version or none; other names are untouched, and errors pass out.

#include "b2fixture.h"

using namespace NRQ::Cloud::Api;
using NrqTest::B2Fixture;
using NrqTest::B2FakeServer;
using NrqTest::B2Log;
using NrqTest::thrownBy;

// Runs single and batch deletes against the fake B2 server, then judges them by the versions the
// server still holds and the requests it recorded. Each test builds its own fixture, so stored
// versions and request counts start fresh. A delete is checked from both ends: the return value or
// the exception on the client's side, and the number and content of the version deletions on the
// server's. initTestCase has to succeed first, as the fixtures rely on the process setup it does.
class TestB2Delete : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    void everyVersionGoes_data()
    {
        QTest::addColumn<bool>("withFileId");
        // Records may carry the name with or without the leading "/"; both have to reach the same
        // stored file.
        QTest::addColumn<bool>("rootedName");
        QTest::newRow("listing record") << true << false;
        QTest::newRow("record with a rooted name") << true << true;
        QTest::newRow("record without file id") << false << false;
    }

    void everyVersionGoes()
    {
        QFETCH(bool, withFileId);
        QFETCH(bool, rootedName);
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        b2->upload(container, "/docs/a.txt", QVariantMap(), QByteArray("old"), QUuid());
        b2->upload(container, "/docs/a.txt", QVariantMap(), QByteArray("older? no, newer"), QUuid());
        const QJsonObject newest = b2->upload(container, "/docs/a.txt", QVariantMap(), QByteArray("newest"), QUuid());
        // This name begins with the deleted one, so a delete that matched by prefix instead of by
        // the whole name would take it too.
        b2->upload(container, "/docs/a.txt.old", QVariantMap(), QByteArray("kept"), QUuid());
        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "docs/a.txt").size(), 3);

        QJsonObject record{{"Name", rootedName ? "/docs/a.txt" : "docs/a.txt"}};
        if (withFileId)
            record.insert("fileId", newest.value("fileId"));
        // With no file id in the record, the versions have to be found by name; with one, the
        // older two still have to be found that way.
        QVERIFY(b2->delete_(container, record));

        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "docs/a.txt").size(), 0);
        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "docs/a.txt.old").size(), 1);
        // One request per version: three uploads of the name give three deletions, and none of
        // them may name the ".old" neighbour.
        const auto deletions = fixture.server.requests("b2_delete_file_version");
        QCOMPARE(deletions.size(), 3);
        for (const auto& deletion : deletions)
            QCOMPARE(deletion.json().value("fileName").toString(), QStringLiteral("docs/a.txt"));
        // The version the record names goes first, before those found by listing.
        if (withFileId)
            QCOMPARE(deletions.first().json().value("fileId"), newest.value("fileId"));
        // The name no longer lists: no older content takes the deleted file's place.
        QString marker;
        // The one entry left under "/docs/" is a.txt.old.
        QCOMPARE(b2->listing(container, "/docs/", marker, "/", 100).array().size(), 1);
    }

    void alreadyGone()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        // By name: nothing left is nothing to do.
        QVERIFY(b2->delete_(container, QJsonObject{{"Name", "never-there.txt"}}));
        // By a version B2 does not hold: B2's refusal is the caller's to see.
        const NrqTest::Thrown thrown =
            thrownBy([&] { b2->delete_(container, QJsonObject{{"Name", "gone.txt"}, {"fileId", "4_z_gone"}}); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::Operation"));
        QCOMPARE(thrown.code, 400);
        // Folder entries stand for no object of B2's.
        QVERIFY(b2->delete_(container, QJsonObject{{"Name", "docs/"}, {"isFolder", true}}));
        // The one request is that for "4_z_gone"; neither the unknown name nor the folder entry
        // sent a deletion.
        QCOMPARE(fixture.server.count("b2_delete_file_version"), 1);
    }

    void repeatedPassDoesNotAskAgainForTheNamedVersion()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QJsonObject one = b2->upload(fixture.container(), "/x.txt", QVariantMap(), QByteArray("x"), QUuid());
        // The 503 hits the search for further versions, when the named version has already been
        // deleted.
        fixture.server.inject("b2_list_file_versions", B2FakeServer::error(503, "service_unavailable", "busy"));
        QVERIFY(b2->delete_(fixture.container(), QJsonObject{{"Name", "x.txt"}, {"fileId", one.value("fileId")}}));
        // A repeat that began again with the named version would get B2's refusal of an unknown
        // version and turn a good delete into an error. So the deletion is sent once, and the
        // listing twice: the failed one and its repeat.
        QCOMPARE(fixture.server.count("b2_delete_file_version"), 1);
        QCOMPARE(fixture.server.count("b2_list_file_versions"), 2);
    }

    void keyThatCannotListFiles()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        b2->upload(container, "/x.txt", QVariantMap(), QByteArray("1"), QUuid());
        const QJsonObject newest = b2->upload(container, "/x.txt", QVariantMap(), QByteArray("2"), QUuid());
        QStringList capabilities = B2FakeServer::allCapabilities();
        capabilities.removeAll("listFiles");
        fixture.server.setCapabilities(B2Fixture::KeyId, capabilities);
        // Connected after the change, so its authorization comes under the reduced capabilities.
        const auto limited = fixture.connect();
        QVERIFY(limited->delete_(container, QJsonObject{{"Name", "x.txt"}, {"fileId", newest.value("fileId")}}));
        // The named version goes and the older one stays, since it cannot be found without
        // listing. The delete still reports success, and the log line below is the sign of what
        // remains.
        QCOMPARE(fixture.server.versions(B2Fixture::Bucket, "x.txt").size(), 1);
        QCOMPARE(B2Log::matching("older versions of the file may remain: x.txt").size(), 1);
        // Without a file id it can only ask B2, which refuses an empty one.
        QCOMPARE(thrownBy([&] { limited->delete_(container, QJsonObject{{"Name", "x.txt"}}); }).cls,
                 QStringLiteral("Exception::BadRequest"));
        QCOMPARE(fixture.server.requests("b2_delete_file_version").last().json().value("fileId").toString(), QString(""));
    }

    void batchDeleteIsRefused()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        QCOMPARE(thrownBy([&] { b2->delete_(fixture.container(), QJsonArray()); }).cls,
                 QStringLiteral("Exception::UnsupportedOperation"));
        // A batch of one is refused like an empty one; it is not turned into a single delete.
        QCOMPARE(thrownBy([&] { b2->delete_(fixture.container(), QJsonArray{QJsonObject{{"Name", "a"}}}); }).cls,
                 QStringLiteral("Exception::UnsupportedOperation"));
        // The refusal comes before any traffic, even the authorization.
        QVERIFY(fixture.server.requests().isEmpty());
        QCOMPARE(b2->maxDeleteCount(), qint64(0));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestB2Delete)
#include "tst_b2delete.moc"
