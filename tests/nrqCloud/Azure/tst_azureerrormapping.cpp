// Azure error replies to exceptions: class, code, retry flag and message for every
// status and error code the mapping knows, HTML pages and unreadable bodies included;
// and, through a scripted server, which replies the engine repeats (statuses azurite
// does not produce).

#include "azuretestsupport.h"
#include "scriptedhttpserver.h"

#include "Azure/cloudazureblobprivate.h"
#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"

#include <QMutex>
#include <QUrlQuery>
#include <QtTest>

#include <typeindex>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
namespace E = NRQ::Cloud::Api::Exception;
using NRQ::Core::GlobalConfig;

namespace {

// These three texts are compared whole with what the exceptions carry, so a changed word in the
// mapping's messages has to be changed here as well.
const QString Unhandled = QStringLiteral("Unhandled runtime exception, please contact Support");
const QString Tier = QStringLiteral("This blob access tier not supported for this Blob Storage accounts");
const QString Default = QStringLiteral("Unknown operation (http) error");

// A null message leaves the Message element out, while an empty but non-null one writes an empty
// element. Code and message go in unescaped, so they must not hold markup characters such as < or
// &.
QByteArray errorBody(const QString& code, const QString& message = QString())
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Error><Code>%1</Code>").arg(code);
    if (!message.isNull())
        xml += QStringLiteral("<Message>%1</Message>").arg(message);
    return (xml + QStringLiteral("</Error>")).toUtf8();
}

// Names the exact dynamic type: typeid on the reference looks through the base class, so a derived
// exception isn't taken for a plain Operation. A type missing from the table gives "unlisted",
// which then shows up in the failed comparison.
QString className(const E::Operation& error)
{
    static const QList<QPair<std::type_index, QString>> names{
        {typeid(E::Operation), "Operation"},
        {typeid(E::NoContent), "NoContent"},
        {typeid(E::NotSupportedStorageClass), "NotSupportedStorageClass"},
        {typeid(E::InvalidResourceName), "InvalidResourceName"},
        {typeid(E::SignatureDoesNotMatch), "SignatureDoesNotMatch"},
        {typeid(E::InvalidAutorizationAccount), "InvalidAutorizationAccount"},
        {typeid(E::InvalidObjectState), "InvalidObjectState"},
        {typeid(E::InvalidRequest), "InvalidRequest"},
    };
    for (const auto& entry : names) {
        if (entry.first == std::type_index(typeid(error)))
            return entry.second;
    }
    return QStringLiteral("unlisted");
}

// Collects the log lines written while it lives.
class Log
{
public:
    // Clears what an earlier Log left behind, since the list is shared by all instances. While the
    // object lives, messages go into the list only and are not passed on to the previous handler.
    // Keep one alive at a time.
    Log() { m_previous = qInstallMessageHandler(&Log::handler); lines().clear(); }
    ~Log() { qInstallMessageHandler(m_previous); }
    // Plain case-sensitive substring search. The filtered copy is made under the lock, so the
    // caller can go on using it while other threads log.
    QStringList matching(const QString& text) const
    {
        QMutexLocker locker(&mutex());
        return lines().filter(text);
    }

private:
    // Static because qInstallMessageHandler() takes a plain function pointer, which is also why
    // the mutex and the list are static. Qt calls the handler on whichever thread logs, hence the
    // lock. The message type is dropped, so a match says nothing about the severity.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker locker(&mutex());
        lines().append(text);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler m_previous;
};

} // namespace

// The first group calls exceptionFactory() directly on an engine and needs no network; the second
// sends real requests through a connection to a scripted server, where the retry settings count.
// Qt Test runs each _data slot before the slot it is named after.
class TestAzureErrorMapping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void mapping_data();
    void mapping();
    void dataIsTheBody();
    void refusedSignatureNotLogged();

    void serverErrorsAreRepeated_data();
    void serverErrorsAreRepeated();
    void repeatedUntilTheBudgetEnds();
    void mappedRefusalsAreNotRepeated();

private:
    // The process-wide settings as they were before the run, put back by cleanupTestCase().
    uint m_retryCount = 0;
    uint m_retryTimeout = 0;
};

