// The automatic upload's choice between one request and parts, driven through makeJob
// and resultJob as a task thread would: by size, part size and provider, what it reads
// before choosing, the ids its jobs carry, how its end follows the child's, and who
// owns the children.

#include "operationrun.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"

#include <QBuffer>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::IUpload;
using NRQ::Cloud::Operation::UploadAuto;
using NRQ::Cloud::Operation::UploadMultipart;

namespace {

constexpr int Chunk = 1000;

QVariantMap account(const QString& type = QStringLiteral("S3Compatible"), qint64 chunk = Chunk)
{
    return {{QStringLiteral("CloudType"), type},
            {QStringLiteral("CloudId"), QStringLiteral("{9a0c4e52-3c59-4f0e-9a53-0c3c2b0d1a11}")},
            {Config::ContainerName, QStringLiteral("box")},
            {Config::ChunkSize, chunk}};
}

QByteArray content(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('A' + i % 26);
    return bytes;
}

// A one-way source: no size, its end known only when it gives nothing more.
class OneWay : public QIODevice
{
public:
    explicit OneWay(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_at >= m_data.size(); }
    qint64 bytesAvailable() const override { return m_data.size() - m_at; }
    qint64 consumed() const { return m_at; }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, m_data.size() - m_at);
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// A large file-like source that is never read in these tests.
class Large : public QIODevice
{
public:
    explicit Large(qint64 size)
        : m_size(size)
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return m_size; }

protected:
    qint64 readData(char*, qint64) override
    {
        ++reads;
        return -1;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

public:
    int reads = 0;

private:
    qint64 m_size;
};

QByteArray bufferOf(const QJsonObject& job)
{
    const QUuid id(job.value(JobKey::BufferId).toString());
    if (job.value(JobKey::BufferType).toString() == BufferKind::Memory)
        return MemoryManager::instance().get(id);
    const auto entry = TemporaryFileManager::instance().get(id);
    if (!entry)
        return QByteArray();
    const qint64 at = entry->file()->pos();
    const QByteArray bytes = entry->file()->read(entry->size());
    entry->file()->seek(at);
    return bytes;
}

QJsonDocument answer(const QJsonDocument& job, const QJsonValue& data)
{
    return QJsonDocument(JobDocument::success(job.object(), data));
}

// Tells whether the upload's own lock is held (a held QMutex refuses tryLock, also to the
// thread that holds it).
class LockProbe : public UploadAuto
{
public:
    using UploadAuto::UploadAuto;
    bool locked()
    {
        if (!m_mutex.tryLock())
            return true;
        m_mutex.unlock();
        return false;
    }
};

} // namespace

