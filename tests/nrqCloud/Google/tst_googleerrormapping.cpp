// Google error replies to library exceptions: the status picks the handler, the code of
// the XML error document the row; 308 carries the resumable upload's range; the engine
// repeats what is marked for repetition and nothing else.

#include "googlefixture.h"

#include "Google/resumeincomplete.h"

using namespace NrqTest;
using NRQ::Cloud::Api::CloudGoogleStoragePrivate;
using NRQ::Core::GlobalConfig;
namespace E = NRQ::Cloud::Api::Exception;

// Lets QVariant hold a ScriptedReply, which a QTest column of that type requires. The macro has to
// stand outside any namespace and ahead of the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(NrqTest::ScriptedReply)

namespace {

// Expected where the reply yields no message: a body that is not XML, an empty body, a foreign
// root element or an empty message text.
const QString Unhandled = QStringLiteral("Unhandled runtime exception, please contact Support");
// Expected for 401, 429 and 503. The rows for 401 and 503 do carry a provider message, and it is
// not used.
const QString Default = QStringLiteral("Unknown operation (http) error");

// The default message equals the msg of mapping_data, so rows that leave it out still expect that
// text. The extra pairs supply further named fields, such as Endpoint or BucketName, which some
// exceptions need.
QByteArray body(const QByteArray& code, const QByteArray& message = "the provider's text",
                const QList<QPair<QByteArray, QByteArray>>& extra = {})
{
    return GoogleFakeService::errorXml(code, message, extra);
}

} // namespace

