#include "Foundation/Exception/exception.h"

#include <QCoreApplication>
#include <QTranslator>
#include <QtTest>

#include <exception>
#include <functional>
#include <limits>
#include <typeinfo>

namespace Ex = NRQ::Cloud::Api::Exception;

using Thrower = std::function<void()>;
Q_DECLARE_METATYPE(Thrower)

namespace {

const int NoCode = std::numeric_limits<int>::min();

// Marks every text looked up in the QObject context, so a test sees which messages go through tr.
class MarkingTranslator : public QTranslator
{
public:
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        if (qstrcmp(context, "QObject") == 0)
            return QStringLiteral("<tr>") + QString::fromUtf8(sourceText);
        return QString();
    }
    bool isEmpty() const override { return false; }
};

template <typename E, typename... Args>
void addRow(const char* tag, int code, bool retry, const QString& message, const QByteArray& data, Args... args)
{
    QTest::newRow(tag) << Thrower([=]() { throw E(args...); }) << QByteArray(typeid(E).name()) << code << retry
                       << message << data;
}

std::exception_ptr capture(const Thrower& thrower)
{
    try {
        thrower();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

int codeOf(const Ex::Base& e)
{
    if (auto op = dynamic_cast<const Ex::Operation*>(&e))
        return op->code();
    if (auto net = dynamic_cast<const Ex::Network*>(&e))
        return net->code();
    if (auto client = dynamic_cast<const Ex::ClientRuntimeError*>(&e))
        return client->code();
    return NoCode;
}

} // namespace

class TestCloudException : public QObject
{
    Q_OBJECT

private slots:
    void classes_data();
    void classes();
    void fixedMessagesUseQObjectContext_data();
    void fixedMessagesUseQObjectContext();
    void sslProblemCaughtAsNetworkKeepsNoRetry();
    void permissionError_data();
    void permissionError();
    void temporaryRedirectKeepsEndpointAndHeaders();
    void extraTexts_data();
    void extraTexts();
    void copyKeepsFields();
};

void TestCloudException::classes_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("data");

    const QByteArray body("<Error>body</Error>");
    const QString msg = QStringLiteral("provider said no \u00e9");
    const QString none;

    addRow<Ex::Base>("Base retry", NoCode, true, msg, QByteArray(), msg, true);
    addRow<Ex::Base>("Base no retry", NoCode, false, msg, QByteArray(), msg, false);
    addRow<Ex::InternalError>("InternalError", NoCode, false, msg, QByteArray(), msg);
    addRow<Ex::Operation>("Operation retry", 503, true, msg, body, 503, body, msg, true);
    addRow<Ex::Operation>("Operation no retry", 418, false, msg, body, 418, body, msg, false);
    addRow<Ex::InvalidData>("InvalidData", 200, false, QStringLiteral("Invalid data format"), body, body);
    addRow<Ex::WrongRegion>("WrongRegion", 400, false, msg, body, body, msg, QStringLiteral("eu-west-1"));
    addRow<Ex::NoContent>("NoContent()", 204, false, QStringLiteral("No Content"), QByteArray());
    addRow<Ex::NoContent>("NoContent(code)", 404, false, msg, body, 404, body, msg);
    addRow<Ex::UnsupportedOperation>("UnsupportedOperation()", 0, false,
                                     QStringLiteral("Operation is not supported in this cloud"), QByteArray());
    addRow<Ex::UnsupportedOperation>("UnsupportedOperation(msg)", 0, false, msg, QByteArray(), msg);
    addRow<Ex::WrongAutorizationType>("WrongAutorizationType", 400, false, msg, body, body, msg);
    addRow<Ex::ContainerDoesNotExist>("ContainerDoesNotExist", 404, false, msg, body, body, msg);
    addRow<Ex::InvalidArgument>("InvalidArgument", 400, false, msg, body, body, msg, QStringLiteral("arg"));
    addRow<Ex::InvalidContainerName>("InvalidContainerName", 400, false, msg, body, body, msg, QStringLiteral("b"));
    addRow<Ex::TemporaryRedirect>("TemporaryRedirect", 307, false, msg, body, body, msg, QUrl("https://h.localhost"),
                                  QMap<QByteArray, QByteArray>());
    addRow<Ex::SignatureDoesNotMatch>("SignatureDoesNotMatch", 403, false, msg, body, body, msg);
    addRow<Ex::BadRequest>("BadRequest", 400, false, msg, body, body, msg);
    addRow<Ex::InvalidAutorizationAccount>("InvalidAutorizationAccount", 403, false, msg, body, body, msg);
    addRow<Ex::ContentSHA256Mismatch>("ContentSHA256Mismatch", 400, false, msg, body, body, msg);
    addRow<Ex::RequestTimeout>("RequestTimeout", 400, true, msg, body, body, msg);
    addRow<Ex::AccessDenied>("AccessDenied", 403, false, msg, body, body, msg);
    addRow<Ex::CreateContainerError>("CreateContainerError", 403, false, msg, body, body, msg);
    addRow<Ex::CreateDestinationFileError>("CreateDestinationFileError", 403, false, msg, body, body, msg,
                                           QStringLiteral("/tmp/x"));
    addRow<Ex::InvalidObjectName>("InvalidObjectName", 400, false, msg, body, body, msg);
    addRow<Ex::CreateObjectError>("CreateObjectError", 400, false, msg, body, body, msg);
    addRow<Ex::DownloadDataError>("DownloadDataError()", 400, false, QStringLiteral("Unknown error on download data"),
                                  QByteArray());
    addRow<Ex::DownloadDataError>("DownloadDataError(msg)", 400, false, msg, QByteArray(), msg);
    addRow<Ex::DownloadDataError>("DownloadDataError(data, msg)", 400, false, msg, body, body, msg);
    addRow<Ex::DownloadDataError>("DownloadDataError(code, data, msg)", 416, false, msg, body, 416, body, msg);
    addRow<Ex::InvalidObjectState>("InvalidObjectState", 403, false, msg, body, body, msg);
    addRow<Ex::AllAccessDisabled>("AllAccessDisabled", 403, false, msg, body, body, msg);
    addRow<Ex::ArchiveRestoreAlreadyInProgress>("ArchiveRestoreAlreadyInProgress", 409, false, msg, body, body, msg);
    addRow<Ex::ArchiveNotAvailable>("ArchiveNotAvailable", 503, true, msg, body, body, msg);
    addRow<Ex::NotSupportedStorageClass>("NotSupportedStorageClass", 400, false, msg, body, body, msg);
    addRow<Ex::InvalidResourceName>("InvalidResourceName", 400, false, msg, body, body, msg);
    addRow<Ex::MultipartUploadError>("MultipartUploadError", 400, false, msg, body, body, msg);
    addRow<Ex::MultipartInvalidUploadId>("MultipartInvalidUploadId", 404, false, msg, body, body, msg);
    addRow<Ex::InvalidRequest>("InvalidRequest", 400, false, msg, body, body, msg);
    addRow<Ex::PermissionError>("PermissionError", 401, false, none, QByteArray(), Ex::PermissionError::Write);
    addRow<Ex::TemporarilyUnavailable>("TemporarilyUnavailable", 503, true, msg, body, body, msg);
    addRow<Ex::Network>("Network", 6, true, msg, QByteArray(), 6, msg);
    addRow<Ex::SslProblem>("SslProblem", 60, false, msg, QByteArray(), 60, msg);
    addRow<Ex::Terminated>("Terminated", NoCode, false, QStringLiteral("Command is terminated by user"), QByteArray());
    addRow<Ex::DataWritingError>("DataWritingError()", NoCode, false, QStringLiteral("Data writing was interrupted."),
                                 QByteArray());
    addRow<Ex::DataWritingError>("DataWritingError(msg)", NoCode, false, msg, QByteArray(), msg);
    addRow<Ex::ClientRuntimeError>("ClientRuntimeError", 78, true, msg, QByteArray(), 78, msg);
    addRow<Ex::FileNotFound>("FileNotFound", 78, true, msg, QByteArray(), 78, msg, QStringLiteral("/remote/a"));
    addRow<Ex::Unknown>("Unknown()", NoCode, false, QStringLiteral("Unknown cloud exception"), QByteArray());
    addRow<Ex::Unknown>("Unknown(msg)", NoCode, false, msg, QByteArray(), msg);
}