class TestUploadAuto : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
    }

    void choiceFollowsSizeAndPartSize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("oneWay");
        QTest::addColumn<qint64>("chunk");
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("readToChoose");
        QTest::newRow("known, as large as a part") << Chunk << false << qint64(Chunk) << 1 << qint64(0);
        QTest::newRow("known, a byte above a part") << Chunk + 1 << false << qint64(Chunk) << 2 << qint64(0);
        QTest::newRow("known, no part size") << 5 * Chunk << false << qint64(0) << 1 << qint64(0);
        QTest::newRow("unknown, exactly a part") << Chunk << true << qint64(Chunk) << 1 << qint64(Chunk);
        QTest::newRow("unknown, longer than a part") << 2 * Chunk + 3 << true << qint64(Chunk) << 2 << qint64(Chunk);
        QTest::newRow("unknown, empty") << 0 << true << qint64(Chunk) << 1 << qint64(0);
        QTest::newRow("known size zero reads as unknown") << 0 << false << qint64(Chunk) << 1 << qint64(0);
    }

    void choiceFollowsSizeAndPartSize()
    {
        QFETCH(int, size);
        QFETCH(bool, oneWay);
        QFETCH(qint64, chunk);
        QFETCH(int, type);
        QFETCH(qint64, readToChoose);
        const QByteArray bytes = content(size);
        QBuffer file;
        file.setData(bytes);
        file.open(QIODevice::ReadOnly);
        OneWay pipe(bytes);
        QIODevice* source = oneWay ? static_cast<QIODevice*>(&pipe) : &file;
        UploadAuto upload(account(QStringLiteral("S3Compatible"), chunk), QStringLiteral("/auto.bin"), {}, source,
                          nullptr);
        QCOMPARE(upload.uploadType(), 0);
        QVERIFY(upload.makeJob().isEmpty());
        QCOMPARE(upload.uploadType(), type);
        QCOMPARE(oneWay ? pipe.consumed() : file.pos(), oneWay ? readToChoose : qint64(0));

        QJsonDocument job = upload.makeJob();
        QCOMPARE(job.object().value(JobKey::Id).toString(), upload.id().toString());
        if (type == 1) {
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadOnce);
            QCOMPARE(bufferOf(job.object()), bytes);
            upload.resultJob(answer(job, QJsonObject{{QStringLiteral("Name"), QStringLiteral("auto.bin")}}));
        } else {
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartBegin);
            upload.resultJob(answer(job, QStringLiteral("id-9")));
            job = upload.makeJob();
            QCOMPARE(job.object().value(JobKey::Id).toString(), upload.id().toString());
            QCOMPARE(bufferOf(job.object()), bytes.left(int(chunk)));
            upload.resultJob(answer(job, QStringLiteral("t")));
            while ((job = upload.makeJob()).object().value(JobKey::Type).toString() == JobType::UploadMultipartPart)
                upload.resultJob(answer(job, QStringLiteral("t")));
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
            upload.resultJob(answer(job, QJsonObject{{QStringLiteral("Name"), QStringLiteral("auto.bin")}}));
        }
        // The child's end is the upload's at once, in the thread that handled the answer.
        QCOMPARE(upload.requestedState(), 3);
        QSignalSpy finished(&upload, &IOperation::finished);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.state(), 3);
        QCOMPARE(upload.size(), qint64(size));
        QCOMPARE(upload.info().value(QStringLiteral("Name")).toString(), QStringLiteral("auto.bin"));
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
    }

    void providerWithoutPartsGetsTheCallersDevice()
    {
        Large source(50 * 1024 * 1024);
        UploadAuto upload(account(QStringLiteral("Sftp")), QStringLiteral("/one"), {}, &source, nullptr);
        QVERIFY(upload.makeJob().isEmpty());
        QCOMPARE(upload.uploadType(), 1);
        const QJsonObject job = upload.makeJob().object();
        QCOMPARE(job.value(JobKey::BufferType).toString(), BufferKind::File);
        const auto entry = TemporaryFileManager::instance().get(QUuid(job.value(JobKey::BufferId).toString()));
        QVERIFY(entry);
        QCOMPARE(entry->file().data(), static_cast<QIODevice*>(&source));
        QCOMPARE(entry->size(), source.size());
        QCOMPARE(source.reads, 0);
        upload.resultJob(answer(QJsonDocument(job), QJsonObject()));
    }

    void providerWithoutPartsGetsAnUnknownSizeMeasuredFirst()
    {
        const QByteArray bytes = content(3 * Chunk + 7);
        OneWay source(bytes);
        UploadAuto upload(account(QStringLiteral("Sftp")), QStringLiteral("/pipe"), {}, &source, nullptr);
        QVERIFY(upload.makeJob().isEmpty());
        QCOMPARE(upload.uploadType(), 1);
        const QJsonObject job = upload.makeJob().object();
        // Never a size the provider would take as an empty object.
        QCOMPARE(bufferOf(job), bytes);
        upload.resultJob(answer(QJsonDocument(job), QJsonObject()));
        QSignalSpy finished(&upload, &IOperation::finished);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.size(), qint64(bytes.size()));
    }

    void largeSingleUploadIsNotCopiedFirst()
    {
        const qint64 size = qint64(OperationManager::configuredMemoryUsed());
        Large source(size);
        UploadAuto upload(account(QStringLiteral("S3Compatible"), 2 * size), QStringLiteral("/large"), {}, &source,
                          nullptr);
        QVERIFY(upload.makeJob().isEmpty());
        QCOMPARE(upload.uploadType(), 1);
        const QJsonObject job = upload.makeJob().object();
        const auto entry = TemporaryFileManager::instance().get(QUuid(job.value(JobKey::BufferId).toString()));
        QVERIFY(entry);
        QCOMPARE(entry->file().data(), static_cast<QIODevice*>(&source));
        QCOMPARE(source.reads, 0);
        upload.resultJob(answer(QJsonDocument(job), QJsonObject()));
        QSignalSpy finished(&upload, &IOperation::finished);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.size(), size);
    }

    void multipartChildAnnouncesItsBeginOnly_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("type");
        QTest::newRow("in parts") << 2 * Chunk + 1 << 2;
        QTest::newRow("in one request") << Chunk << 1;
    }

    // The child the caller watches announces the begin while the automatic upload's own
    // lock is free, before the begin job is handed out; a single request announces nothing.
    void multipartChildAnnouncesItsBeginOnly()
    {
        QFETCH(int, size);
        QFETCH(int, type);
        QBuffer source;
        source.setData(content(size));
        source.open(QIODevice::ReadOnly);
        LockProbe upload(account(), QStringLiteral("/announced"), {}, &source, nullptr);
        const auto multipart = qSharedPointerCast<UploadMultipart>(upload.uploadMultipartOperation());
        QList<bool> lockedWhenAnnounced;
        connect(multipart.data(), &UploadMultipart::beginningUpload, this,
                [&] { lockedWhenAnnounced << upload.locked(); }, Qt::DirectConnection);
        QVERIFY(upload.makeJob().isEmpty());
        QCOMPARE(upload.uploadType(), type);
        QJsonDocument job = upload.makeJob();
        if (type == 1) {
            QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadOnce);
            upload.resultJob(answer(job, QJsonObject()));
            QCOMPARE(lockedWhenAnnounced, QList<bool>());
            return;
        }
        QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartBegin);
        QCOMPARE(lockedWhenAnnounced, QList<bool>{false});
        upload.resultJob(answer(job, QStringLiteral("id-2")));
        while ((job = upload.makeJob()).object().value(JobKey::Type).toString() == JobType::UploadMultipartPart)
            upload.resultJob(answer(job, QStringLiteral("t")));
        QCOMPARE(job.object().value(JobKey::Type).toString(), JobType::UploadMultipartEnd);
        upload.resultJob(answer(job, QJsonObject()));
        QCOMPARE(upload.requestedState(), 3);
        QCOMPARE(lockedWhenAnnounced.size(), 1);
    }

    void childFailureIsTheUploadsFailure()
    {
        QBuffer source;
        source.setData(content(3 * Chunk));
        source.open(QIODevice::ReadOnly);
        UploadAuto upload(account(), QStringLiteral("/fails"), {}, &source, nullptr);
        QSignalSpy finished(&upload, &IOperation::finished);
        upload.makeJob();
        const QJsonDocument begin = upload.makeJob();
        upload.resultJob(answer(begin, QStringLiteral("id-1")));
        const QJsonDocument part = upload.makeJob();
        upload.resultJob(QJsonDocument(JobDocument::failure(part.object(), 4, QStringLiteral("timed out"))));
        QCOMPARE(upload.requestedState(), 4);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", upload)));
        QCOMPARE(upload.errorCode(), 4);
        QCOMPARE(upload.errorMessage(), QStringLiteral("timed out"));
        const auto multipart = qSharedPointerCast<UploadMultipart>(upload.uploadMultipartOperation());
        QCOMPARE(multipart->multipartUploadInfo(), QByteArray("id-1"));
        QCoreApplication::processEvents();
        QCOMPARE(finished.count(), 1);
    }

    void childrenHaveOneOwnerEach()
    {
        QBuffer source;
        source.setData("data");
        source.open(QIODevice::ReadOnly);
        QSharedPointer<IUpload> multipart;
        QPointer<IUpload> single;
        {
            UploadAuto upload(account(), QStringLiteral("/own"), {}, &source, nullptr);
            QVERIFY(!upload.uploadOnceOperation()->parent());
            QVERIFY(!upload.uploadMultipartOperation()->parent());
            multipart = upload.uploadMultipartOperation();
            single = upload.uploadOnceOperation().data();
        }
        // The kept child outlives the upload, the other goes with it, each deleted once.
        QVERIFY(multipart);
        QCOMPARE(multipart->type(), OperationType::UploadMultipart);
        QVERIFY(!single);
    }
};

QTEST_GUILESS_MAIN(TestUploadAuto)
#include "tst_uploadauto.moc"