void TestAzureErrorMapping::initTestCase()
{
    m_retryCount = GlobalConfig::instance().retryCount();
    m_retryTimeout = GlobalConfig::instance().retryTimeout();
    // The retry tests rely on this: repeatedUntilTheBudgetEnds() expects exactly 3 requests.
    GlobalConfig::instance().setRetryCount(3);
    GlobalConfig::instance().setRetryTimeout(1);
}

void TestAzureErrorMapping::cleanupTestCase()
{
    GlobalConfig::instance().setRetryCount(m_retryCount);
    GlobalConfig::instance().setRetryTimeout(m_retryTimeout);
}

// One row per reply: the first two columns are the input, the others what the exception must hold.
// The code column is not always the HTTP status, and the message column is not always the text the
// service sent.
void TestAzureErrorMapping::mapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("warning"); // a warning line holding this text; empty: none

    // Logged for a body that can't be read as an error document. The spelling has to match the
    // engine's log line.
    const QString parse = QStringLiteral("Error on parce error message content:");
    QTest::newRow("202 accepted") << 202 << QByteArray("x") << "Operation" << 202 << false << "Accept" << "";
    QTest::newRow("204") << 204 << QByteArray() << "NoContent" << 204 << false << "No Content" << "";

    // The service's own text, "no tiers", is replaced by the fixed Tier message here; the two rows
    // after it keep theirs.
    QTest::newRow("400 tier") << 400 << errorBody("BlobAccessTierNotSupportedForAccountType", "no tiers")
                              << "NotSupportedStorageClass" << 400 << false << Tier << "";
    QTest::newRow("400 resource name") << 400 << errorBody("InvalidResourceName", "bad name")
                                       << "InvalidResourceName" << 400 << false << "bad name" << "";
    QTest::newRow("400 URI") << 400 << errorBody("InvalidUri", "bad uri") << "InvalidResourceName" << 400 << false
                             << "bad uri" << "";
    QTest::newRow("400 other code") << 400 << errorBody("InvalidHeaderValue", "bad header") << "Operation" << 400
                                    << false << "bad header" << "CloudAzureBlobPrivate::exceptionBadRequest";
    // With no Message element to quote, the general text steps in, and the unmapped code is still
    // logged.
    QTest::newRow("400 other code without message") << 400 << errorBody("InvalidHeaderValue") << "Operation"
                                                    << 400 << false << Unhandled
                                                    << "CloudAzureBlobPrivate::exceptionBadRequest";
    QTest::newRow("400 empty body") << 400 << QByteArray() << "Operation" << 400 << false << Unhandled << parse;
    // Well-formed XML with a foreign root gives the same exception as an empty body, but without
    // the parse warning.
    QTest::newRow("400 other root") << 400 << QByteArray("<Fault><Code>X</Code></Fault>") << "Operation" << 400
                                    << false << Unhandled << "";

    QTest::newRow("403 authentication") << 403 << errorBody("AuthenticationFailed", "signature mismatch")
                                        << "SignatureDoesNotMatch" << 403 << false << "signature mismatch" << "";
    QTest::newRow("403 permissions") << 403 << errorBody("InsufficientAccountPermissions", "read only")
                                     << "InvalidAutorizationAccount" << 403 << false << "read only" << "";
    QTest::newRow("403 other code") << 403 << errorBody("AuthorizationFailure", "not allowed") << "Operation" << 403
                                    << false << "not allowed" << "CloudAzureBlobPrivate::exceptionForbidden";

    QTest::newRow("404 blob") << 404 << errorBody("BlobNotFound", "no blob") << "NoContent" << 404 << false
                              << "no blob" << "";
    // Codes are matched with their case: this one misses the BlobNotFound branch and ends as an
    // unmapped code, with a plain Operation and a warning.
    QTest::newRow("404 code in another case") << 404 << errorBody("blobnotfound", "no blob") << "Operation" << 404
                                              << false << "no blob" << "CloudAzureBlobPrivate::exceptionNotFound";
    QTest::newRow("404 container") << 404 << errorBody("ContainerNotFound", "no container") << "Operation" << 404
                                   << false << "no container" << "CloudAzureBlobPrivate::exceptionNotFound";
    QTest::newRow("404 of a HEAD, no body") << 404 << QByteArray() << "Operation" << 404 << false << Unhandled
                                            << parse;
    // In an HTML page the title is taken as the error code and the paragraph as the message. The
    // unclosed br keeps the page from being valid XML, yet no parse warning may appear.
    QTest::newRow("404 HTML page") << 404
                                   << QByteArray("<HTML><HEAD><TITLE>BlobNotFound</TITLE></HEAD>"
                                                 "<BODY><p>The blob is gone.</p><br></BODY></HTML>")
                                   << "NoContent" << 404 << false << "The blob is gone." << "";
    // Without a title there is no code to go by, so the page counts as unreadable and its
    // paragraph is not used.
    QTest::newRow("404 HTML page without title") << 404 << QByteArray("<HTML><p>gone</p>") << "Operation" << 404
                                                 << false << Unhandled << parse;

    // The exception reports 403 although the reply was a 409. The 413 row for a too large body
    // changes its code in the same way, to 400.
    QTest::newRow("409 archived") << 409 << errorBody("BlobArchived", "archived") << "InvalidObjectState" << 403
                                  << false << "archived" << "";
    QTest::newRow("409 other code") << 409 << errorBody("LeaseIdMissing", "leased") << "Operation" << 409 << false
                                    << "leased" << "CloudAzureBlobPrivate::exceptionConflict";
    QTest::newRow("413 body too large") << 413 << errorBody("RequestBodyTooLarge", "too big") << "InvalidRequest"
                                        << 400 << false << "too big" << "";
    QTest::newRow("413 other code") << 413 << errorBody("BlockCountExceedsLimit", "too many") << "Operation" << 413
                                    << false << "too many" << "CloudAzureBlobPrivate::exceptionPayloadTooLarge";

    // From here on the status alone decides: the body's text, such as "oops", is not used, nothing
    // is logged, and retry is true. That flag is what marks a reply for repeating.
    QTest::newRow("500") << 500 << errorBody("InternalError", "oops") << "Operation" << 500 << true << Default << "";
    QTest::newRow("503") << 503 << errorBody("ServerBusy", "busy") << "Operation" << 503 << true << Default << "";
    QTest::newRow("401") << 401 << QByteArray() << "Operation" << 401 << true << Default << "";
    QTest::newRow("412") << 412 << errorBody("ConditionNotMet") << "Operation" << 412 << true << Default << "";
    QTest::newRow("307") << 307 << QByteArray() << "Operation" << 307 << true << Default << "";
}