void TestCloudException::classes()
{
    QFETCH(Thrower, thrower);
    QFETCH(QByteArray, type);
    QFETCH(int, code);
    QFETCH(bool, retry);
    QFETCH(QString, message);
    QFETCH(QByteArray, data);

    const std::exception_ptr thrown = capture(thrower);
    QVERIFY(thrown);

    try {
        std::rethrow_exception(thrown);
    } catch (const Ex::Base& e) {
        QCOMPARE(QByteArray(typeid(e).name()), type);
        QCOMPARE(e.retry(), retry);
        QCOMPARE(e.message(), message);
        QCOMPARE(codeOf(e), code);
        auto op = dynamic_cast<const Ex::Operation*>(&e);
        QCOMPARE(op ? op->data() : QByteArray(), data);
    } catch (...) {
        QFAIL("not caught as the cloud base class");
    }

    try {
        std::rethrow_exception(thrown);
    } catch (const NRQ::Exception::Base& e) {
        QCOMPARE(e.message(), message);
    } catch (...) {
        QFAIL("not caught as the common base class");
    }

    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        QCOMPARE(QByteArray(e.what()), message.toUtf8());
    }
}

void TestCloudException::fixedMessagesUseQObjectContext_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("expected");

    QTest::newRow("InvalidData") << Thrower([] { throw Ex::InvalidData(QByteArray()); })
                                 << "<tr>Invalid data format";
    QTest::newRow("NoContent") << Thrower([] { throw Ex::NoContent(); }) << "<tr>No Content";
    QTest::newRow("UnsupportedOperation") << Thrower([] { throw Ex::UnsupportedOperation(); })
                                          << "<tr>Operation is not supported in this cloud";
    QTest::newRow("DownloadDataError") << Thrower([] { throw Ex::DownloadDataError(); })
                                       << "<tr>Unknown error on download data";
    QTest::newRow("Terminated") << Thrower([] { throw Ex::Terminated(); }) << "<tr>Command is terminated by user";
    QTest::newRow("DataWritingError") << Thrower([] { throw Ex::DataWritingError(); })
                                      << "<tr>Data writing was interrupted.";
    QTest::newRow("Unknown is never translated") << Thrower([] { throw Ex::Unknown(); })
                                                 << "Unknown cloud exception";
}

