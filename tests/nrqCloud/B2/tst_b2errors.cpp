// B2 error replies to exceptions, and the retry discipline of the B2 operations over
// injected failures: which replies are repeated, after which pauses (recorded, never
// slept), with what renewed on the way, and how each operation ends when the budget or
// the cap on the total pause runs out.

#include "b2fixture.h"

#include "B2/b2exceptions.h"
#include "B2/b2retryloop.h"
#include "B2/cloudbackblazeprivate.h"
#include "Foundation/Utility/transferstops.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QScopeGuard>

using namespace NRQ::Cloud::Api;
using NrqTest::B2Fixture;
using NrqTest::B2FakeServer;
using NrqTest::ScriptedReply;
using NrqTest::thrownBy;
namespace E = NRQ::Cloud::Api::Exception;

namespace {

// Checks how B2 failures end at two levels. The mapping tests hand a status, headers and body
// straight to exceptionFactory and compare the exception's class and fields. The others queue
// failures on the fake server, run an operation, and compare its outcome, the pauses taken and the
// requests sent. The pause record and the sleep hook are shared by the whole process, so a test
// clears the record before it counts and puts the hook back after replacing it.
const QString Unhandled = QStringLiteral("Unhandled runtime exception, please contact Support");
// The text of a retry loop that has used up its attempts. It replaces the message of the last 503
// or 429.
const QString NoMoreRetries =
    QStringLiteral("Cannot establish connection to the cloud service, maximum number of retry attempts was reached");

// Builds an error body in B2's form. The mapping rows use it both as input and as the data
// expected back, so the two are compared byte for byte.
QByteArray b2Error(int status, const QString& code, const QString& message)
{
    return QJsonDocument(QJsonObject{{"status", status}, {"code", code}, {"message", message}})
        .toJson(QJsonDocument::Compact);
}

// The class-specific field of a mapped exception, as text.
QString extraOf(const E::Operation& error)
{
    // The field's name goes into the text as well, so an exception of the wrong class fails the
    // comparison even when the values agree.
    if (auto* e = dynamic_cast<const E::InvalidArgument*>(&error))
        return QStringLiteral("argument=") + e->argument();
    if (auto* e = dynamic_cast<const E::InvalidContainerName*>(&error))
        return QStringLiteral("name=") + e->name();
    if (auto* e = dynamic_cast<const E::BackBlaze::UnAuthorized*>(&error))
        return QStringLiteral("reason=") + e->reason();
    // In milliseconds; -1 stands for a reply without a usable Retry-After.
    if (auto* e = dynamic_cast<const E::BackBlaze::TooManyRequests*>(&error))
        return QStringLiteral("after=") + QString::number(e->retryAfterMs());
    if (auto* e = dynamic_cast<const E::BackBlaze::ServiceUnavailable*>(&error))
        return QStringLiteral("after=") + QString::number(e->retryAfterMs());
    // Classes with no field of their own give a null string, which Qt compares as equal to the ""
    // in the rows.
    return QString();
}

// The pauses of a loop whose wait grows by one unit per attempt: unitPauses(20000, 4) gives 20000,
// 40000, 60000 and 80000 ms.
QList<quint32> unitPauses(quint32 unit, int count)
{
    QList<quint32> pauses;
    for (int i = 1; i <= count; ++i)
        pauses.append(unit * quint32(i));
    return pauses;
}

// Queues the same failure several times over; once the queue is used up, the server answers
// normally again.
QList<ScriptedReply> times(const ScriptedReply& reply, int count)
{
    QList<ScriptedReply> replies;
    for (int i = 0; i < count; ++i)
        replies.append(reply);
    return replies;
}

} // namespace

// Lets a list of scripted replies serve as a test data column, since Qt accepts a QList as a
// metatype when its element type is one. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

