// The four job functions of the multipart upload against a recording connection: what
// no peer produces on demand (upload ids with zero bytes, three pages of parts, a
// resume check that reads the part, an Azure connection type) and the refusals that
// must never turn into an empty part.

#include "../scriptedconnection.h"

#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationjob.h"
#include "Operation/Upload/multipartjobs.h"

#include <QBuffer>
#include <QJsonArray>
#include <QtTest>

using namespace NRQ::Cloud;

namespace {

class Recording : public NrqTest::ScriptedConnection
{
public:
    explicit Recording(NRQ::Cloud::Type type = NRQ::Cloud::TypeFileSystem)
        : ScriptedConnection(type)
    {
    }

    QByteArray beginMultipartUpload(const QString&, const QString& path, const QVariantMap& meta) override
    {
        calls << QStringLiteral("begin ") + path;
        beginMeta << meta;
        return uploadId;
    }
    QJsonArray listPartsMultipart(const QString&, const QString&, const QByteArray& id, quint64& marker) override
    {
        calls << QStringLiteral("list %1 %2").arg(QString::fromUtf8(id)).arg(marker);
        const int page = markersAsked.size();
        markersAsked << marker;
        marker = page < nextMarkers.size() ? nextMarkers.at(page) : 0;
        return pages.value(page);
    }
    QPair<bool, QByteArray> checkUploadPart(quint64 part, const QJsonArray&, const QByteArray&) override
    {
        calls << QStringLiteral("check memory %1").arg(part);
        return stored;
    }
    QPair<bool, QByteArray> checkUploadPart(quint64 part, const QJsonArray&, QSharedPointer<QIODevice> device,
                                            qint64 size) override
    {
        calls << QStringLiteral("check file %1").arg(part);
        // Reads the part as a digest would, and leaves the position where it ends.
        device->read(size);
        return stored;
    }
    QByteArray uploadMultipart(const QString&, const QString&, const QByteArray& id, quint64 part,
                               const QByteArray& data, const QUuid& progress) override
    {
        calls << QStringLiteral("upload memory %1 %2").arg(QString::fromUtf8(id)).arg(part);
        sent = data;
        progressId = progress;
        return "\"tag\"";
    }
    QByteArray uploadMultipart(const QString&, const QString&, const QByteArray&, quint64 part,
                               QSharedPointer<QIODevice> device, qint64 size, const QUuid&) override
    {
        calls << QStringLiteral("upload file %1").arg(part);
        sent = device->read(size);
        return "\"file-tag\"";
    }
    QJsonObject endMultipartUpload(const QString&, const QString&, const QByteArray&,
                                   const QList<QPair<quint64, QByteArray>>& parts) override
    {
        calls << QStringLiteral("end");
        ended = parts;
        return QJsonObject{{QStringLiteral("Name"), QStringLiteral("done")}};
    }

    QStringList calls;
    QList<QVariantMap> beginMeta;
    QByteArray uploadId = "id-1";
    QList<QJsonArray> pages;
    QList<quint64> nextMarkers;
    QList<quint64> markersAsked;
    QPair<bool, QByteArray> stored{false, QByteArray()};
    QByteArray sent;
    QUuid progressId;
    QList<QPair<quint64, QByteArray>> ended;
};

const QString OperationId = QStringLiteral("{0a4f2c9e-8f8e-4a3c-9d47-5b0d2a8c1e01}");

QJsonObject jobOf(const QString& type, const QJsonObject& keys = QJsonObject())
{
    QJsonObject job = JobDocument::create({{Config::ContainerName, QStringLiteral("box")}}, type, QUuid(OperationId));
    job.insert(JobKey::Path, QStringLiteral("/a/b.bin"));
    job.insert(JobKey::UploadInfo, QStringLiteral("id-1"));
    for (auto it = keys.begin(); it != keys.end(); ++it)
        job.insert(it.key(), it.value());
    return job;
}

QJsonObject part(quint64 number)
{
    return QJsonObject{{QStringLiteral("PartNumber"), double(number)}, {QStringLiteral("Size"), 3},
                       {QStringLiteral("ETag"), QStringLiteral("\"x\"")}};
}

} // namespace