void TestCloudException::fixedMessagesUseQObjectContext()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, expected);

    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    const std::exception_ptr thrown = capture(thrower);
    QCoreApplication::removeTranslator(&translator);

    try {
        std::rethrow_exception(thrown);
    } catch (const Ex::Base& e) {
        QCOMPARE(e.message(), expected);
    }
}

void TestCloudException::sslProblemCaughtAsNetworkKeepsNoRetry()
{
    try {
        throw Ex::SslProblem(60, QStringLiteral("SSL peer certificate was not OK"));
    } catch (const Ex::Network& e) {
        QVERIFY(!e.retry());
        QCOMPARE(e.code(), 60);
        QVERIFY(dynamic_cast<const Ex::SslProblem*>(&e));
        return;
    }
    QFAIL("not caught as Network");
}

void TestCloudException::permissionError_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("Read") << 0;
    QTest::newRow("Write") << 1;
    QTest::newRow("List") << 2;
    QTest::newRow("Delete") << 3;
}

void TestCloudException::permissionError()
{
    QFETCH(int, type);
    try {
        throw Ex::PermissionError(static_cast<Ex::PermissionError::Type>(type));
    } catch (const Ex::Operation& e) {
        QCOMPARE(e.code(), 401);
        QVERIFY(e.message().isEmpty());
        QVERIFY(e.data().isEmpty());
        QVERIFY(!e.retry());
        auto permission = dynamic_cast<const Ex::PermissionError*>(&e);
        QVERIFY(permission);
        QCOMPARE(int(permission->type()), type);
    }
}