class TestB2Errors : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so no test starts on a
    // half-made setup.
    void initTestCase() { QVERIFY2(B2Fixture::initProcess(), qPrintable(B2Fixture::tls().errorString())); }

    void mapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The raw header value; an empty one means that the reply has no such header.
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QString>("cls");
        // The exception's own code, which need not be the HTTP status: a 400 whose body is not
        // JSON gives 200.
        QTest::addColumn<int>("code");
        // Whether the general engine may repeat the request by itself. It is false for 429 and
        // 503, because the B2 retry loop repeats those with its own pauses.
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("extra");

        // The class comes from the code in the body, not from the status: the 400 rows lead to
        // five different classes.
        QTest::newRow("400 invalid_bucket_name") << 400 << b2Error(400, "invalid_bucket_name", "bad name") << QByteArray()
                                                 << "Exception::InvalidContainerName" << 400 << false << "bad name" << "name=";
        QTest::newRow("400 bad_request") << 400 << b2Error(400, "bad_request", "no such file") << QByteArray()
                                         << "Exception::BadRequest" << 400 << false << "no such file" << "";
        // The argument is the text after the second colon with its leading space kept, so "JSON
        // error: field: bucketId" gives " bucketId".
        QTest::newRow("400 bad_json, two colons") << 400 << b2Error(400, "bad_json", "JSON error: field: bucketId")
                                                  << QByteArray() << "Exception::InvalidArgument" << 400 << false
                                                  << "JSON error: field: bucketId" << "argument= bucketId";
        // With no colon to split at, the whole message becomes the argument.
        QTest::newRow("400 bad_json, no colon") << 400 << b2Error(400, "bad_json", "broken") << QByteArray()
                                                << "Exception::InvalidArgument" << 400 << false << "broken"
                                                << "argument=broken";
        // An empty message stays empty here, while the codes without a class of their own get the
        // general text instead.
        QTest::newRow("400 bad_json, empty message") << 400 << b2Error(400, "bad_json", "") << QByteArray()
                                                     << "Exception::InvalidArgument" << 400 << false << "" << "argument=";
        QTest::newRow("400 other code") << 400 << b2Error(400, "file_not_present", "File not present") << QByteArray()
                                        << "Exception::Operation" << 400 << false << "File not present" << "";
        // An exception of the general class must not reach the user without words, so the general
        // text fills the gap.
        QTest::newRow("400 other code, empty message") << 400 << b2Error(400, "too_many_buckets", "") << QByteArray()
                                                       << "Exception::Operation" << 400 << false << Unhandled << "";
        // At 400 the class depends on the body, so a body that cannot be parsed is reported as
        // invalid data.
        QTest::newRow("400 not JSON") << 400 << QByteArray("<html>") << QByteArray() << "Exception::InvalidData" << 200
                                      << false << "Invalid data format" << "";
        QTest::newRow("401 expired") << 401 << b2Error(401, "expired_auth_token", "expired") << QByteArray()
                                     << "Exception::BackBlaze::UnAuthorized" << 401 << false << "expired"
                                     << "reason=expired_auth_token";
        QTest::newRow("401 unauthorized") << 401 << b2Error(401, "unauthorized", "not allowed") << QByteArray()
                                          << "Exception::BackBlaze::UnAuthorized" << 401 << false << "not allowed"
                                          << "reason=unauthorized";
        // At 401 the status alone settles the class, so an unreadable body costs just the message
        // and the reason. The 429 and 503 rows without JSON work the same way.
        QTest::newRow("401 not JSON") << 401 << QByteArray("denied") << QByteArray()
                                      << "Exception::BackBlaze::UnAuthorized" << 401 << false << "" << "reason=";
        QTest::newRow("403") << 403 << b2Error(403, "cap_exceeded", "Cap exceeded") << QByteArray()
                             << "Exception::Operation" << 403 << false << "Cap exceeded" << "";
        QTest::newRow("403 empty message") << 403 << b2Error(403, "access_denied", "") << QByteArray()
                                           << "Exception::Operation" << 403 << false << Unhandled << "";
        // The body is not parsed for a 404, so an HTML page gives the same result as B2's own
        // error would.
        QTest::newRow("404 whatever the body") << 404 << QByteArray("<html>") << QByteArray()
                                               << "Exception::NoContent" << 404 << false << "No Content" << "";
        QTest::newRow("429") << 429 << b2Error(429, "too_many_requests", "slow down") << QByteArray()
                             << "Exception::BackBlaze::TooManyRequests" << 429 << false << "slow down" << "after=-1";
        // Seconds in the header become milliseconds: 7 gives 7000.
        QTest::newRow("429 Retry-After seconds") << 429 << b2Error(429, "too_many_requests", "slow down")
                                                 << QByteArray("7") << "Exception::BackBlaze::TooManyRequests" << 429
                                                 << false << "slow down" << "after=7000";
        // The header counts even when the body is empty, so the wait the server asked for is not
        // lost.
        QTest::newRow("429 not JSON") << 429 << QByteArray() << QByteArray("2")
                                      << "Exception::BackBlaze::TooManyRequests" << 429 << false << "" << "after=2000";
        QTest::newRow("503") << 503 << b2Error(503, "service_unavailable", "busy") << QByteArray()
                             << "Exception::BackBlaze::ServiceUnavailable" << 503 << false << "busy" << "after=-1";
        // "x" is neither a number nor a date, so it counts as no header and gives -1 instead of a
        // zero wait.
        QTest::newRow("503 proxy page") << 503 << QByteArray("<html>Service Unavailable</html>") << QByteArray("x")
                                        << "Exception::BackBlaze::ServiceUnavailable" << 503 << false << ""
                                        << "after=-1";
        // Statuses without a B2 rule fall to the engine's default, which allows a repeat and uses
        // its own message in place of the "oops" in the body.
        QTest::newRow("500 engine default") << 500 << b2Error(500, "internal_error", "oops") << QByteArray()
                                            << "Exception::Operation" << 500 << true
                                            << "Unknown operation (http) error" << "";
        QTest::newRow("402 engine default") << 402 << QByteArray() << QByteArray() << "Exception::Operation" << 402
                                            << true << "Unknown operation (http) error" << "";
    }

    void mapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QString, cls);
        QFETCH(int, code);
        QFETCH(bool, retry);
        QFETCH(QString, message);
        QFETCH(QString, extra);

        // The factory is called directly, with no connection or server behind it, so these rows
        // test the mapping by itself.
        CloudBackBlazePrivate d;
        QMap<QByteArray, QByteArray> reply;
        // The key is in lower case, the form in which the factory looks the header up.
        if (!retryAfter.isEmpty())
            reply.insert("retry-after", retryAfter);
        QString gotExtra;
        QByteArray gotData;
        const NrqTest::Thrown thrown = thrownBy([&] {
            try {
                // The first argument stays empty, as no row depends on it.
                d.exceptionFactory({}, reply, status, body);
            } catch (const E::Operation& error) {
                // The fields have to be read here, while the exception still has its own type;
                // thrownBy returns just the class, code, retry flag and message.
                gotExtra = extraOf(error);
                gotData = error.data();
                // A bare throw passes on the same object with its real class. Throwing "error" by
                // name would copy it as a plain Operation, and the class column would fail.
                throw;
            }
        });
        QCOMPARE(thrown.cls, cls);
        QCOMPARE(thrown.code, code);
        QCOMPARE(thrown.retry, retry);
        QCOMPARE(thrown.message, message);
        QCOMPARE(gotExtra, extra);
        // The exception hands on the body as received, including one that could not be parsed.
        if (cls != "Exception::NoContent" || status == 404)
            QCOMPARE(gotData, body);
    }

    void retryAfterAsDate()
    {
        CloudBackBlazePrivate d;
        // The date format has whole seconds, so part of a second is lost: at 12:00:00.900 the
        // header says 12:00:30, which is 29100 ms away, not 30000.
        const QByteArray at = QDateTime::currentDateTimeUtc().addSecs(30).toString(Qt::RFC2822Date).toLatin1();
        try {
            d.exceptionFactory({}, {{"retry-after", at}}, 503, b2Error(503, "service_unavailable", "busy"));
            QFAIL("nothing thrown");
        } catch (const E::BackBlaze::ServiceUnavailable& error) {
            // The result may fall short of 30 seconds by the cut fraction and the time the test
            // takes, but must not exceed it. The five seconds of slack are for a slow machine.
            QVERIFY2(error.retryAfterMs() > 25000 && error.retryAfterMs() <= 30000,
                     qPrintable(QString::number(error.retryAfterMs())));
        }
    }

    // Operations over injected replies: result, pauses, and how often a call was sent.
    void discipline_data()
    {
        // Selects the branch in discipline() that makes the client call.
        QTest::addColumn<QString>("operation");
        // The request that gets the injected replies. The first number in the counts column is how
        // often it was sent.
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QList<ScriptedReply>>("replies");
        QTest::addColumn<QString>("outcome"); // "ok", a class, "false", "empty"
        QTest::addColumn<QString>("message");
        // In milliseconds and in order, as the loop asked for them. The list is compared whole, so
        // an extra or missing pause fails the row.
        QTest::addColumn<QList<quint32>>("pauses");
        QTest::addColumn<QList<int>>("counts"); // sent: the call, b2_authorize_account, the address call

        const ScriptedReply busy = B2FakeServer::error(503, "service_unavailable", "busy");
        const ScriptedReply tooMany = B2FakeServer::error(429, "too_many_requests", "slow");
        // These two codes mean that the token is no longer good, so the operation renews it and
        // tries again. The "unauthorized" below means that the key lacks a right, which a new
        // token would not change.
        const ScriptedReply expired = B2FakeServer::error(401, "expired_auth_token", "expired");
        const ScriptedReply badToken = B2FakeServer::error(401, "bad_auth_token", "bad");
        const ScriptedReply restricted = B2FakeServer::error(401, "unauthorized", "no");
        const ScriptedReply badRequest = B2FakeServer::error(400, "bad_request", "bad");
        const ScriptedReply proxyPage = ScriptedReply(503, "<html>busy</html>");
        // A copy, so the header added next does not change the plain 429 used by other rows.
        ScriptedReply waitLong = tooMany;
        waitLong.header("Retry-After", "30");
        ScriptedReply waitTooLong = tooMany;
        waitTooLong.header("Retry-After", "3600");

        // Four failures cost 20, 40, 60 and 80 seconds, and the fifth request succeeds. The
        // account is authorized once, since a busy reply says nothing against the token.
        QTest::newRow("containers: four 503, then ok") << "containers" << QByteArray("b2_list_buckets") << times(busy, 4)
                                                       << "ok" << "" << unitPauses(20000, 4) << QList<int>{5, 1, 0};
        // The fifth pause would precede no attempt, so it is not taken.
        QTest::newRow("containers: five 503") << "containers" << QByteArray("b2_list_buckets") << times(busy, 5)
                                              << "Exception::Operation" << NoMoreRetries << unitPauses(20000, 4)
                                              << QList<int>{5, 1, 0};
        // The 503 status is enough for a repeat; a page from a proxy counts as busy just like B2's
        // own error.
        QTest::newRow("containers: 503 without JSON is repeated")
            << "containers" << QByteArray("b2_list_buckets") << times(proxyPage, 1) << "ok" << ""
            << QList<quint32>{20000} << QList<int>{2, 1, 0};
        // The longer of the two waits wins: 30 s against the loop's own 20 s the first time, then
        // the loop's 40 s against the same 30 s.
        QTest::newRow("containers: 429 Retry-After longer than the pause")
            << "containers" << QByteArray("b2_list_buckets") << (QList<ScriptedReply>{waitLong, waitLong}) << "ok" << ""
            << QList<quint32>{30000, 40000} << QList<int>{3, 1, 0};
        // An hour would break the cap of ten minutes on the total pause, so the loop gives up
        // before it waits at all, which is why the message says 0 seconds.
        QTest::newRow("containers: Retry-After beyond the cap ends at once")
            << "containers" << QByteArray("b2_list_buckets") << QList<ScriptedReply>{waitTooLong} << "Exception::Operation"
            << "BackBlazeCloud servers are busy. Waited 0 seconds in all. Please try again later." << QList<quint32>()
            << QList<int>{1, 1, 0};
        // The second authorization is the renewal, and the pause before it is one second, not the
        // 20 of a busy reply.
        QTest::newRow("containers: expired token") << "containers" << QByteArray("b2_list_buckets") << times(expired, 1)
                                                   << "ok" << "" << QList<quint32>{1000} << QList<int>{2, 2, 0};
        // The short pause grows with each failure as well, and both bad replies bring a new
        // authorization: one at the start and two renewals.
        QTest::newRow("containers: bad token") << "containers" << QByteArray("b2_list_buckets") << times(badToken, 2)
                                               << "ok" << "" << QList<quint32>{1000, 2000} << QList<int>{3, 3, 0};
        // Ends after one request as a permission error, with no pause and no renewal.
        QTest::newRow("containers: restricted key") << "containers" << QByteArray("b2_list_buckets")
                                                    << times(restricted, 1) << "Exception::PermissionError" << ""
                                                    << QList<quint32>() << QList<int>{1, 1, 0};
        // A 401 code that is neither a token nor a rights matter leaves unchanged, with its own
        // class and message.
        QTest::newRow("containers: 401 of another kind passes at once")
            << "containers" << QByteArray("b2_list_buckets") << times(B2FakeServer::error(401, "unsupported", "nope"), 1)
            << "Exception::BackBlaze::UnAuthorized" << "nope" << QList<quint32>() << QList<int>{1, 1, 0};
        QTest::newRow("containers: 400 passes at once") << "containers" << QByteArray("b2_list_buckets")
                                                        << times(badRequest, 1) << "Exception::BadRequest" << "bad"
                                                        << QList<quint32>() << QList<int>{1, 1, 0};
        // Five sends with no recorded pause: the engine's own repeats use up the five replies, and
        // the B2 loop adds no round of its own on top.
        QTest::newRow("containers: 500 repeated by the engine only")
            << "containers" << QByteArray("b2_list_buckets") << times(B2FakeServer::error(500, "internal_error"), 5)
            << "Exception::Operation" << "Unknown operation (http) error" << QList<quint32>() << QList<int>{5, 1, 0};
        // The failing call is the authorization itself, so the first two counts are of the same
        // request. The loop covers it as part of the operation.
        QTest::newRow("containers: 503 on the authorization") << "containers" << QByteArray("b2_authorize_account")
                                                               << times(busy, 1) << "ok" << "" << QList<quint32>{20000}
                                                               << QList<int>{2, 2, 0};
        // From here on the pauses are those of the listing, but the ending differs: this operation
        // and the delete report failure by returning false.
        QTest::newRow("createContainers: five 503") << "createContainers" << QByteArray("b2_create_bucket")
                                                    << times(busy, 5) << "false" << "" << unitPauses(20000, 4)
                                                    << QList<int>{5, 1, 0};
        // The record has no file id, so the first request is the search for versions, and that is
        // where it fails.
        QTest::newRow("delete: five 503") << "delete" << QByteArray("b2_list_file_versions") << times(busy, 5)
                                          << "false" << "" << unitPauses(20000, 4) << QList<int>{5, 1, 0};
        // The large file stays at B2: the abort fails as the listing does.
        QTest::newRow("abort: five 503") << "abort" << QByteArray("b2_cancel_large_file") << times(busy, 5)
                                         << "Exception::Operation" << NoMoreRetries << unitPauses(20000, 4)
                                         << QList<int>{5, 1, 0};
        // Failure shows as an empty link, so a caller has to test the result; nothing is thrown.
        QTest::newRow("signUrl: five 503") << "signUrl" << QByteArray("b2_get_download_authorization")
                                           << times(busy, 5) << "empty" << "" << unitPauses(20000, 4)
                                           << QList<int>{5, 1, 0};
        // Signing with B2 needs a request, so it can meet an expired token and renews it like the
        // other operations.
        QTest::newRow("signUrl: expired token") << "signUrl" << QByteArray("b2_get_download_authorization")
                                                << times(expired, 1) << "ok" << "" << QList<quint32>{1000}
                                                << QList<int>{2, 2, 0};
        // A 429 without Retry-After follows the same pauses as a 503 and ends with the same
        // message.
        QTest::newRow("listing: five 429") << "listing" << QByteArray("b2_list_file_names") << times(tooMany, 5)
                                           << "Exception::Operation" << NoMoreRetries << unitPauses(20000, 4)
                                           << QList<int>{5, 1, 0};
        // This row also compares the content received, so the failed attempt must leave nothing in
        // the output.
        QTest::newRow("download: 503 then ok") << "download" << QByteArray("download") << times(busy, 1) << "ok" << ""
                                               << QList<quint32>{20000} << QList<int>{2, 1, 0};
        // Uploads: 503 asks for a new address after a special pause; 429 keeps the address.
        QTest::newRow("upload: 503") << "upload" << QByteArray("b2_upload_file") << times(busy, 1) << "ok" << ""
                                     << QList<quint32>{1000} << QList<int>{2, 1, 2};
        // One address request for two sends shows that the address was kept.
        QTest::newRow("upload: 429") << "upload" << QByteArray("b2_upload_file") << times(tooMany, 1) << "ok" << ""
                                     << QList<quint32>{20000} << QList<int>{2, 1, 1};
        // An expired token renews both, the authorization and then the upload address, hence 2 in
        // each place.
        QTest::newRow("upload: expired upload token") << "upload" << QByteArray("b2_upload_file") << times(expired, 1)
                                                      << "ok" << "" << QList<quint32>{1000} << QList<int>{2, 2, 2};
        // Asking for the address belongs to the upload's loop, so a 503 there gets the short pause
        // of one second, not 20.
        QTest::newRow("upload: 503 on the address call") << "upload" << QByteArray("b2_get_upload_url")
                                                         << times(busy, 1) << "ok" << "" << QList<quint32>{1000}
                                                         << QList<int>{2, 1, 2};
        // The connection has already sent part 1 and holds an authorization and a part address, so
        // these counts show just what was renewed: here one new address.
        QTest::newRow("part: 503") << "part" << QByteArray("b2_upload_part") << times(busy, 1) << "ok" << ""
                                   << QList<quint32>{1000} << QList<int>{2, 0, 1};
        // Zero address requests: the second try goes to the address obtained for part 1.
        QTest::newRow("part: 429") << "part" << QByteArray("b2_upload_part") << times(tooMany, 1) << "ok" << ""
                                   << QList<quint32>{20000} << QList<int>{2, 0, 0};
        // The counterpart of the expired upload row: one new authorization and one new part
        // address.
        QTest::newRow("part: expired") << "part" << QByteArray("b2_upload_part") << times(expired, 1) << "ok" << ""
                                       << QList<quint32>{1000} << QList<int>{2, 1, 1};
    }

    void discipline()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, call);
        QFETCH(QList<ScriptedReply>, replies);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        QFETCH(QList<quint32>, pauses);
        QFETCH(QList<int>, counts);

        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        // What the operation needs before the failures start.
        b2->upload(container, "/a.txt", QVariantMap(), QByteArray("abc"), QUuid());
        QByteArray uploadId;
        // The large file is started through the first connection, so its requests do not mix with
        // those of the connection under test.
        if (operation == "abort" || operation == "part")
            uploadId = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
        b2->upload(container, "/a.txt", QVariantMap(), QByteArray("abc"), QUuid());
        // A fresh connection, so that the authorization and address counts start at 0.
        const auto fresh = fixture.connect();
        // Gives the connection its authorization and part address before counting starts, so the
        // part rows expect 0 for what is not renewed.
        if (operation == "part")
            fresh->uploadMultipart(container, "/big.bin", uploadId, 1, QByteArray("first part"), QUuid());
        // Clearing comes after the preparation and before the injection; otherwise the uploads
        // above would be counted or would use up the replies.
        fixture.server.clearRequests();
        NrqTest::B2Pauses::clear();
        for (const ScriptedReply& reply : replies)
            fixture.server.inject(call, reply);

        // Stays "ok" unless a branch reports a false or empty result, or an exception's class
        // replaces it below.
        QString result = "ok";
        const NrqTest::Thrown thrown = thrownBy([&] {
            if (operation == "containers") {
                fresh->containers();
            } else if (operation == "createContainers") {
                if (!fresh->createContainers(QJsonObject{{"Name", "new-bucket-1"}, {"AccessType", "allPrivate"}}))
                    result = "false";
            } else if (operation == "delete") {
                // No file id is given, which makes the version listing the first request.
                if (!fresh->delete_(container, QJsonObject{{"Name", "a.txt"}}))
                    result = "false";
            } else if (operation == "abort") {
                fresh->abortMultipartUpload(container, "/big.bin", uploadId);
            } else if (operation == "signUrl") {
                // The expiry lies a minute ahead, so an empty link can come from the injected
                // failures and not from a time already past.
                if (fresh->signUrl(container, "/a.txt", true, QDateTime::currentDateTimeUtc().addSecs(60)).isEmpty())
                    result = "empty";
            } else if (operation == "listing") {
                QString marker;
                fresh->listing(container, "", marker, "", 10);
            } else if (operation == "download") {
                QBuffer sink;
                sink.open(QIODevice::WriteOnly);
                QVariantMap metadata;
                fresh->download(container, "/a.txt", sink, metadata, QUuid());
                QCOMPARE(sink.data(), QByteArray("abc"));
            } else if (operation == "upload") {
                fresh->upload(container, "/c.txt", QVariantMap(), QByteArray("ccc"), QUuid());
            } else if (operation == "part") {
                // Part 2, as part 1 went up during the preparation.
                fresh->uploadMultipart(container, "/big.bin", uploadId, 2, QByteArray("second part"), QUuid());
            }
        });
        // thrownBy gives "none" when nothing was thrown; otherwise the class takes the place of
        // the result.
        if (thrown.cls != "none")
            result = thrown.cls;
        QCOMPARE(result, outcome);
        if (!message.isEmpty())
            QCOMPARE(thrown.message, message);
        // An error raised by the loop when it gives up has code 0, not the 503 or 429 behind it.
        // The engine's error for a 500 has the same class, so it is told apart by its message.
        if (thrown.cls == "Exception::Operation" && message != "Unknown operation (http) error")
            QCOMPARE(thrown.code, 0);
        QCOMPARE(NrqTest::B2Pauses::taken(), pauses);
        QCOMPARE(fixture.server.count(call), counts.at(0));
        QCOMPARE(fixture.server.count("b2_authorize_account"), counts.at(1));
        // The third count applies to uploads and parts alone; in the other rows its 0 is a filler
        // and is not compared.
        if (operation == "upload")
            QCOMPARE(fixture.server.count("b2_get_upload_url"), counts.at(2));
        if (operation == "part")
            QCOMPARE(fixture.server.count("b2_get_upload_part_url"), counts.at(2));
    }

    // An upload cancelled while its loop pauses after 503 or 429: the pause ends, and
    // nothing more is asked for, neither the upload again nor a new upload address.
    void cancelInAPauseAsksNothingMore_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("realPause"); // the loop's own sleep, cancelled as the storage answers
        // Four cases in two modes make eight rows. The recorded mode stops the transfer from
        // inside the replaced sleep, the other tests whether the real sleep notices the stop.
        for (const bool real : {false, true}) {
            const char* how = real ? "slept" : "recorded";
            QTest::newRow(qPrintable(QStringLiteral("upload: 503, %1").arg(how)))
                << "upload" << QByteArray("b2_upload_file") << 503 << real;
            QTest::newRow(qPrintable(QStringLiteral("upload: 429, %1").arg(how)))
                << "upload" << QByteArray("b2_upload_file") << 429 << real;
            QTest::newRow(qPrintable(QStringLiteral("part: 503, %1").arg(how)))
                << "part" << QByteArray("b2_upload_part") << 503 << real;
            QTest::newRow(qPrintable(QStringLiteral("part: 429, %1").arg(how)))
                << "part" << QByteArray("b2_upload_part") << 429 << real;
        }
    }

    void cancelInAPauseAsksNothingMore()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, call);
        QFETCH(int, status);
        QFETCH(bool, realPause);

        B2Fixture fixture;
        const auto b2 = fixture.connect();
        const QString container = fixture.container();
        QByteArray uploadId;
        // Part 1 gives the connection a part address, so the second part starts without asking for
        // one.
        if (operation == "part") {
            uploadId = b2->beginMultipartUpload(container, "/big.bin", QVariantMap());
            b2->uploadMultipart(container, "/big.bin", uploadId, 1, QByteArray("first part"), QUuid());
        }
        // The id ties the two sides together: the upload runs under it, and the stop below names
        // it.
        const QUuid transfer = QUuid::createUuid();
        const QByteArray addressCall = operation == "part" ? "b2_get_upload_part_url" : "b2_get_upload_url";
        // Taken before the upload under test, so that the address requests of the preparation can
        // be set apart.
        const int addresses = fixture.server.count(addressCall);
        // Longer than the cap on a loop's pauses allows in all: only a cancel ends it soon.
        ScriptedReply busy = B2FakeServer::error(status, status == 429 ? "too_many_requests" : "service_unavailable",
                                                 "busy");
        // 500 seconds is still under the cap of ten minutes, so the loop starts this pause. A
        // value over the cap, like the 3600 of the discipline rows, would end it with a busy error
        // before there was a pause to cancel.
        busy.header("Retry-After", "500");
        fixture.server.inject(call, busy);
        // The sleep hook belongs to the whole process. The guard puts the recording one back even
        // when a failed check returns early; without it, later tests would really sleep or stop a
        // transfer.
        const auto restore = qScopeGuard([] { NrqTest::B2Pauses::install(); });
        if (realPause) {
            // A null hook gives the loop its own sleep back.
            B2RetryLoop::setSleep(nullptr);
            // The stop is tied to the server's handling of the request, so the upload is already
            // under way and not refused at its start.
            fixture.server.onNext(call, [transfer] { NRQ::Cloud::Utility::TransferStops::stop(transfer); });
        } else {
            // Returns at once after the stop, so the loop comes out of its pause with the transfer
            // already cancelled.
            B2RetryLoop::setSleep([transfer](quint32) { NRQ::Cloud::Utility::TransferStops::stop(transfer); });
        }

        QElapsedTimer took;
        took.start();
        const NrqTest::Thrown thrown = thrownBy([&] {
            if (operation == "upload")
                b2->upload(container, "/c.txt", QVariantMap(), QByteArray("ccc"), transfer);
            else
                b2->uploadMultipart(container, "/big.bin", uploadId, 2, QByteArray("second part"), transfer);
        });
        // The cancel has its own class, so a caller can tell it from a busy service.
        QCOMPARE(thrown.cls, QStringLiteral("Exception::Terminated"));
        // The limit is the length of the requested pause, 500 s in milliseconds. With the replaced
        // sleep it is met easily; it matters for the real one.
        QVERIFY2(took.elapsed() < 500000, "the cancelled upload sat out its pause");
        // The refused send is the last: for an upload it is the only one, for a part it follows
        // part 1.
        QCOMPARE(fixture.server.count(call), operation == "part" ? 2 : 1);
        // An upload needs one address for its first send, a part none. A renewal after the 503
        // would show here as one more.
        QCOMPARE(fixture.server.count(addressCall), addresses + (operation == "upload" ? 1 : 0));
    }

    // A part upload that only meets 503: special pauses of 1 s, 2 s, ... until the next one
    // would take the total over ten minutes, not 500 of them (35 hours).
    void endlessBusyStopsAtTheCap()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        // Far more replies than the loop can use, so it is the cap that ends the upload and not a
        // success.
        fixture.server.inject("b2_upload_file", B2FakeServer::error(503, "service_unavailable", "busy"), 1000);
        const NrqTest::Thrown thrown =
            thrownBy([&] { b2->upload(fixture.container(), "/x.bin", QVariantMap(), QByteArray("x"), QUuid()); });
        QCOMPARE(thrown.cls, QStringLiteral("Exception::Operation"));
        QCOMPARE(thrown.code, 0);
        // The pauses 1 + 2 + ... + 34 add up to 34 * 35 / 2 = 595 seconds. A 35th would make 630,
        // over the 600 allowed, so it is not taken.
        QCOMPARE(thrown.message,
                 QStringLiteral("BackBlazeCloud servers are busy. Waited 595 seconds in all. Please try again later."));
        QCOMPARE(NrqTest::B2Pauses::taken(), unitPauses(1000, 34));
        QVERIFY(NrqTest::B2Pauses::total() <= 600000);
        // One send before each of the 34 pauses and one after the last.
        QCOMPARE(fixture.server.count("b2_upload_file"), 35);
        // Every attempt asked for a new upload address.
        QCOMPARE(fixture.server.count("b2_get_upload_url"), 35);
    }

    void deviceRewoundAfterARepeatedFailure()
    {
        B2Fixture fixture;
        const auto b2 = fixture.connect();
        b2->upload(fixture.container(), "/a.bin", QVariantMap(), QByteArray("0123456789"), QUuid());
        // Fails the first attempt, so the content below comes from the second.
        fixture.server.inject("download", B2FakeServer::error(503, "service_unavailable", "busy"));
        QBuffer sink;
        sink.open(QIODevice::ReadWrite);
        // The download starts at position 512 of a device that already has content, as when a file
        // is fetched piece by piece.
        sink.write(QByteArray(512, 'p'));
        QVariantMap metadata;
        // The range runs from byte 2 to byte 2 + 3 = 5 inclusive, which is four bytes of the ten,
        // "2345".
        b2->download(fixture.container(), "/a.bin", 2, 3, sink, metadata, QUuid());
        // The repeat has to go back to where the download began, position 512. Going back to 0
        // would overwrite the padding, and not going back would keep whatever the failed attempt
        // had written.
        QCOMPARE(sink.data(), QByteArray(512, 'p') + "2345");
        // The length is that of the range in the successful reply, neither the file's 10 nor the
        // size of the error body.
        QCOMPARE(metadata.value("content-length").toString(), QStringLiteral("4"));
    }
};

// Supplies a main with a QCoreApplication, as nothing here needs a GUI. The .moc include below has
// to follow the class, whose definition it uses.
QTEST_GUILESS_MAIN(TestB2Errors)
#include "tst_b2errors.moc"
