// The dispatch of one job and the one table of error codes, run straight through
// OperationJob::exec against a scripted connection: no provider throws every class.

#include "../scriptedconnection.h"

#include "Exception/exception.h"
#include "Foundation/Exception/exception.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/errorcode.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"

#include <QBuffer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace NRQ::Cloud;
namespace E = NRQ::Cloud::Api::Exception;
using NrqTest::ScriptedConnection;

namespace {

// One exception and the answer it must lead to. The exception is kept as a function that throws
// it, so that it is thrown with its exact type inside the job.
struct Row
{
    // Points to a string literal, so it stays valid for the whole run.
    const char* name;
    std::function<void()> raise;
    // Written as a plain number, so a renumbered ErrorCode value makes the row fail instead of
    // silently following the change.
    int code;
    QString message;
};

// Shared by the rows whose exception takes a message. The lambdas can use it without a capture
// because it has namespace scope.
const QString Text = QStringLiteral("provider says no");

// The table is built on the first call and then shared, so an index taken for a data row stays
// valid in the test and in the script. Classes whose constructor takes no text, such as
// ObjectChanged, get their expected message from a second instance. PermissionError has one
// message but a code for each kind, 24 to 27. InvalidData appears twice on purpose of the lookup:
// the cloud class gives 7, the core class of the same name gives 1. The last row throws an int,
// which no handler for exception classes can catch.
const QList<Row>& rows()
{
    static const QList<Row> table = {
        {"BadRequest", [] { throw E::BadRequest("body", Text); }, 7, Text},
        {"ContainerDoesNotExist", [] { throw E::ContainerDoesNotExist("body", Text); }, 6, Text},
        {"InvalidArgument", [] { throw E::InvalidArgument("body", Text, "arg"); }, 7, Text},
        {"InvalidResourceName", [] { throw E::InvalidResourceName("body", Text); }, 7, Text},
        {"InvalidContainerName", [] { throw E::InvalidContainerName("body", Text, "b"); }, 6, Text},
        {"InvalidData", [] { throw E::InvalidData("body"); }, 7, E::InvalidData("x").message()},
        {"SignatureDoesNotMatch", [] { throw E::SignatureDoesNotMatch("body", Text); }, 9, Text},
        {"UnsupportedOperation", [] { throw E::UnsupportedOperation(Text); }, 8, Text},
        {"WrongAutorizationType", [] { throw E::WrongAutorizationType("body", Text); }, 9, Text},
        {"InvalidObjectState", [] { throw E::InvalidObjectState("body", Text); }, 18, Text},
        {"ObjectChanged", [] { throw E::ObjectChanged(412, "body"); }, 19, E::ObjectChanged(412, "x").message()},
        {"NoContent", [] { throw E::NoContent(404, "", Text); }, 13, Text},
        {"NotSupportedStorageClass", [] { throw E::NotSupportedStorageClass("body", Text); }, 20, Text},
        {"DataWritingError", [] { throw E::DataWritingError(Text); }, 23, Text},
        {"InvalidAutorizationAccount", [] { throw E::InvalidAutorizationAccount("body", Text); }, 9, Text},
        {"CreateDestinationFileError", [] { throw E::CreateDestinationFileError("body", Text, "/x"); }, 14, Text},
        {"PermissionError read", [] { throw E::PermissionError(E::PermissionError::Read); }, 24,
         QStringLiteral("Permission error")},
        {"PermissionError write", [] { throw E::PermissionError(E::PermissionError::Write); }, 25,
         QStringLiteral("Permission error")},
        {"PermissionError list", [] { throw E::PermissionError(E::PermissionError::List); }, 26,
         QStringLiteral("Permission error")},
        {"PermissionError delete", [] { throw E::PermissionError(E::PermissionError::Delete); }, 27,
         QStringLiteral("Permission error")},
        {"AllAccessDisabled", [] { throw E::AllAccessDisabled("body", Text); }, 10, Text},
        {"AccessDenied", [] { throw E::AccessDenied("body", Text); }, 2, Text},
        {"WrongRegion", [] { throw E::WrongRegion("body", Text, "eu"); }, 2, Text},
        {"TemporarilyUnavailable", [] { throw E::TemporarilyUnavailable("body", Text); }, 2, Text},
        {"ArchiveNotAvailable", [] { throw E::ArchiveNotAvailable("body", Text); }, 2, Text},
        {"plain Operation", [] { throw E::Operation(500, "body", Text, false); }, 2, Text},
        {"Unknown", [] { throw E::Unknown(Text); }, 1, Text},
        {"SslProblem", [] { throw E::SslProblem(60, Text); }, 5, Text},
        {"Terminated", [] { throw E::Terminated(); }, 21, E::Terminated().message()},
        {"Network", [] { throw E::Network(7, Text); }, 4, Text},
        {"InternalError", [] { throw E::InternalError(Text); }, 3, Text},
        {"FileNotFound", [] { throw E::FileNotFound(78, Text, "/f"); }, 13, Text},
        {"ClientRuntimeError", [] { throw E::ClientRuntimeError(1, Text); }, 1, Text},
        {"cloud Base", [] { throw E::Base(Text, false); }, 1, Text},
        {"core exception", [] { throw NRQ::Exception::InvalidData(Text); }, 1, Text},
        {"standard exception", [] { throw std::runtime_error("standard says no"); }, 1,
         QStringLiteral("standard says no")},
        {"no exception at all", [] { throw 42; }, 1, QStringLiteral("Unknow error")},
    };
    return table;
}

// Builds a request with the keys common to the cases here: configuration, type, a new job id and a
// new task id. Each case adds the paths, ranges and buffer ids its job type needs.
QJsonObject job(const QString& type)
{
    QJsonObject object = JobDocument::create({{QStringLiteral("CloudType"), ScriptedConnection::typeName()},
                                              {QStringLiteral("CloudId"), QUuid::createUuid().toString()},
                                              {Config::ContainerName, QStringLiteral("box")}},
                                             type, QUuid::createUuid());
    object.insert(JobKey::TaskId, QUuid::createUuid().toString());
    return object;
}

// Runs the job on the calling thread, so the answer is complete on return. A null answer would
// turn into an empty object here, which is why nothingToRunGivesNoAnswer() calls exec() itself.
QJsonObject run(ScriptedConnection& connection, const QJsonObject& request)
{
    const QJsonDocument answer = OperationJob::exec(&connection, QJsonDocument(request));
    return answer.object();
}

} // namespace