void TestCloudException::temporaryRedirectKeepsEndpointAndHeaders()
{
    QMap<QByteArray, QByteArray> headers;
    headers.insert("Location", "https://bucket.s3-eu-central-1.localhost/");
    headers.insert("x-amz-bucket-region", "eu-central-1");
    headers.insert("Content-Length", "0");
    const QUrl endpoint("https://s3-eu-central-1.localhost");

    try {
        throw Ex::TemporaryRedirect("<Error/>", QStringLiteral("moved"), endpoint, headers);
    } catch (const Ex::Operation& e) {
        QCOMPARE(e.code(), 307);
        auto redirect = dynamic_cast<const Ex::TemporaryRedirect*>(&e);
        QVERIFY(redirect);
        QCOMPARE(redirect->endpoint(), endpoint);
        QCOMPARE(redirect->headers(), headers);
        QCOMPARE(e.data(), QByteArray("<Error/>"));
    }
}

void TestCloudException::extraTexts_data()
{
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("expected");

    const QString value = QStringLiteral("caf\u00e9 / value");
    QTest::newRow("WrongRegion::region")
        << Thrower([=] { throw Ex::WrongRegion(QByteArray(), QString(), value); }) << value;
    QTest::newRow("InvalidArgument::argument")
        << Thrower([=] { throw Ex::InvalidArgument(QByteArray(), QString(), value); }) << value;
    QTest::newRow("InvalidContainerName::name")
        << Thrower([=] { throw Ex::InvalidContainerName(QByteArray(), QString(), value); }) << value;
    QTest::newRow("CreateDestinationFileError::path")
        << Thrower([=] { throw Ex::CreateDestinationFileError(QByteArray(), QString(), value); }) << value;
    QTest::newRow("FileNotFound::path") << Thrower([=] { throw Ex::FileNotFound(2, QString(), value); }) << value;
}

void TestCloudException::extraTexts()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, expected);

    // Caught through the root class, so the extra field must survive as part of the dynamic object.
    try {
        thrower();
    } catch (const Ex::Base& e) {
        QString actual;
        if (auto p = dynamic_cast<const Ex::WrongRegion*>(&e))
            actual = p->region();
        else if (auto p = dynamic_cast<const Ex::InvalidArgument*>(&e))
            actual = p->argument();
        else if (auto p = dynamic_cast<const Ex::InvalidContainerName*>(&e))
            actual = p->name();
        else if (auto p = dynamic_cast<const Ex::CreateDestinationFileError*>(&e))
            actual = p->path();
        else if (auto p = dynamic_cast<const Ex::FileNotFound*>(&e))
            actual = p->path();
        QCOMPARE(actual, expected);
    }
}

void TestCloudException::copyKeepsFields()
{
    // The engine copies caught exceptions into job results on other threads.
    const Ex::Operation original(502, "body", QStringLiteral("bad gateway"), true);
    Ex::Operation copy = original;
    QCOMPARE(copy.code(), 502);
    QCOMPARE(copy.data(), QByteArray("body"));
    QCOMPARE(copy.message(), QStringLiteral("bad gateway"));
    QCOMPARE(QByteArray(copy.what()), QByteArray("bad gateway"));
    QVERIFY(copy.retry());
}

QTEST_GUILESS_MAIN(TestCloudException)
#include "tst_exception.moc"
