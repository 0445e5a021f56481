// Deletion on the scripted server: what counts as deleted, what is an error, and how a
// static large object takes the segments its manifest names with it.

#include "swiftscripted.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;

namespace {

// Builds a list item in the form delete_() takes. The folder flag is left out for files instead of
// being set to false.
QJsonObject entry(const QString& name, bool folder = false)
{
    QJsonObject object{{QStringLiteral("Name"), name}};
    if (folder)
        object.insert(QStringLiteral("isFolder"), true);
    return object;
}

// Lists the requests as "METHOD target". It starts at index 1 to skip the login, so index 0 of the
// result is the first request to the storage; with no request beyond the login the list is empty.
QStringList calls(const QList<NrqTest::RecordedRequest>& requests)
{
    QStringList out;
    for (int i = 1; i < requests.size(); ++i)
        out << QString::fromLatin1(requests.at(i).method + ' ' + requests.at(i).target);
    return out;
}

} // namespace

// Scripts a login reply, a reply to the HEAD that looks at the object, and then the replies to
// what the deletion sends. The queue is consumed in order, so the scripted replies must stand in
// the same order as the expected requests. The tests then compare both the outcome of delete_()
// and the exact sequence of requests, since a wrong order could lose the manifest while segments
// remain.
class TestSwiftDelete : public QObject
{
    Q_OBJECT

private:
    ScriptedHttpServer m_server;

private slots:
    void init() { m_server.reset(); }