class TestMultipartJobs : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
    }

    void everyTypeIsInTheDispatchTable()
    {
        const auto& table = OperationJob::jobFunctions();
        QVERIFY(table.value(JobType::UploadMultipartBegin) == &uploadMultipartBegin);
        QVERIFY(table.value(JobType::UploadMultipartListParts) == &uploadMultipartParts);
        QVERIFY(table.value(JobType::UploadMultipartPart) == &uploadPart);
        QVERIFY(table.value(JobType::UploadMultipartEnd) == &uploadMultipartEnd);
    }

    void beginGivesTheIdUpToAZeroByte()
    {
        Recording connection;
        connection.uploadId = QByteArray("abc\0def", 7);
        const QJsonObject meta{{QStringLiteral("RealSize"), QStringLiteral("12")}};
        const QJsonObject answer =
            uploadMultipartBegin(&connection, jobOf(JobType::UploadMultipartBegin, {{JobKey::MetaData, meta}})).object();
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Success);
        QCOMPARE(answer.value(JobKey::ResultData).toString(), QStringLiteral("abc"));
        QCOMPARE(connection.beginMeta.value(0).value(QStringLiteral("RealSize")).toString(), QStringLiteral("12"));
        // The answer still carries every key of the job.
        QCOMPARE(answer.value(JobKey::Id).toString(), OperationId);
    }

    void listingJoinsEveryPageInOrder()
    {
        Recording connection;
        connection.pages = {QJsonArray{part(1), part(2)}, QJsonArray{part(3)}, QJsonArray{part(4)}};
        connection.nextMarkers = {5, 9, 0};
        const QJsonObject answer = uploadMultipartParts(&connection, jobOf(JobType::UploadMultipartListParts)).object();
        QCOMPARE(connection.markersAsked, (QList<quint64>{0, 5, 9}));
        const QJsonArray parts = answer.value(JobKey::ResultData).toArray();
        QCOMPARE(parts.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(parts.at(i).toObject().value(QStringLiteral("PartNumber")).toInt(), i + 1);
        // No provider but Azure is begun again.
        QCOMPARE(connection.beginMeta.size(), 0);
    }

    void listingThatDoesNotAdvanceStops()
    {
        Recording connection;
        connection.pages = {QJsonArray{part(1)}, QJsonArray{part(2)}, QJsonArray{part(3)}};
        connection.nextMarkers = {4, 4, 4};
        const QJsonObject answer = uploadMultipartParts(&connection, jobOf(JobType::UploadMultipartListParts)).object();
        QCOMPARE(connection.markersAsked, (QList<quint64>{0, 4}));
        QCOMPARE(answer.value(JobKey::ResultData).toArray().size(), 2);
    }

    void emptyListingIsOneCall()
    {
        Recording connection;
        const QJsonObject answer = uploadMultipartParts(&connection, jobOf(JobType::UploadMultipartListParts)).object();
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Success);
        QVERIFY(answer.value(JobKey::ResultData).toArray().isEmpty());
        QCOMPARE(connection.markersAsked.size(), 1);
    }

    void azureListingParksTheMetadataAgain()
    {
        Recording connection(NRQ::Cloud::TypeAzureBlob);
        const QJsonObject meta{{QStringLiteral("Permissions"), QStringLiteral("420")}};
        uploadMultipartParts(&connection, jobOf(JobType::UploadMultipartListParts, {{JobKey::MetaData, meta}}));
        QCOMPARE(connection.calls.last(), QStringLiteral("begin /a/b.bin"));
        QCOMPARE(connection.beginMeta.value(0).value(QStringLiteral("Permissions")).toString(), QStringLiteral("420"));
    }

    void partWithoutItsBufferIsAnErrorNeverAnEmptyPart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("bufferId");
        QTest::newRow("no buffer id") << BufferKind::Memory << QString();
        QTest::newRow("buffer id no uuid") << BufferKind::Memory << QStringLiteral("not-a-uuid");
        QTest::newRow("memory buffer gone") << BufferKind::Memory << QUuid::createUuid().toString();
        QTest::newRow("temporary file gone") << BufferKind::File << QUuid::createUuid().toString();
        QTest::newRow("unknown kind") << QStringLiteral("Disk") << QUuid::createUuid().toString();
    }

    void partWithoutItsBufferIsAnErrorNeverAnEmptyPart()
    {
        QFETCH(QString, kind);
        QFETCH(QString, bufferId);
        Recording connection;
        const QJsonObject answer = uploadPart(&connection, jobOf(JobType::UploadMultipartPart,
                                                                 {{JobKey::BufferType, kind},
                                                                  {JobKey::BufferId, bufferId},
                                                                  {JobKey::PartId, 1}}))
                                       .object();
        QCOMPARE(answer.value(JobKey::Status).toString(), JobStatus::Error);
        QCOMPARE(answer.value(JobKey::ErrorCode).toInt(), 3);
        QVERIFY(!answer.value(JobKey::ErrorMessage).toString().isEmpty());
        QVERIFY2(connection.calls.isEmpty(), qPrintable(connection.calls.join(QLatin1Char(','))));
    }

    void memoryPartIsSentUnderTheOperationsId()
    {
        Recording connection;
        const QUuid buffer = MemoryManager::instance().add("part bytes");
        const QJsonObject answer = uploadPart(&connection, jobOf(JobType::UploadMultipartPart,
                                                                 {{JobKey::BufferType, BufferKind::Memory},
                                                                  {JobKey::BufferId, buffer.toString()},
                                                                  {JobKey::PartId, 7}}))
                                       .object();
        QCOMPARE(answer.value(JobKey::ResultData).toString(), QStringLiteral("\"tag\""));
        QCOMPARE(connection.calls, QStringList{QStringLiteral("upload memory id-1 7")});
        QCOMPARE(connection.sent, QByteArray("part bytes"));
        QCOMPARE(connection.progressId, QUuid(OperationId));
        // The job neither frees nor changes the buffer.
        QCOMPARE(MemoryManager::instance().get(buffer), QByteArray("part bytes"));
        MemoryManager::instance().remove(buffer);
    }

    void storedPartIsAnsweredWithItsTag()
    {
        Recording connection;
        connection.stored = {true, "\"stored\""};
        const QUuid buffer = MemoryManager::instance().add("abc");
        const QJsonObject answer = uploadPart(&connection, jobOf(JobType::UploadMultipartPart,
                                                                 {{JobKey::BufferType, BufferKind::Memory},
                                                                  {JobKey::BufferId, buffer.toString()},
                                                                  {JobKey::PartId, 2},
                                                                  {JobKey::UploadParts, QJsonArray{part(2)}}}))
                                       .object();
        QCOMPARE(answer.value(JobKey::ResultData).toString(), QStringLiteral("\"stored\""));
        QCOMPARE(connection.calls, QStringList{QStringLiteral("check memory 2")});
        MemoryManager::instance().remove(buffer);
    }

    void checkedFilePartIsSentFromItsFirstByte()
    {
        Recording connection;
        QBuffer source;
        source.setData("the whole part, read twice");
        source.open(QIODevice::ReadOnly);
        const auto added = TemporaryFileManager::instance().tryAdd(source.size(), source);
        QVERIFY(!added.first.isNull());
        uploadPart(&connection, jobOf(JobType::UploadMultipartPart, {{JobKey::BufferType, BufferKind::File},
                                                                     {JobKey::BufferId, added.first.toString()},
                                                                     {JobKey::PartId, 1},
                                                                     {JobKey::UploadParts, QJsonArray{part(1)}}}));
        QCOMPARE(connection.calls, (QStringList{QStringLiteral("check file 1"), QStringLiteral("upload file 1")}));
        QCOMPARE(connection.sent, QByteArray("the whole part, read twice"));
        TemporaryFileManager::instance().remove(added.first);
    }

    void noListedPartsNoCheck()
    {
        Recording connection;
        const QUuid buffer = MemoryManager::instance().add("abc");
        uploadPart(&connection, jobOf(JobType::UploadMultipartPart, {{JobKey::BufferType, BufferKind::Memory},
                                                                     {JobKey::BufferId, buffer.toString()},
                                                                     {JobKey::PartId, 1},
                                                                     {JobKey::UploadParts, QJsonArray()}}));
        QCOMPARE(connection.calls, QStringList{QStringLiteral("upload memory id-1 1")});
        MemoryManager::instance().remove(buffer);
    }

    void partNumberAsTextThatIsNoNumberIsZero()
    {
        Recording connection;
        const QUuid buffer = MemoryManager::instance().add("abc");
        uploadPart(&connection, jobOf(JobType::UploadMultipartPart, {{JobKey::BufferType, BufferKind::Memory},
                                                                     {JobKey::BufferId, buffer.toString()},
                                                                     {JobKey::PartId, QStringLiteral("three")}}));
        QCOMPARE(connection.calls, QStringList{QStringLiteral("upload memory id-1 0")});
        MemoryManager::instance().remove(buffer);
    }

    void endPassesThePartsAsGiven()
    {
        Recording connection;
        const QJsonArray parts{QJsonObject{{JobKey::PartNumber, 2}, {JobKey::PartTag, QStringLiteral("b")}},
                               QJsonObject(),
                               QJsonObject{{JobKey::PartNumber, 1}, {JobKey::PartTag, QStringLiteral("a")}}};
        const QJsonObject answer =
            uploadMultipartEnd(&connection, jobOf(JobType::UploadMultipartEnd, {{JobKey::Parts, parts}})).object();
        QCOMPARE(connection.ended, (QList<QPair<quint64, QByteArray>>{{2, "b"}, {1, "a"}}));
        QCOMPARE(answer.value(JobKey::ResultData).toObject().value(QStringLiteral("Name")).toString(),
                 QStringLiteral("done"));
    }
};

QTEST_GUILESS_MAIN(TestMultipartJobs)
#include "tst_multipartjobs.moc"
