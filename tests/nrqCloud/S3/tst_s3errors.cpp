// S3 error replies to exceptions: class, code, retry flag, message and the extra
// fields, for every status and error code the mapping knows, unreadable bodies
// included, and error documents that arrive with a success status.

#include "S3/cloudamazons3likeprivate.h"

#include "Foundation/Exception/exception.h"
#include "S3/errordescription.h"
#include "S3/nosuchlifecycleconfiguration.h"

#include <QtTest>

#include <typeindex>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
namespace E = NRQ::Cloud::Api::Exception;

namespace {

const QString Unhandled = QStringLiteral("Unhandled runtime exception, please contact Support");

QByteArray errorBody(const QString& code, const QString& message = QString(),
                     const QString& extra = QString())
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>%1</Code>")
                      .arg(code);
    if (!message.isNull())
        xml += QStringLiteral("<Message>%1</Message>").arg(message);
    xml += extra + QStringLiteral("<RequestId>4442587FB7D0A2F9</RequestId></Error>");
    return xml.toUtf8();
}

// Exact class of a thrown exception, by name.
QString className(const E::Operation& error)
{
    static const QList<QPair<std::type_index, QString>> names{
        {typeid(E::Operation), "Operation"},
        {typeid(E::NoContent), "NoContent"},
        {typeid(E::WrongRegion), "WrongRegion"},
        {typeid(E::WrongAutorizationType), "WrongAutorizationType"},
        {typeid(E::InvalidArgument), "InvalidArgument"},
        {typeid(E::ContentSHA256Mismatch), "ContentSHA256Mismatch"},
        {typeid(E::InvalidContainerName), "InvalidContainerName"},
        {typeid(E::RequestTimeout), "RequestTimeout"},
        {typeid(E::MultipartUploadError), "MultipartUploadError"},
        {typeid(E::InvalidRequest), "InvalidRequest"},
        {typeid(E::InvalidObjectName), "InvalidObjectName"},
        {typeid(E::AccessDenied), "AccessDenied"},
        {typeid(E::SignatureDoesNotMatch), "SignatureDoesNotMatch"},
        {typeid(E::InvalidAutorizationAccount), "InvalidAutorizationAccount"},
        {typeid(E::InvalidObjectState), "InvalidObjectState"},
        {typeid(E::AllAccessDisabled), "AllAccessDisabled"},
        {typeid(E::ContainerDoesNotExist), "ContainerDoesNotExist"},
        {typeid(E::NoSuchLifecycleConfiguration), "NoSuchLifecycleConfiguration"},
        {typeid(E::MultipartInvalidUploadId), "MultipartInvalidUploadId"},
        {typeid(E::TemporaryRedirect), "TemporaryRedirect"},
        {typeid(E::ArchiveRestoreAlreadyInProgress), "ArchiveRestoreAlreadyInProgress"},
        {typeid(E::ArchiveNotAvailable), "ArchiveNotAvailable"},
        {typeid(E::TemporarilyUnavailable), "TemporarilyUnavailable"},
    };
    for (const auto& entry : names) {
        if (entry.first == std::type_index(typeid(error)))
            return entry.second;
    }
    return QStringLiteral("unlisted");
}

// The class-specific field of an exception, as text.
QString extraOf(const E::Operation& error)
{
    if (auto* e = dynamic_cast<const E::WrongRegion*>(&error))
        return e->region();
    if (auto* e = dynamic_cast<const E::InvalidArgument*>(&error))
        return e->argument();
    if (auto* e = dynamic_cast<const E::InvalidContainerName*>(&error))
        return e->name();
    if (auto* e = dynamic_cast<const E::TemporaryRedirect*>(&error))
        return e->endpoint().host() + QLatin1Char('|')
               + QString::fromUtf8(e->headers().value("x-amz-bucket-region"));
    return QString();
}

} // namespace

class TestS3Errors : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void dataIsTheBody();

    void errorDocumentInSuccessReply_data();
    void errorDocumentInSuccessReply();
    void successBodiesPass_data();
    void successBodiesPass();

    void checkErrorMessage_data();
    void checkErrorMessage();
};