    void deleteReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QString>("kind");
        QTest::newRow("204 deleted") << 204 << QByteArray() << "none";
        // An object that disappears between the HEAD and the DELETE counts as deleted, with or
        // without an error page.
        QTest::newRow("vanished: 404 page") << 404 << QByteArray("Not Found") << "none";
        QTest::newRow("vanished: 404 without page") << 404 << QByteArray() << "none";
        QTest::newRow("403 refused") << 403 << QByteArray("Forbidden") << "AccessDenied";
        QTest::newRow("400 refused") << 400 << QByteArray() << "BadRequest";
        QTest::newRow("409 refused") << 409 << QByteArray("Conflict") << "Operation";
    }

    // Only a 204 or a real "not found" is a deletion; any other refusal is an error.
    void deleteReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, title);
        QFETCH(QString, kind);
        FastRetries fast;
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue({login(m_server), ScriptedReply(200)});
        // An empty title stands for a reply without a body. It is the default reply, not a queued
        // one, so a repeated DELETE would meet the same answer.
        m_server.setDefaultReply(title.isEmpty() ? ScriptedReply(status) : page(status, title, "t"));
        // Starts as false, so an exception leaves it false and the check below can expect true
        // exactly for the rows without an error.
        bool result = false;
        const Outcome o = outcome([&] { result = probe->delete_(QStringLiteral("c"), entry(QStringLiteral("/a b.txt"))); });
        QCOMPARE(o.kind, kind);
        QCOMPARE(result, kind == QLatin1String("none"));
        const QStringList sent = calls(m_server.requests());
        // value() gives an empty string for a missing request, so a short list fails the
        // comparison instead of asserting. The space becomes %20, and the leading slash of "/a
        // b.txt" does not produce a second one after the container.
        QCOMPARE(sent.value(0), QStringLiteral("HEAD ") + QString::fromLatin1(Account) + QStringLiteral("/c/a%20b.txt?multipart-manifest=get"));
        QCOMPARE(sent.value(1), QStringLiteral("DELETE ") + QString::fromLatin1(Account) + QStringLiteral("/c/a%20b.txt"));
    }

    // A 404 to the HEAD already settles the matter: the call returns true after the login and the
    // HEAD, and no DELETE is sent.
    void alreadyGone()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue({login(m_server), ScriptedReply(404)});
        QVERIFY(probe->delete_(QStringLiteral("c"), entry(QStringLiteral("/gone"))));
        QCOMPARE(m_server.requestCount(), 2);
    }

    // The entry "dir" has no slash of its own. The folder flag adds the final one, so the marker
    // object "dir/" is deleted and not an object called "dir".
    void folderEntryNamesItsMarker()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue({login(m_server), ScriptedReply(200), ScriptedReply(204)});
        QVERIFY(probe->delete_(QStringLiteral("c"), entry(QStringLiteral("dir"), true)));
        QCOMPARE(calls(m_server.requests()).value(1), QStringLiteral("DELETE ") + QString::fromLatin1(Account) + QStringLiteral("/c/dir/"));
    }

    // The manifest names the segments, wherever they are; they go first, then the manifest.
    void staticLargeObject()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        // The first part of each name is the container, so the second segment lies in "other box"
        // and not in "c".
        const QByteArray manifest = "[{\"name\": \"/c/old/~segments/o/o_1\", \"bytes\": 5},"
                                    " {\"name\": \"/other box/seg 2\", \"bytes\": 5}]";
        // The replies in order: login, HEAD, the manifest itself, first segment deleted, second
        // segment already gone, manifest deleted. The 404 must not stop the deletion, or an
        // attempt broken off halfway could not be completed later.
        m_server.enqueue({login(m_server), ScriptedReply(200).header("X-Static-Large-Object", "True"),
                          ScriptedReply(200, manifest).header("X-Static-Large-Object", "True").header("Content-Type", "application/json"),
                          ScriptedReply(204), ScriptedReply(404), ScriptedReply(204)});
        QVERIFY(probe->delete_(QStringLiteral("c"), entry(QStringLiteral("/o"))));
        const QString account = QString::fromLatin1(Account);
        QCOMPARE(calls(m_server.requests()),
                 (QStringList{QStringLiteral("HEAD ") + account + QStringLiteral("/c/o?multipart-manifest=get"),
                              QStringLiteral("GET ") + account + QStringLiteral("/c/o?multipart-manifest=get"),
                              QStringLiteral("DELETE ") + account + QStringLiteral("/c/old/~segments/o/o_1"),
                              QStringLiteral("DELETE ") + account + QStringLiteral("/other%20box/seg%202"),
                              QStringLiteral("DELETE ") + account + QStringLiteral("/c/o")}));
    }

    // A segment that cannot be deleted stops before the manifest: a new attempt finds it again.
    void failedSegmentKeepsTheManifest()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        const QByteArray manifest = "[{\"name\": \"/c/s1\"}, {\"name\": \"/c/s2\"}]";
        m_server.enqueue({login(m_server), ScriptedReply(200).header("X-Static-Large-Object", "True"),
                          ScriptedReply(200, manifest).header("X-Static-Large-Object", "True"),
                          page(403, "Forbidden", "no")});
        QCOMPARE(outcome([&] { probe->delete_(QStringLiteral("c"), entry(QStringLiteral("/o"))); }).kind,
                 QStringLiteral("AccessDenied"));
        // Login, HEAD, GET and the DELETE of s1 make four. Neither s2 nor the object itself was
        // touched, so the manifest still names both segments.
        QCOMPARE(m_server.requestCount(), 4);
    }

    // With X-Object-Manifest present the static header is disregarded: the manifest is not
    // fetched, and after the HEAD a single DELETE removes the object alone.
    void dynamicLargeObjectKeepsItsSegments()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue({login(m_server),
                          ScriptedReply(200).header("X-Static-Large-Object", "True").header("X-Object-Manifest", "c/segs/"),
                          ScriptedReply(204)});
        QVERIFY(probe->delete_(QStringLiteral("c"), entry(QStringLiteral("/o"))));
        QCOMPARE(calls(m_server.requests()).size(), 2);
        QVERIFY(calls(m_server.requests()).at(1).startsWith(QLatin1String("DELETE")));
    }

    // A batch answer of "no errors" would claim objects deleted that were not.
    void batchDeleteIsRefused()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        QCOMPARE(outcome([&] { probe->delete_(QStringLiteral("c"), QJsonArray{entry(QStringLiteral("/a"))}); }).kind,
                 QStringLiteral("UnsupportedOperation"));
        // The limit of 0 matches the refusal. No reply is scripted, because the call has to fail
        // before it even logs in.
        QCOMPARE(probe->maxDeleteCount(), qint64(0));
        QCOMPARE(m_server.requestCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSwiftDelete)
#include "tst_swiftdelete.moc"
