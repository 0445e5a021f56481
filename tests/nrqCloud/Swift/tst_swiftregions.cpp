// The account's containers on the scripted server: paging by marker to the count the
// service reports, and what ends a listing (an empty account, a page that adds nothing,
// a region that fails).

#include "swiftscripted.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;

// Lets lists of replies travel through the QVariant behind addColumn and QFETCH. The macro has to
// stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

namespace {

// Both ends are included, one name per line: names(1, 2) gives "c0001\nc0002\n". The padding to
// four digits keeps text order and number order the same.
QByteArray names(int from, int to)
{
    QByteArray body;
    for (int i = from; i <= to; ++i)
        body += "c" + QByteArray::number(i).rightJustified(4, '0') + "\n";
    return body;
}

// The total is the count for the whole account, not for this page; the listing compares it with
// what it has gathered so far.
ScriptedReply page(const QByteArray& body, int total)
{
    return ScriptedReply(200, body).header("X-Account-Container-Count", QByteArray::number(total));
}

// Decodes the marker fully, so tests compare the container name and not its escaped form.
QString markerOf(const NrqTest::RecordedRequest& request)
{
    const QUrlQuery query(QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
    return query.queryItemValue(QStringLiteral("marker"), QUrl::FullyDecoded);
}

} // namespace

class TestSwiftRegions : public QObject
{
    Q_OBJECT

private:
    // One server serves all the tests, so init() clears it before each of them; otherwise replies
    // and request counts would carry over.
    ScriptedHttpServer m_server;

private slots:
    void init() { m_server.reset(); }

    // The count of 2500 takes three pages of at most 1000 names, and with the login that makes
    // four requests. Each further page asks for the names after the last one received.
    void pagesToTheCount()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue({login(m_server), page(names(1, 1000), 2500), page(names(1001, 2000), 2500),
                          page(names(2001, 2500), 2500)});
        const QJsonArray all = probe->containers().array();
        QCOMPARE(all.size(), 2500);
        // The last entry shows that the pages were appended in order. Its region is empty because
        // this login reports no named region.
        QCOMPARE(all.at(2499).toObject(), (QJsonObject{{QStringLiteral("Name"), QStringLiteral("c2500")},
                                                       {QStringLiteral("Region"), QString()}}));
        const QList<NrqTest::RecordedRequest> requests = m_server.requests();
        QCOMPARE(requests.size(), 4);
        QCOMPARE(requests.at(1).target, QByteArray(Account + "/?limit=1000"));
        QCOMPARE(markerOf(requests.at(2)), QStringLiteral("c1000"));
        QCOMPARE(markerOf(requests.at(3)), QStringLiteral("c2000"));
        // The walk over the one region moved the storage URL: the next request logs in.
        QVERIFY(probe->frame()->storageUrl().isEmpty());
        // The walk clears the storage URL but keeps the table of endpoints, whose single entry has
        // an empty name.
        QCOMPARE(probe->frame()->regionEndpoints().keys(), QStringList{QString()});
    }

    // The requests column includes the login, so 2 means one page was fetched and 3 means two.
    void endsOfAListing_data()
    {
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty lines skipped") << QList<ScriptedReply>{page("a\n\nb\n", 2)} << 2 << 2 << QString();
        // Without the account's total, a count given for a storage policy is enough to end the
        // listing without a warning.
        QTest::newRow("policy count") << QList<ScriptedReply>{ScriptedReply(200, "a\n").header(
                                             "X-Account-Storage-Policy-Policy-0-Container-Count", "1")}
                                      << 1 << 2 << QString();
        QTest::newRow("no count: first page only") << QList<ScriptedReply>{ScriptedReply(200, "a\nb\n")} << 2 << 2
                                                   << "Unknown object container count";
        // The same marker again would ask for the same page for ever.
        QTest::newRow("a page adds nothing") << QList<ScriptedReply>{page("a\n", 5), page("", 5)} << 1 << 3
                                             << "Container listing ended early";
        QTest::newRow("empty account answers 204") << QList<ScriptedReply>{ScriptedReply(204)} << 0 << 2 << QString();
    }

    void endsOfAListing()
    {
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(int, entries);
        QFETCH(int, requests);
        QFETCH(QString, warning);
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue(login(m_server));
        m_server.enqueue(replies);
        // The capture has to exist before the listing runs, or the warning would be missed.
        LogCapture log;
        QCOMPARE(probe->containers().array().size(), entries);
        QCOMPARE(m_server.requestCount(), requests);
        // Rows with an empty warning check only the entries and requests; they do not claim that
        // nothing was logged.
        if (!warning.isEmpty())
            QVERIFY(!log.matching(warning).isEmpty());
    }

    // A region that cannot be listed is an error, never an empty region.
    void failingRegionIsReported()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        // The qualified name picks the shared helper for error pages instead of the container page
        // defined above.
        m_server.enqueue({login(m_server), SwiftScripted::page(403, "Forbidden", "listing denied")});
        const Outcome o = outcome([&] { probe->containers(); });
        QCOMPARE(o.kind, QStringLiteral("AccessDenied"));
        QCOMPARE(o.message, QStringLiteral("listing denied"));
        // The walk clears the storage URL on failure too, so a later request does not continue
        // with the region that failed.
        QVERIFY(probe->frame()->storageUrl().isEmpty());
    }

    // The container name is encoded in the target. A JSON object without the exact key "Name" is
    // refused, and removeContainers() returns false; the final count of 2, login and PUT, shows
    // that neither sent a request.
    void createContainer()
    {
        auto probe = open(v1Config(m_server));
        QVERIFY(probe);
        m_server.enqueue({login(m_server), ScriptedReply(201)});
        QVERIFY(probe->createContainers(QJsonObject{{QStringLiteral("Name"), QStringLiteral("new box")}}));
        QCOMPARE(m_server.lastRequest().method, QByteArray("PUT"));
        QCOMPARE(m_server.lastRequest().target, QByteArray(Account + "/new%20box"));
        QVERIFY(!probe->createContainers(QJsonObject{{QStringLiteral("name"), QStringLiteral("x")}}));
        QVERIFY(!probe->removeContainers(QStringLiteral("new box")));
        QCOMPARE(m_server.requestCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSwiftRegions)
#include "tst_swiftregions.moc"