void TestS3Errors::mapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("extra");

    const QString skewed = QStringLiteral(
        "Your computer clock is not synchronized. For security reasons, Amazon generates errors "
        "when your clock is not synchronized. Check out https://time.is to synchronize your clock.");

    QTest::newRow("204") << 204 << QByteArray() << "NoContent" << 204 << false << "No Content" << "";
    QTest::newRow("500 body ignored") << 500 << errorBody("SlowDown", "busy") << "Operation" << 500
                                      << true << "We encountered an internal error. Please try again."
                                      << "";
    QTest::newRow("502 default") << 502 << QByteArray("gateway") << "Operation" << 502 << true
                                 << "Unknown operation (http) error" << "";
    QTest::newRow("504 default") << 504 << QByteArray() << "Operation" << 504 << true
                                 << "Unknown operation (http) error" << "";
    QTest::newRow("304 default") << 304 << QByteArray() << "Operation" << 304 << true
                                 << "Unknown operation (http) error" << "";

    // 400
    QTest::newRow("400 not XML") << 400 << QByteArray("<html>bad") << "Operation" << 400 << false
                                 << Unhandled << "";
    QTest::newRow("400 empty") << 400 << QByteArray() << "Operation" << 400 << false << Unhandled << "";
    QTest::newRow("400 other root") << 400 << QByteArray("<Fault><Code>X</Code></Fault>")
                                    << "Operation" << 400 << false << Unhandled << "";
    QTest::newRow("400 wrong region")
        << 400
        << errorBody("AuthorizationHeaderMalformed", "the region 'us-east-1' is wrong",
                     "<Region>eu-west-1</Region>")
        << "WrongRegion" << 400 << false << "the region 'us-east-1' is wrong" << "eu-west-1";
    QTest::newRow("400 malformed without region")
        << 400 << errorBody("AuthorizationHeaderMalformed", "bad header") << "Operation" << 400
        << false << "bad header" << "";
    QTest::newRow("400 use AWS4")
        << 400
        << errorBody("InvalidRequest",
                     "The authorization mechanism you have provided is not supported. Please use "
                     "AWS4-HMAC-SHA256.")
        << "WrongAutorizationType" << 400 << false
        << "The authorization mechanism you have provided is not supported. Please use "
           "AWS4-HMAC-SHA256."
        << "";
    QTest::newRow("400 invalid request") << 400 << errorBody("InvalidRequest", "other")
                                         << "InvalidRequest" << 400 << false << "other" << "";
    QTest::newRow("400 invalid argument")
        << 400 << errorBody("InvalidArgument", "", "<ArgumentName>x-amz-acl</ArgumentName>")
        << "InvalidArgument" << 400 << false << "Invalid Argument" << "x-amz-acl";
    QTest::newRow("400 invalid argument unnamed")
        << 400 << errorBody("InvalidArgument", "arg") << "Operation" << 400 << false << "arg" << "";
    QTest::newRow("400 sha mismatch") << 400 << errorBody("XAmzContentSHA256Mismatch", "sha")
                                      << "ContentSHA256Mismatch" << 400 << false << "sha" << "";
    QTest::newRow("400 bucket name")
        << 400 << errorBody("InvalidBucketName", QString(), "<BucketName>Bad_Name</BucketName>")
        << "InvalidContainerName" << 400 << false << "The specified bucket is not valid."
        << "Bad_Name";
    QTest::newRow("400 bucket name unnamed")
        << 400 << errorBody("InvalidBucketName", "no good") << "InvalidContainerName" << 400
        << false << "no good" << "";
    QTest::newRow("400 request timeout") << 400 << errorBody("RequestTimeout") << "RequestTimeout"
                                         << 400 << true
                                         << "Your socket connection to the server was not read "
                                            "from or written to within the timeout period."
                                         << "";
    QTest::newRow("400 too small") << 400 << errorBody("EntityTooSmall") << "MultipartUploadError"
                                   << 400 << false
                                   << "Your proposed upload is smaller than the minimum allowed "
                                      "object size."
                                   << "";
    QTest::newRow("400 invalid part") << 400 << errorBody("InvalidPart", "part 2")
                                      << "MultipartUploadError" << 400 << false << "part 2" << "";
    QTest::newRow("400 part order") << 400 << errorBody("InvalidPartOrder", "order")
                                    << "MultipartUploadError" << 400 << false << "order" << "";
    QTest::newRow("400 object name") << 400 << errorBody("InvalidObjectName") << "InvalidObjectName"
                                     << 400 << false << "Invalid Object name" << "";
    QTest::newRow("400 unknown code") << 400 << errorBody("MalformedXML") << "Operation" << 400
                                      << false << Unhandled << "";

    // 403
    QTest::newRow("403 not XML") << 403 << QByteArray("denied") << "Operation" << 403 << false
                                 << Unhandled << "";
    QTest::newRow("403 access denied") << 403 << errorBody("AccessDenied", "Access Denied.")
                                       << "AccessDenied" << 403 << false << "Access Denied." << "";
    QTest::newRow("403 signature")
        << 403 << errorBody("SignatureDoesNotMatch") << "SignatureDoesNotMatch" << 403 << false
        << "The request signature we calculated does not match the signature you provided. Check "
           "your AWS secret access key and signing method. For more information, see REST "
           "Authentication and SOAP Authentication for details."
        << "";
    QTest::newRow("403 access key") << 403 << errorBody("InvalidAccessKeyId", "who?")
                                    << "InvalidAutorizationAccount" << 403 << false << "who?" << "";
    QTest::newRow("403 skewed uses table text")
        << 403 << errorBody("RequestTimeTooSkewed", "difference is too large")
        << "InvalidAutorizationAccount" << 403 << false << skewed << "";
    QTest::newRow("403 object state") << 403 << errorBody("InvalidObjectState")
                                      << "InvalidObjectState" << 403 << false
                                      << "The operation is not valid for the current state of the "
                                         "object."
                                      << "";
    QTest::newRow("403 poor standing") << 403 << errorBody("PoorAccountStanding")
                                       << "AllAccessDisabled" << 403 << false
                                       << "Cloud operation error" << "";
    QTest::newRow("403 auth method") << 403 << errorBody("AuthMethodNotRecognized", "own text")
                                     << "InvalidAutorizationAccount" << 403 << false
                                     << "Cloud storage unsupported this auth method" << "";
    QTest::newRow("403 unknown code") << 403 << errorBody("AccountProblem", "acct") << "Operation"
                                      << 403 << false << "acct" << "";

    // 404
    QTest::newRow("404 no body") << 404 << QByteArray() << "NoContent" << 404 << false
                                 << "No Content" << "";
    QTest::newRow("404 no such key")
        << 404 << errorBody("NoSuchKey", "The specified key does not exist.") << "NoContent" << 404
        << false << "The specified key does not exist." << "";
    QTest::newRow("404 no such bucket") << 404 << errorBody("NoSuchBucket") << "ContainerDoesNotExist"
                                        << 404 << false << "The specified bucket does not exist."
                                        << "";
    QTest::newRow("404 no lifecycle") << 404 << errorBody("NoSuchLifecycleConfiguration")
                                      << "NoSuchLifecycleConfiguration" << 404 << false
                                      << "The lifecycle configuration does not exist" << "";
    QTest::newRow("404 no such upload") << 404 << errorBody("NoSuchUpload", "gone")
                                        << "MultipartInvalidUploadId" << 404 << false << "gone" << "";
    QTest::newRow("404 unknown code") << 404 << errorBody("NoSuchVersion") << "Operation" << 404
                                      << false << Unhandled << "";

    // 307
    QTest::newRow("307 redirect")
        << 307
        << errorBody("TemporaryRedirect", QString(),
                     "<Bucket>bkt</Bucket><Endpoint>bkt.s3-eu-west-1.amazonaws.com</Endpoint>")
        << "TemporaryRedirect" << 307 << false
        << "You are being redirected to the bucket while DNS updates."
        << "bkt.s3-eu-west-1.amazonaws.com|eu-west-1";
    QTest::newRow("307 redirect without endpoint")
        << 307 << errorBody("TemporaryRedirect", "moved") << "Operation" << 307 << false << "moved"
        << "";
    QTest::newRow("307 no body") << 307 << QByteArray() << "Operation" << 307 << false << Unhandled
                                 << "";

    // 409
    QTest::newRow("409 restore") << 409 << errorBody("RestoreAlreadyInProgress")
                                 << "ArchiveRestoreAlreadyInProgress" << 409 << false
                                 << "Object restore is already in progress." << "";
    QTest::newRow("409 bucket not empty") << 409 << errorBody("BucketNotEmpty", "not empty")
                                          << "Operation" << 409 << false << "not empty" << "";

    // 503
    QTest::newRow("503 expedited") << 503 << errorBody("GlacierExpeditedRetrievalNotAvailable", "later")
                                   << "ArchiveNotAvailable" << 503 << true << "later" << "";
    QTest::newRow("503 temporarily")
        << 503 << errorBody("TemporarilyUnavailable") << "TemporarilyUnavailable" << 503 << true
        << "Resources for this operation are temporarily unavailable. Please try again later."
        << "";
    QTest::newRow("503 service") << 503 << errorBody("ServiceUnavailable") << "TemporarilyUnavailable"
                                 << 503 << true << "Reduce your request rate." << "";
    QTest::newRow("503 unlisted not retried") << 503 << errorBody("SlowDown", "slow") << "Operation"
                                              << 503 << false << "slow" << "";
    QTest::newRow("503 not XML") << 503 << QByteArray("x") << "Operation" << 503 << false
                                 << Unhandled << "";
}