// The mapping tests call exceptionFactory directly on an engine, with no network involved. The
// repetition test goes through a fixture and a real connection, because the number of requests can
// be seen only at the service.
class TestGoogleErrorMapping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(GoogleFixture::initProcess(&error), qPrintable(error));
        // The configuration is shared by the whole process. Qt Test runs this function before the
        // data functions, so repeatedOnlyWhenMarked_data already reads the 3 set here.
        GlobalConfig::instance().setRetryCount(3);
    }

    // Each row pairs a status and body with the exact exception class, its code, its retry mark
    // and its message. The code column is separate because it can differ from the HTTP status.
    // When a handler doesn't know the error code, or a field it needs is missing, the row expects
    // the general Operation and a warning that names the handler.
    void mapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("warning"); // a warning line holding this text; empty: none

        const QString parse = QStringLiteral("Error on parce error message content:");
        const QByteArray msg = "the provider's text";
        QTest::newRow("204") << 204 << QByteArray("ignored") << "NoContent" << 204 << false << "No Content" << "";

        QTest::newRow("307 redirect") << 307 << body("TemporaryRedirect", msg, {{"Endpoint", "eu.storage.example"}})
                                      << "TemporaryRedirect" << 307 << false << QString(msg) << "";
        // The specific class needs the Endpoint field. Without it the same error code falls back
        // to Operation. InvalidArgument and InvalidBucketName behave alike when ArgumentName or
        // BucketName is missing.
        QTest::newRow("307 without endpoint") << 307 << body("TemporaryRedirect") << "Operation" << 307 << false
                                              << QString(msg) << "CloudGoogleStoragePrivate::exceptionRedirect";

        QTest::newRow("400 argument") << 400 << body("InvalidArgument", msg, {{"ArgumentName", "max-keys"}})
                                      << "InvalidArgument" << 400 << false << QString(msg) << "";
        QTest::newRow("400 argument without name") << 400 << body("InvalidArgument") << "Operation" << 400 << false
                                                   << QString(msg) << "CloudGoogleStoragePrivate::exceptionBadRequest";
        for (const char* code : {"CustomerEncryptionKeySha256IsInvalid", "CustomerEncryptionAlgorithmIsInvalid",
                                 "CustomerEncryptionKeyFormatIsInvalid", "CustomerEncryptionKeyIsIncorrect"})
            QTest::newRow(code) << 400 << body(code) << "ContentSHA256Mismatch" << 400 << false << QString(msg) << "";
        QTest::newRow("400 bucket name") << 400 << body("InvalidBucketName", msg, {{"BucketName", "Bad_Name"}})
                                         << "InvalidContainerName" << 400 << false << QString(msg) << "";
        QTest::newRow("400 bucket name without name")
            << 400 << body("InvalidBucketName") << "Operation" << 400 << false << QString(msg)
            << "CloudGoogleStoragePrivate::exceptionBadRequest";
        // The one 400 in this table marked for repetition: the error code decides here, not the
        // status.
        QTest::newRow("400 time-out") << 400 << body("RequestTimeout") << "RequestTimeout" << 400 << true
                                      << QString(msg) << "";
        QTest::newRow("400 object name") << 400 << body("InvalidObjectName") << "InvalidObjectName" << 400 << false
                                         << QString(msg) << "";
        // JSON can't be read as XML, so this row expects the parse warning and not the one from
        // the handler for 400.
        QTest::newRow("400 JSON body") << 400 << QByteArray("{\"error\":\"invalid_grant\"}") << "Operation" << 400
                                       << false << Unhandled << parse;

        for (const char* code : {"AccessDenied", "InvalidPayer"})
            QTest::newRow(code) << 403 << body(code) << "AccessDenied" << 403 << false << QString(msg) << "";
        QTest::newRow("SignatureDoesNotMatch") << 403 << body("SignatureDoesNotMatch") << "SignatureDoesNotMatch"
                                               << 403 << false << QString(msg) << "";
        for (const char* code : {"AccountProblem", "InsufficientQuota", "InvalidAccessKeyId", "InvalidSecurity",
                                 "RequestTimeTooSkewed", "UserProjectAccountProblem"})
            QTest::newRow(code) << 403 << body(code) << "InvalidAutorizationAccount" << 403 << false << QString(msg)
                                << "";
        for (const char* code : {"AnotherUserOwnsDomain", "BucketAlreadyExists", "DomainVerificationRequired"})
            QTest::newRow(code) << 403 << body(code) << "CreateContainerError" << 403 << false << QString(msg) << "";
        // Codes are looked up per status. NoSuchKey has a row of its own under 404 but is unknown
        // under 403.
        QTest::newRow("403 code of another status") << 403 << body("NoSuchKey") << "Operation" << 403 << false
                                                    << QString(msg) << "CloudGoogleStoragePrivate::exceptionForbidden";
        // Codes are matched by case, so "accessdenied" is not AccessDenied. The empty message also
        // brings in the fallback text.
        QTest::newRow("403 code in another case") << 403 << body("accessdenied", "") << "Operation" << 403 << false
                                                  << Unhandled << "CloudGoogleStoragePrivate::exceptionForbidden";

        // A missing object shares its class with the 204 reply, so code that catches NoContent
        // must look at the code, 404 or 204, to tell them apart.
        QTest::newRow("404 key") << 404 << body("NoSuchKey") << "NoContent" << 404 << false << QString(msg) << "";
        QTest::newRow("404 bucket") << 404 << body("NoSuchBucket") << "ContainerDoesNotExist" << 404 << false
                                    << QString(msg) << "";
        QTest::newRow("404 empty body") << 404 << QByteArray() << "Operation" << 404 << false << Unhandled << parse;
        // This body is readable XML, unlike the empty one above, so there is no parse warning.
        // With another root its Code is not used, and the row ends as Operation without any
        // warning.
        QTest::newRow("404 other root") << 404 << QByteArray("<Fault><Code>NoSuchKey</Code></Fault>") << "Operation"
                                        << 404 << false << Unhandled << "";

        // The exception reports 400 although the reply came with 409. Code that looks for a
        // conflict by number will not find this one.
        QTest::newRow("409 bucket name") << 409 << body("BucketNameUnavailable") << "InvalidContainerName" << 400
                                         << false << QString(msg) << "";
        QTest::newRow("409 other code") << 409 << body("BucketNotEmpty") << "Operation" << 409 << false
                                        << QString(msg) << "CloudGoogleStoragePrivate::exceptionConflict";

        QTest::newRow("401") << 401 << body("AuthenticationRequired") << "Operation" << 401 << true << Default << "";
        QTest::newRow("429") << 429 << QByteArray() << "Operation" << 429 << true << Default << "";
        QTest::newRow("503") << 503 << body("ServiceUnavailable") << "Operation" << 503 << true << Default << "";
    }

    void mapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(QString, cls);
        QFETCH(int, code);
        QFETCH(bool, retry);
        QFETCH(QString, message);
        QFETCH(QString, warning);

        CloudGoogleStoragePrivate engine;
        // The log outlives a single row. Without clearing it, lines from earlier rows would spoil
        // the checks for no warning and for exactly one.
        GoogleLog::clear();
        bool thrown = false;
        try {
            engine.exceptionFactory({}, {}, status, reply);
        } catch (const E::Operation& error) {
            thrown = true;
            // The catch takes any class derived from Operation, so the name of the dynamic type is
            // compared to make sure that it is the expected class and not a relative.
            QCOMPARE(demangledName(error), QStringLiteral("NRQ::Cloud::Api::Exception::") + cls);
            QCOMPARE(error.code(), code);
            QCOMPARE(error.retry(), retry);
            QCOMPARE(error.message(), message);
            if (status != 204)
                QCOMPARE(error.data(), reply);
        }
        // Without this check a row for which exceptionFactory returned normally would skip the
        // catch block and pass.
        QVERIFY(thrown);
        // Collects both kinds of warning, from the handlers and from the parser, so a row with an
        // empty warning column fails on either.
        const QStringList unhandled = GoogleLog::matching(QStringLiteral("CloudGoogleStoragePrivate::exception"))
                                      + GoogleLog::matching(QStringLiteral("Error on parce error message content:"));
        if (warning.isEmpty())
            QVERIFY2(unhandled.isEmpty(), qPrintable(unhandled.join(QLatin1Char('\n'))));
        else
            QCOMPARE(GoogleLog::matching(warning).size(), 1);
    }

    // Checks the extra values that single exception classes carry, which the table above can't
    // reach through the common base class.
    void fieldsOfTheExceptions()
    {
        CloudGoogleStoragePrivate engine;
        const CloudGoogleStoragePrivate::Headers replyHeaders{{"location", "https://eu.storage.example/b"}};
        try {
            engine.exceptionFactory({}, replyHeaders, 307,
                                    body("TemporaryRedirect", "moved", {{"Endpoint", "eu.storage.example"}}));
            QFAIL("nothing thrown");
        } catch (const E::TemporaryRedirect& error) {
            // The endpoint is a bare host name in the reply. The leading slashes make QUrl take it
            // as the host; without them it would be read as a relative path. The location header
            // holds a longer address, but the endpoint comes from the body.
            QCOMPARE(error.endpoint(), QUrl(QStringLiteral("//eu.storage.example")));
            QCOMPARE(error.headers(), replyHeaders);
        }
        try {
            engine.exceptionFactory({}, {}, 400, body("InvalidBucketName", "bad", {{"BucketName", "Bad_Name"}}));
            QFAIL("nothing thrown");
        } catch (const E::InvalidContainerName& error) {
            QCOMPARE(error.name(), QStringLiteral("Bad_Name"));
        }
        try {
            engine.exceptionFactory({}, {}, 409, body("BucketNameUnavailable"));
            QFAIL("nothing thrown");
        } catch (const E::InvalidContainerName& error) {
            // This reply has no BucketName field, and name() then holds the error code. It is not
            // always a bucket name, so it should not be used as one unchecked.
            QCOMPARE(error.name(), QStringLiteral("BucketNameUnavailable"));
        }
        try {
            engine.exceptionFactory({}, {}, 400, body("InvalidArgument", "bad", {{"ArgumentName", "max-keys"}}));
            QFAIL("nothing thrown");
        } catch (const E::InvalidArgument& error) {
            QCOMPARE(error.argument(), QStringLiteral("max-keys"));
        }
    }

    // The range is inclusive and is handed on as text: bytes=0-524287 stands for 524288 bytes
    // held, bytes=0-9 for ten. Without a range header the value is empty, which means that nothing
    // is held yet, so a caller must not parse it blindly.
    void resumeIncompleteCarriesTheRange_data()
    {
        QTest::addColumn<CloudGoogleStoragePrivate::Headers>("replyHeaders");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QByteArray>("hash");
        QTest::newRow("range only") << CloudGoogleStoragePrivate::Headers{{"range", "bytes=0-524287"}}
                                    << QByteArray("bytes=0-524287") << QByteArray();
        QTest::newRow("range and digest")
            << CloudGoogleStoragePrivate::Headers{{"range", "bytes=0-9"}, {"x-range-md5", "abc=="}}
            << QByteArray("bytes=0-9") << QByteArray("abc==");
        QTest::newRow("nothing held") << CloudGoogleStoragePrivate::Headers() << QByteArray() << QByteArray();
    }

    void resumeIncompleteCarriesTheRange()
    {
        QFETCH(CloudGoogleStoragePrivate::Headers, replyHeaders);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, hash);
        CloudGoogleStoragePrivate engine;
        try {
            engine.exceptionFactory({}, replyHeaders, 308, QByteArray());
            QFAIL("nothing thrown");
        } catch (const E::ResumeIncomplete& error) {
            QCOMPARE(error.code(), 308);
            // A 308 reports progress. Sending the same request again would not help, so it goes up
            // to the caller, who reads the range and decides where to continue.
            QVERIFY(!error.retry());
            QCOMPARE(error.range(), range);
            QCOMPARE(error.hash(), hash);
        }
    }

    // With a retry count of 3, a marked error leads to three requests in all, not to one plus
    // three repeats. Unmarked errors, the 308 among them, reach the service once.
    void repeatedOnlyWhenMarked_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::addColumn<int>("requests");
        // The budget counts every attempt.
        const int budget = static_cast<int>(GlobalConfig::instance().retryCount());
        QTest::newRow("503") << GoogleFakeService::error(503, "ServiceUnavailable") << budget;
        QTest::newRow("401") << ScriptedReply(401) << budget;
        QTest::newRow("400 time-out") << GoogleFakeService::error(400, "RequestTimeout") << budget;
        QTest::newRow("404 key") << GoogleFakeService::error(404, "NoSuchKey") << 1;
        QTest::newRow("403 signature") << GoogleFakeService::error(403, "SignatureDoesNotMatch") << 1;
        QTest::newRow("308") << ScriptedReply(308).header("Range", "bytes=0-9") << 1;
    }

    void repeatedOnlyWhenMarked()
    {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, requests);
        GoogleFixture fixture;
        // The reply is queued far more often than the budget of 3 allows, so the scripted error
        // does not run out before the engine gives up.
        fixture.service.inject("get", reply, 100);
        auto connection = GoogleFixture::connect(fixture.hmacConfig());
        QVERIFY(connection);
        QVariantMap metadata;
        // The download is expected to fail, and thrownBy keeps the exception from ending the test.
        // Its class is not checked here, since mapping() covers that; what counts is the number of
        // requests.
        thrownBy([&] { connection->download(QStringLiteral("photos-bucket"), QStringLiteral("/k"), 0, 9, metadata,
                                            QUuid()); });
        QCOMPARE(fixture.service.count("get"), requests);
    }
};

QTEST_GUILESS_MAIN(TestGoogleErrorMapping)
#include "tst_googleerrormapping.moc"