void TestAzureErrorMapping::mapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, cls);
    QFETCH(int, code);
    QFETCH(bool, retry);
    QFETCH(QString, message);
    QFETCH(QString, warning);

    CloudAzureBlobPrivate engine;
    Log log;
    // Needed because the comparisons sit in the catch block: if nothing were thrown, they would be
    // skipped without a failure.
    bool thrown = false;
    try {
        engine.exceptionFactory({}, {}, status, body);
    } catch (const E::Operation& error) {
        thrown = true;
        QCOMPARE(className(error), cls);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.retry(), retry);
        QCOMPARE(error.message(), message);
    }
    QVERIFY(thrown);
    // Both kinds of line the mapping can write: one naming the exception method that met an
    // unmapped code, and one for an unreadable body. A row with an empty warning column must
    // produce neither.
    const QStringList unhandled = log.matching(QStringLiteral("CloudAzureBlobPrivate::exception"))
                                  + log.matching(QStringLiteral("Error on parce error message content:"));
    if (warning.isEmpty())
        QVERIFY2(unhandled.isEmpty(), qPrintable(unhandled.join(QLatin1Char('\n'))));
    else
        QCOMPARE(log.matching(warning).size(), 1);
}

void TestAzureErrorMapping::dataIsTheBody()
{
    CloudAzureBlobPrivate engine;
    const QByteArray body = errorBody("BlobArchived", "archived");
    try {
        // The return in the handler makes QFAIL reachable only when nothing was thrown.
        engine.exceptionFactory({}, {}, 409, body);
    } catch (const E::Operation& error) {
        QCOMPARE(error.data(), body);
        return;
    }
    QFAIL("nothing thrown");
}