void TestS3Errors::mapping()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, cls);
    QFETCH(int, code);
    QFETCH(bool, retry);
    QFETCH(QString, message);
    QFETCH(QString, extra);

    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    const CloudAmazonS3LikePrivate::Headers responseHeaders{{"x-amz-bucket-region", "eu-west-1"}};
    try {
        engine.exceptionFactory({{"Host", "h"}}, responseHeaders, status, body);
        QFAIL("no exception");
    } catch (const E::Operation& error) {
        QCOMPARE(className(error), cls);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.retry(), retry);
        QCOMPARE(error.message(), message);
        QCOMPARE(extraOf(error), extra);
    }
}

void TestS3Errors::dataIsTheBody()
{
    CloudAmazonS3LikePrivate engine(TypeS3Compatible);
    const QByteArray body = errorBody("NoSuchBucket");
    try {
        engine.exceptionFactory({}, {}, 404, body);
        QFAIL("no exception");
    } catch (const E::Operation& error) {
        QCOMPARE(error.data(), body);
    }
}

// A PUT or POST whose success reply is an S3 error document has failed.
void TestS3Errors::errorDocumentInSuccessReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("message");

    QTest::newRow("internal error")
        << errorBody("InternalError", "We encountered an internal error. Please try again.")
        << "Operation" << 500 << true << "We encountered an internal error. Please try again.";
    QTest::newRow("invalid part") << errorBody("InvalidPart", "part 3 missing")
                                  << "MultipartUploadError" << 400 << false << "part 3 missing";
    QTest::newRow("no such upload") << errorBody("NoSuchUpload") << "MultipartInvalidUploadId"
                                    << 404 << false
                                    << "The specified multipart upload does not exist. The upload "
                                       "ID might be invalid, or the multipart upload might have "
                                       "been aborted or completed.";
    QTest::newRow("unknown code") << errorBody("SomethingNew", "odd") << "Operation" << 200 << false
                                  << "odd";
    QTest::newRow("no code") << QByteArray("<Error><Message>m</Message></Error>") << "Operation"
                             << 200 << false << "m";
}