// Each case sets a script for the connection, builds a request with job(), executes it on the
// test's own thread and reads the answer document. The script and the memory and stream managers
// belong to the whole process, so a case that registers a buffer or stream takes it out again, and
// cleanup() resets the script.
class TestOperationJob : public QObject
{
    Q_OBJECT

private:
    // One connection serves nearly all cases. What it recorded in m_lastData stays until a later
    // call replaces it, so a case should read it right after its own job.
    ScriptedConnection m_connection;

private slots:
    // Runs after each case and each data row, so the script of one cannot answer the calls of the
    // next.
    void cleanup() { ScriptedConnection::setScript(nullptr); }

    // The data column holds the index and not the Row, because test data needs a type known to the
    // Qt meta type system. The script can then look up the same row by that number.
    void everyExceptionClassHasItsCode_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < rows().size(); ++i)
            QTest::newRow(rows().at(i).name) << i;
    }

    // Uses the empty folder job because it needs a path but no buffer or stream. The request
    // therefore reaches the connection, and the exception comes from there and not from a check
    // made earlier.
    void everyExceptionClassHasItsCode()
    {
        QFETCH(int, row);
        const Row& expected = rows().at(row);
        // Each row throws, so the return after raise() is not reached. It is there because the
        // script has to return a QByteArray.
        ScriptedConnection::setScript([row](const QString&, const QString&, const QVariantMap&) -> QByteArray {
            rows().at(row).raise();
            return QByteArray();
        });
        QJsonObject request = job(JobType::UploadEmptyFolder);
        request.insert(JobKey::Path, QStringLiteral("/folder/"));
        const QJsonObject answer = run(m_connection, request);

        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        // The default of -1 tells a missing code apart from a code of 0.
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(-1), expected.code);
        QCOMPARE(answer.value(JobKey::ErrorMessage).toString(), expected.message);
        // Every key of the request is still there, so the answer can be routed and matched.
        for (auto it = request.constBegin(); it != request.constEnd(); ++it)
            QCOMPARE(answer.value(it.key()), it.value());
        // A failed job carries no result data, so a reader cannot take a partial result for a good
        // one.
        QVERIFY(!answer.contains(JobKey::ResultData));
    }

    // The type must match a job type exactly. An operation name, upper case letters, a missing key
    // and a number in place of text all count as unknown.
    void unknownTypesAnswerWithoutCode_data()
    {
        QTest::addColumn<QJsonValue>("type");
        QTest::newRow("operation type name, not a job type") << QJsonValue(QStringLiteral("Listing"));
        QTest::newRow("another letter case") << QJsonValue(QStringLiteral("UPLOAD_ONCE"));
        QTest::newRow("no type") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("type of another JSON kind") << QJsonValue(5);
    }

    // Such an answer has the error status and a message but no code key, unlike the failures of
    // jobs that did run. A reader has to cope with the missing key.
    void unknownTypesAnswerWithoutCode()
    {
        QFETCH(QJsonValue, type);
        // The key is taken out first, so the row with the undefined value really sends a request
        // without a type.
        QJsonObject request = job(QString());
        request.remove(JobKey::Type);
        if (!type.isUndefined())
            request.insert(JobKey::Type, type);
        const QJsonObject answer = run(m_connection, request);
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        QCOMPARE(answer.value(JobKey::ErrorMessage).toString(), QStringLiteral("Operation type don't support"));
        QVERIFY(!answer.contains(JobKey::ErrorCode));
    }

    // A null connection, a document holding an array and a null document each give a null document
    // back, not an error answer. There is no request object whose keys could be returned.
    void nothingToRunGivesNoAnswer()
    {
        QVERIFY(OperationJob::exec(nullptr, QJsonDocument(job(JobType::UploadOnce))).isNull());
        QVERIFY(OperationJob::exec(&m_connection, QJsonDocument(QJsonArray{1})).isNull());
        QVERIFY(OperationJob::exec(&m_connection, QJsonDocument()).isNull());
    }

    // Checks that these types are present, not that they are the whole table, so adding a job type
    // does not break the case.
    void tableHoldsTheJobsThatExist()
    {
        const QStringList types = OperationJob::jobFunctions().keys();
        for (const QString& type : {JobType::UploadOnce, JobType::UploadEmptyFolder, JobType::Download2Stream,
                                    JobType::DownloadBlob, JobType::DownloadBlob2Stream, JobType::SignUrl})
            QVERIFY2(types.contains(type), qPrintable(type));
    }

    // The script puts the path it was given into its JSON reply, {"stored":"/50%.txt"} here. That
    // shows both that the reply is parsed into an object and that the percent sign reaches the
    // provider unchanged.
    void uploadSendsTheMemoryBufferAndFreesNothing()
    {
        ScriptedConnection::setScript([](const QString& call, const QString& path, const QVariantMap&) {
            return call == QLatin1String("upload") ? QByteArray("{\"stored\":\"") + path.toUtf8() + "\"}" : QByteArray();
        });
        const QUuid buffer = MemoryManager::instance().add("part bytes");
        QJsonObject request = job(JobType::UploadOnce);
        request.insert(JobKey::Path, QStringLiteral("/50%.txt"));
        request.insert(JobKey::BufferId, buffer.toString());
        request.insert(JobKey::BufferType, BufferKind::Memory);
        const QJsonObject answer = run(m_connection, request);
        QVERIFY(JobDocument::isSuccess(answer));
        QCOMPARE(answer.value(JobKey::ResultData).toObject().value(QStringLiteral("stored")).toString(),
                 QStringLiteral("/50%.txt"));
        QCOMPARE(m_connection.m_lastData, QByteArray("part bytes"));
        // The operation frees its buffer when the answer reaches it, not the worker.
        QCOMPARE(MemoryManager::instance().get(buffer), QByteArray("part bytes"));
        // The manager outlives the case, so the buffer has to be removed here, as no operation is
        // there to do it.
        MemoryManager::instance().remove(buffer);
    }

    // The key column names the request field that gets a random id which no manager has handed
    // out. An empty key means that no id is sent at all. The kind matters for the uploads and is
    // left empty for the downloads.
    void jobsWithoutTheirBufferOrStreamFailWithACode_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::newRow("upload without buffer id") << JobType::UploadOnce << QString() << BufferKind::Memory;
        QTest::newRow("upload of a freed memory buffer") << JobType::UploadOnce << JobKey::BufferId << BufferKind::Memory;
        QTest::newRow("upload of a removed file") << JobType::UploadOnce << JobKey::BufferId << BufferKind::File;
        QTest::newRow("upload of an unknown buffer kind") << JobType::UploadOnce << JobKey::BufferId << "Disk";
        QTest::newRow("download into a stream gone") << JobType::Download2Stream << JobKey::OutStreamId << QString();
        QTest::newRow("range into a stream gone") << JobType::DownloadBlob2Stream << JobKey::OutStreamId << QString();
        QTest::newRow("range into a reservation gone") << JobType::DownloadBlob << JobKey::MemoryId << QString();
    }

    void jobsWithoutTheirBufferOrStreamFailWithACode()
    {
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(QString, kind);
        // The script outlives the case in the connection's table: it owns its flag.
        const auto called = std::make_shared<std::atomic<bool>>(false);
        ScriptedConnection::setScript([called](const QString&, const QString&, const QVariantMap&) {
            *called = true;
            return QByteArray("{}");
        });
        QJsonObject request = job(type);
        // Both path keys are set because uploads read Path and downloads read CloudPath. One
        // request builder then serves all rows, and a missing path cannot be the cause of the
        // failure.
        request.insert(JobKey::Path, QStringLiteral("/a"));
        request.insert(JobKey::CloudPath, QStringLiteral("/a"));
        request.insert(JobKey::BufferType, kind);
        if (!key.isEmpty())
            request.insert(key, QUuid::createUuid().toString());
        const QJsonObject answer = run(m_connection, request);
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        // A lost buffer, stream or reservation is reported as an internal error in all these rows,
        // whatever the job type.
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(), int(ErrorCode::Internal));
        QVERIFY(!answer.value(JobKey::ErrorMessage).toString().isEmpty());
        // Nothing reaches the provider: no empty object stands in for a lost buffer.
        QVERIFY(!called->load());
    }

    // Follows the memory accounting of one range. 8 bytes are reserved, 4 arrive, and used() must
    // then stand at 4 above the start. After the removal it must be back at the start value.
    void rangeFillsItsReservationAndIsChargedWhatArrived()
    {
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) {
            return QByteArray("0123456789");
        });
        MemoryManager& memory = MemoryManager::instance();
        // Taken as a base because the manager is shared by the whole process and other cases may
        // have used it.
        const quint64 before = memory.used();
        // Bytes 2 to 5 are asked, but the reservation is larger than what arrives.
        const QUuid reservation = memory.tryReserved(8);
        QJsonObject request = job(JobType::DownloadBlob);
        request.insert(JobKey::CloudPath, QStringLiteral("/a"));
        request.insert(JobKey::Position, JobDocument::fromUnsigned(2));
        // The size is the distance from the first byte to the last, not a length. Position 2 and
        // size 3 end at byte 5, so 4 bytes arrive: "2345".
        request.insert(JobKey::Size, JobDocument::fromUnsigned(3));
        request.insert(JobKey::MemoryId, reservation.toString());
        const QJsonObject answer = run(m_connection, request);
        QVERIFY(JobDocument::isSuccess(answer));
        QCOMPARE(memory.get(reservation), QByteArray("2345"));
        QCOMPARE(memory.used(), before + 4);
        memory.remove(reservation);
        QCOMPARE(memory.used(), before);
    }

    // The smallest closed range: position 9 and size 0 begin and end at byte 9, so one byte is
    // written, the "9". Zero means neither an empty range nor the rest of the object.
    void rangeIntoAStreamWritesTheClosedRange()
    {
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) {
            return QByteArray("0123456789");
        });
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        // The job carries an id in text form and not a pointer. The stream is registered first, so
        // that the id can be resolved while the job runs.
        const QUuid stream = StreamManager::instance().add(&out);
        QJsonObject request = job(JobType::DownloadBlob2Stream);
        request.insert(JobKey::CloudPath, QStringLiteral("/a"));
        request.insert(JobKey::Position, JobDocument::fromUnsigned(9));
        request.insert(JobKey::Size, JobDocument::fromUnsigned(0));
        request.insert(JobKey::OutStreamId, stream.toString());
        QVERIFY(JobDocument::isSuccess(run(m_connection, request)));
        QCOMPARE(out.data(), QByteArray("9"));
        // The buffer is a local, so its entry is taken out before it goes out of scope.
        StreamManager::instance().remove(stream);
    }

    // The provider call succeeds but returns an empty link. The job must turn that into a
    // BadRequest error instead of a success that hands out an unusable link.
    void emptySignedLinkIsABadRequest()
    {
        ScriptedConnection::setScript([](const QString&, const QString&, const QVariantMap&) { return QByteArray(); });
        QJsonObject request = job(JobType::SignUrl);
        request.insert(JobKey::Path, QStringLiteral("/a"));
        request.insert(JobKey::UseSsl, true);
        // The expiry travels as ISO text with milliseconds and lies 60 seconds ahead, so an
        // expired time is not what makes the job fail.
        request.insert(JobKey::Expires, QDateTime::currentDateTime().addSecs(60).toString(Qt::ISODateWithMs));
        const QJsonObject answer = run(m_connection, request);
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(), int(ErrorCode::BadRequest));
    }

    // This connection reports a storage type that takes no empty objects. The job must refuse with
    // the Unsupported code before it calls the provider, and the flag shows that the script was
    // never entered.
    void emptyFolderWhereTheProviderTakesNone()
    {
        ScriptedConnection noEmptyObjects(NRQ::Cloud::TypeAzureBlob);
        // Held by a shared pointer that the script copies, so the flag stays valid for as long as
        // the script is set, even after this function has returned.
        const auto uploaded = std::make_shared<std::atomic<bool>>(false);
        ScriptedConnection::setScript([uploaded](const QString&, const QString&, const QVariantMap&) {
            *uploaded = true;
            return QByteArray("{}");
        });
        QJsonObject request = job(JobType::UploadEmptyFolder);
        request.insert(JobKey::Path, QStringLiteral("/f/"));
        const QJsonObject answer = run(noEmptyObjects, request);
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(), int(ErrorCode::Unsupported));
        QCOMPARE(answer.value(JobKey::ErrorMessage).toString(),
                 QStringLiteral("Empty files or folders are not accepted by the storage provider"));
        QVERIFY(!uploaded->load());
    }
};

QTEST_GUILESS_MAIN(TestOperationJob)
#include "tst_operationjob.moc"