// The service quotes the refused signature in its details; the log masks it.
void TestAzureErrorMapping::refusedSignatureNotLogged()
{
    CloudAzureBlobPrivate engine;
    Log log;
    // "OtherFailure" has no mapping of its own, and a 403 with such a code is one that gets
    // logged, as the "403 other code" row shows. The token occurs twice, once in quotes and once
    // after the account name, so both forms have to be masked.
    const QByteArray body = errorBody("OtherFailure", QStringLiteral(
        "The MAC signature found in the HTTP request 'c2VjcmV0c2lnbmF0dXJl' is not the same. "
        "Authorization: SharedKey acct:c2VjcmV0c2lnbmF0dXJl"));
    try {
        engine.exceptionFactory({}, {}, 403, body);
    } catch (const E::Operation&) {
    }
    QVERIFY(log.matching(QStringLiteral("c2VjcmV0c2lnbmF0dXJl")).isEmpty());
}

void TestAzureErrorMapping::serverErrorsAreRepeated_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("500") << 500;
    QTest::newRow("503") << 503;
    QTest::newRow("401") << 401;
}

// A server error is sent again, signed once: the same date and authorization each time.
void TestAzureErrorMapping::serverErrorsAreRepeated()
{
    QFETCH(int, status);
    NrqTest::ScriptedHttpServer server;
    // Replies are handed out in the order queued: the failure first, then an empty listing. The
    // body is the same for every row, so only the status varies.
    server.enqueue(NrqTest::ScriptedReply(status, errorBody("ServerBusy", "busy")));
    server.enqueue(NrqTest::ScriptedReply(200, "<EnumerationResults><Blobs/></EnumerationResults>"));
    std::unique_ptr<CloudAzureBlob> connection = AzureTest::portedConnection(
        server.port(), AzureTest::scriptedConfig());
    QVERIFY(connection);
    // Starts non-empty so that the check below can tell that the listing cleared it; the reply
    // names no further page.
    QString marker = QStringLiteral("old");
    QCOMPARE(connection->listing(QStringLiteral("c"), QString(), marker, QString(), 10).array().size(), 0);
    QVERIFY(marker.isEmpty());
    const QList<NrqTest::RecordedRequest> requests = server.requests();
    // One failed attempt and one that succeeded.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).header("x-ms-date"), requests.at(1).header("x-ms-date"));
    QCOMPARE(requests.at(0).header("Authorization"), requests.at(1).header("Authorization"));
    QCOMPARE(requests.at(0).target, requests.at(1).target);
}

void TestAzureErrorMapping::repeatedUntilTheBudgetEnds()
{
    NrqTest::ScriptedHttpServer server;
    // A default reply doesn't run out, so it is the engine's own limit that ends the repeating.
    server.setDefaultReply(NrqTest::ScriptedReply(503, errorBody("ServerBusy", "busy")));
    std::unique_ptr<CloudAzureBlob> connection = AzureTest::portedConnection(
        server.port(), AzureTest::scriptedConfig());
    int code = 0;
    try {
        connection->upload(QStringLiteral("c"), QStringLiteral("/a"), {}, QByteArray("x"), QUuid());
    } catch (const E::Operation& error) {
        code = error.code();
        // The flag describes the kind of error, not whether attempts are left: it is still true
        // after the last one.
        QVERIFY(error.retry());
    }
    QCOMPARE(code, 503);
    // The retry count covers the first attempt too: a setting of 3 means 3 requests, not 4.
    QCOMPARE(server.requestCount(), 3);
}

void TestAzureErrorMapping::mappedRefusalsAreNotRepeated()
{
    NrqTest::ScriptedHttpServer server;
    server.setDefaultReply(NrqTest::ScriptedReply(403, errorBody("AuthenticationFailed", "wrong key")));
    std::unique_ptr<CloudAzureBlob> connection = AzureTest::portedConnection(
        server.port(), AzureTest::scriptedConfig());
    bool refused = false;
    try {
        // Only the mapped class is caught. Another exception type would leave the test function
        // and fail it.
        connection->containers();
    } catch (const E::SignatureDoesNotMatch& error) {
        refused = true;
        QCOMPARE(error.message(), QStringLiteral("wrong key"));
    }
    QVERIFY(refused);
    // A single request although the budget allows 3: the mapped 403 carries retry false, so the
    // engine gives up at once.
    QCOMPARE(server.requestCount(), 1);
}

QTEST_GUILESS_MAIN(TestAzureErrorMapping)
#include "tst_azureerrormapping.moc"