void TestS3Errors::errorDocumentInSuccessReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, cls);
    QFETCH(int, code);
    QFETCH(bool, retry);
    QFETCH(QString, message);

    struct Probe : CloudAmazonS3LikePrivate
    {
        Probe()
            : CloudAmazonS3LikePrivate(TypeS3Compatible)
        {
        }
        using CloudAmazonS3LikePrivate::checkErrorDocument;
    } engine;
    try {
        engine.checkErrorDocument({}, {}, body);
        QFAIL("no exception");
    } catch (const E::Operation& error) {
        QCOMPARE(className(error), cls);
        QCOMPARE(error.code(), code);
        QCOMPARE(error.retry(), retry);
        QCOMPARE(error.message(), message);
        QCOMPARE(error.data(), body);
    }
}

void TestS3Errors::successBodiesPass_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not XML") << QByteArray("plain text");
    QTest::newRow("completion result")
        << QByteArray("<CompleteMultipartUploadResult><Key>k</Key><ETag>\"e\"</ETag>"
                      "</CompleteMultipartUploadResult>");
    QTest::newRow("delete result with error entries")
        << QByteArray("<DeleteResult><Error><Key>k</Key><Code>AccessDenied</Code></Error>"
                      "</DeleteResult>");
}

void TestS3Errors::successBodiesPass()
{
    QFETCH(QByteArray, body);
    struct Probe : CloudAmazonS3LikePrivate
    {
        Probe()
            : CloudAmazonS3LikePrivate(TypeS3Compatible)
        {
        }
        using CloudAmazonS3LikePrivate::checkErrorDocument;
    } engine;
    engine.checkErrorDocument({}, {}, body);
}

void TestS3Errors::checkErrorMessage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("own message wins") << "NoSuchKey" << "mine" << "mine";
    QTest::newRow("blanks are a message") << "NoSuchKey" << "   " << "   ";
    QTest::newRow("table text") << "NoSuchKey" << "" << "text of NoSuchKey";
    QTest::newRow("lookup is case-sensitive") << "nosuchkey" << "" << "Cloud operation error";
    QTest::newRow("unknown code") << "Nope" << QString() << "Cloud operation error";
}

void TestS3Errors::checkErrorMessage()
{
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    const QHash<QString, QString> table{{QStringLiteral("NoSuchKey"), QStringLiteral("text of NoSuchKey")}};
    QCOMPARE(Info::ErrorDescription::checkErrorMessage(table, code, message), expected);
}

QTEST_GUILESS_MAIN(TestS3Errors)
#include "tst_s3errors.moc"
