// The large transfers through the engine's threads against the local-folder connection
// (a temporary folder): multipart uploads in sequence, an upload killed part-way in a
// child process and resumed from its id in this one without a part written twice, a
// resume of an id the folder does not hold, the automatic choice, and automatic
// downloads whole and at the edges of ranges. A counting pass-through of the
// connection shows what reached it.

#include "countingconnection.h"
#include "dyingpartconnection.h"
#include "operationrun.h"
#include "scriptedconnection.h"

#include "Config/globalconfig.h"
#include "Foundation/cloudconfignames.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Buffers/temporaryfilemanager.h"
#include "Operation/Download/downloadauto2stream.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadauto.h"
#include "Operation/Upload/uploadmultipart.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace NRQ::Cloud;
using NrqTest::CountingConnection;
using NrqTest::DyingPartConnection;
using NrqTest::ScriptedConnection;
using NrqTest::failureOf;

namespace {

constexpr int EngineThreads = 4;
constexpr int Chunk = 64 * 1024;
constexpr int FinishTimeoutMs = 30000;

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i + 4 <= size; i += 4) {
        const quint32 word = QRandomGenerator::global()->generate();
        memcpy(bytes.data() + i, &word, 4);
    }
    for (int i = size & ~3; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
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

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>({max, 4096, m_data.size() - m_at});
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// Parts that stay on the wire until every engine thread holds one (or a minute has
// passed), for a provider that takes them in parallel.
struct SlowParts
{
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
};

SlowParts& slowParts()
{
    static SlowParts parts;
    return parts;
}

QByteArray slowPartScript(const QString& call, const QString&, const QVariantMap&)
{
    if (call == QLatin1String("beginMultipartUpload"))
        return "upload-id";
    if (call == QLatin1String("endMultipartUpload"))
        return "{}";
    SlowParts& parts = slowParts();
    std::unique_lock<std::mutex> lock(parts.mutex);
    parts.most = std::max(parts.most, ++parts.running);
    parts.changed.notify_all();
    parts.changed.wait_for(lock, std::chrono::minutes(1), [&parts] { return parts.most >= EngineThreads; });
    --parts.running;
    return "\"etag\"";
}

QVariantMap localAccount(const QString& root)
{
    return {{Config::CloudType, QStringLiteral("FileSystem")},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::FileSystem::Path, root},
            {Config::ContainerName, QStringLiteral("box")},
            {Config::ChunkSize, Chunk}};
}

// The child: arguments root, key, source file, folder for part buffers. Uploads the file
// in parts, tells its upload id, and dies in the middle of the third part, the two before
// it stored and the later ones held.
int uploadAndDie(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 6)
        return 2;
    OperationManager::setThreadCount(EngineThreads);
    OperationManager::setTemporaryFileFolderPath(QString::fromLocal8Bit(argv[5]));
    OperationManager::setConnectionFactory(&DyingPartConnection::factory);
    QFile source(QString::fromLocal8Bit(argv[4]));
    if (!source.open(QIODevice::ReadOnly))
        return 3;
    const auto upload = OperationManager::instance().uploadMultipart(
        localAccount(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]), {}, &source, QByteArray());
    if (!upload)
        return 3;
    const auto multipart = qSharedPointerCast<Operation::UploadMultipart>(upload);
    QObject::connect(multipart.data(), &Operation::UploadMultipart::updateUploadInfo, [](const QByteArray& id) {
        printf("UPLOAD %s\n", id.constData());
        fflush(stdout);
    });
    // Still alive at the end: the part did not kill it.
    QObject::connect(upload.data(), &IOperation::finished, [] { QCoreApplication::exit(4); });
    upload->exec();
    return application.exec();
}

// Real connections are counted; a configuration marked "Scripted" gets slow parts.
NRQ::Cloud::Api::IConnection* connectionFor(const QVariantMap& config)
{
    if (!config.value(QStringLiteral("Scripted")).toBool())
        return CountingConnection::factory(config);
    auto* connection = new ScriptedConnection(NRQ::Cloud::TypeS3Compatible);
    connection->setConfig(config);
    return connection;
}

} // namespace

class TestEngineTransfers : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_storage;
    QTemporaryDir m_parts;
    QVariantMap m_local;
    OperationManager* m_engine = nullptr;

    QByteArray stored(const QString& key) const
    {
        QFile file(m_storage.path() + key);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    void store(const QString& key, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(m_storage.path() + key).path());
        QFile file(m_storage.path() + key);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_storage.isValid() && m_parts.isValid());
        OperationManager::setThreadCount(EngineThreads);
        OperationManager::setTemporaryFileFolderPath(m_parts.filePath(QStringLiteral("parts")));
        OperationManager::setConnectionFactory(&connectionFor);
        m_local = localAccount(m_storage.path());
        m_engine = &OperationManager::instance();
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(20);
    }

    void init() { CountingConnection::reset(); }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(MemoryManager::instance().used(), quint64(0));
        QCOMPARE(TemporaryFileManager::instance().count(), 0);
        QCOMPARE(StreamManager::instance().count(), 0);
    }

    void multipartGoesInSequenceAndInOrder_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("parts");
        QTest::newRow("three parts and a byte") << 3 * Chunk + 1 << 4;
        QTest::newRow("exactly two parts") << 2 * Chunk << 2;
        QTest::newRow("less than a part") << 100 << 1;
    }

    void multipartGoesInSequenceAndInOrder()
    {
        QFETCH(int, size);
        QFETCH(int, parts);
        const QByteArray content = randomBytes(size);
        QBuffer source;
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        const QString key = QStringLiteral("/multi/%1.bin").arg(size);
        const auto upload = m_engine->uploadMultipart(m_local, key, {}, &source, QByteArray());
        QVERIFY(upload);
        QSignalSpy announced(upload.data(), SIGNAL(updateUploadInfo(QByteArray)));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QVERIFY(stored(key) == content);
        QCOMPARE(qSharedPointerCast<Operation::IUpload>(upload)->size(), qint64(size));
        QCOMPARE(announced.count(), 1);

        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QList<quint64> expected;
        for (int i = 1; i <= parts; ++i)
            expected << quint64(i);
        // The folder appends parts to one file: never two at once.
        QCOMPARE(counts.partsSent, expected);
        QCOMPARE(counts.mostPartsRunning, 1);
        QCOMPARE(counts.completions.size(), 1);
        QCOMPARE(counts.completions.first().size(), parts);
        for (int i = 0; i < parts; ++i)
            QCOMPARE(counts.completions.first().at(i).first, quint64(i + 1));
        upload->remove();
    }

    void partsInFlightStayFullAsAnswersComeBack()
    {
        ScriptedConnection::setScript(&slowPartScript);
        QBuffer source;
        source.setData(QByteArray(40 * 1000, 'p'));
        source.open(QIODevice::ReadOnly);
        const QVariantMap config{{Config::CloudType, QStringLiteral("S3Compatible")},
                                 {Config::CloudId, QUuid::createUuid().toString()},
                                 {QStringLiteral("Scripted"), true},
                                 {Config::ContainerName, QStringLiteral("box")},
                                 {Config::ChunkSize, 1000}};
        const auto upload = m_engine->uploadMultipart(config, QStringLiteral("/slow"), {}, &source, QByteArray());
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        // Every answer is followed by new parts at once, up to the thread count.
        QCOMPARE(slowParts().most, EngineThreads);
        upload->remove();
        ScriptedConnection::setScript(ScriptedConnection::Script());
    }

    void killedUploadResumesWithoutWritingAPartTwice()
    {
        constexpr int Parts = 6;
        const QByteArray content = randomBytes(Parts * Chunk - 1000);
        const QString path = m_parts.filePath(QStringLiteral("killed.source"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(content), qint64(content.size()));
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--upload-and-die"), m_storage.path(), QStringLiteral("/killed.bin"), path,
                     m_parts.filePath(QStringLiteral("child"))});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForFinished(FinishTimeoutMs), "the child did not end");
        const QString said = QString::fromLatin1(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QByteArray uploadId =
            said.section(QStringLiteral("UPLOAD "), 1).section(QLatin1Char('\n'), 0, 0).trimmed().toUtf8();
        QVERIFY2(!uploadId.isEmpty(), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("STORED %1").arg(DyingPartConnection::DyingPart - 1)), qPrintable(said));
        QVERIFY2(!QFileInfo::exists(m_storage.filePath(QStringLiteral("killed.bin"))),
                 "a killed upload must not look complete");

        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const auto resumed = m_engine->uploadMultipart(m_local, QStringLiteral("/killed.bin"), {}, &source, uploadId);
        QVERIFY(run(resumed));
        QVERIFY2(resumed->state() == 3, qPrintable(failureOf(resumed)));
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("listPartsMultipart")), 1);
        QCOMPARE(counts.calls.value(QStringLiteral("beginMultipartUpload")), 0);
        // The two parts the child stored are recognised; the one it died in is written again.
        QCOMPARE(counts.calls.value(QStringLiteral("checkUploadPart")), int(DyingPartConnection::DyingPart) - 1);
        QList<quint64> written;
        for (quint64 part = DyingPartConnection::DyingPart; part <= Parts; ++part)
            written << part;
        QCOMPARE(counts.partsSent, written);
        QCOMPARE(qSharedPointerCast<Operation::UploadMultipart>(resumed)->multipartUploadInfo(), uploadId);
        QCOMPARE(qSharedPointerCast<Operation::IUpload>(resumed)->size(), qint64(content.size()));
        QVERIFY(stored(QStringLiteral("/killed.bin")) == content);
        // Neither the assembly nor the upload's records are left behind.
        QCOMPARE(QDir(m_storage.path()).entryList({QStringLiteral(".nrq-*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
        resumed->remove();
    }

    void resumeOfAnUploadTheFolderDoesNotHoldBeginsAnew()
    {
        const QByteArray content = randomBytes(2 * Chunk + 5);
        QBuffer source;
        source.setData(content);
        source.open(QIODevice::ReadOnly);
        const auto upload = m_engine->uploadMultipart(m_local, QStringLiteral("/resumed.bin"), {}, &source,
                                                      QByteArray("{00000000-0000-0000-0000-00000000beef}"));
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QVERIFY(stored(QStringLiteral("/resumed.bin")) == content);
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("listPartsMultipart")), 1);
        QCOMPARE(counts.calls.value(QStringLiteral("beginMultipartUpload")), 1);
        QVERIFY(qSharedPointerCast<Operation::UploadMultipart>(upload)->multipartUploadInfo()
                != QByteArray("{00000000-0000-0000-0000-00000000beef}"));
        upload->remove();
    }

    void automaticUploadChoosesBySize_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("oneWay");
        QTest::addColumn<int>("type");
        QTest::newRow("a part: one request") << Chunk << false << 1;
        QTest::newRow("more than a part: multipart") << 3 * Chunk + 7 << false << 2;
        QTest::newRow("one-way, more than a part: multipart") << 3 * Chunk + 7 << true << 2;
        QTest::newRow("one-way, less than a part: one request") << 10 << true << 1;
        QTest::newRow("empty: one request") << 0 << false << 1;
    }

    void automaticUploadChoosesBySize()
    {
        QFETCH(int, size);
        QFETCH(bool, oneWay);
        QFETCH(int, type);
        const QByteArray content = randomBytes(size);
        QBuffer file;
        file.setData(content);
        file.open(QIODevice::ReadOnly);
        OneWay pipe(content);
        const QString key = QStringLiteral("/auto/%1-%2.bin").arg(size).arg(oneWay);
        const auto upload = m_engine->uploadAuto(m_local, key, {}, oneWay ? static_cast<QIODevice*>(&pipe) : &file);
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        const auto automatic = qSharedPointerCast<Operation::UploadAuto>(upload);
        QCOMPARE(automatic->uploadType(), type);
        QCOMPARE(automatic->size(), qint64(size));
        QVERIFY(stored(key) == content);
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("upload")), type == 1 ? 1 : 0);
        QCOMPARE(counts.completions.size(), type == 2 ? 1 : 0);
        upload->remove();
    }

    void newUploadIsAnnouncedBeforeItIsBegun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("order");
        const QString announced = QStringLiteral("beginningUpload");
        const QString begun = QStringLiteral("beginMultipartUpload");
        QTest::newRow("multipart") << "multipart" << 3 * Chunk + 1 << QStringList{announced, begun};
        QTest::newRow("resume of an id the folder does not hold")
            << "resume" << 2 * Chunk + 5 << QStringList{QStringLiteral("listPartsMultipart"), announced, begun};
        QTest::newRow("automatic, multipart") << "auto" << 3 * Chunk + 7 << QStringList{announced, begun};
        QTest::newRow("automatic one-way, multipart") << "auto one-way" << 3 * Chunk + 7 << QStringList{announced, begun};
        QTest::newRow("automatic, one request") << "auto" << Chunk << QStringList{QStringLiteral("upload")};
        QTest::newRow("automatic one-way, one request") << "auto one-way" << 10 << QStringList{QStringLiteral("upload")};
    }

    // A receiver connected directly has done its work before the provider is asked for an id.
    void newUploadIsAnnouncedBeforeItIsBegun()
    {
        QFETCH(QString, kind);
        QFETCH(int, size);
        QFETCH(QStringList, order);
        const QByteArray content = randomBytes(size);
        QBuffer file;
        file.setData(content);
        file.open(QIODevice::ReadOnly);
        OneWay pipe(content);
        const QString key = QStringLiteral("/announced/%1-%2.bin").arg(kind).arg(size);
        QSharedPointer<IOperation> upload;
        QSharedPointer<Operation::UploadMultipart> multipart;
        if (kind.startsWith(QLatin1String("auto"))) {
            QIODevice* source = kind.endsWith(QLatin1String("one-way")) ? static_cast<QIODevice*>(&pipe) : &file;
            upload = m_engine->uploadAuto(m_local, key, {}, source);
            QVERIFY(upload);
            multipart = qSharedPointerCast<Operation::UploadMultipart>(
                qSharedPointerCast<Operation::UploadAuto>(upload)->uploadMultipartOperation());
        } else {
            const QByteArray resumed = kind == QLatin1String("resume")
                                           ? QByteArray("{00000000-0000-0000-0000-00000000beef}")
                                           : QByteArray();
            upload = m_engine->uploadMultipart(m_local, key, {}, &file, resumed);
            QVERIFY(upload);
            multipart = qSharedPointerCast<Operation::UploadMultipart>(upload);
        }
        QVERIFY(multipart);
        connect(multipart.data(), &Operation::UploadMultipart::beginningUpload, multipart.data(),
                [] { CountingConnection::note(QStringLiteral("beginningUpload")); }, Qt::DirectConnection);
        QVERIFY(run(upload));
        QVERIFY2(upload->state() == 3, qPrintable(failureOf(upload)));
        QVERIFY(stored(key) == content);

        QStringList seen = CountingConnection::snapshot().order;
        const QStringList watched{QStringLiteral("beginningUpload"), QStringLiteral("beginMultipartUpload"),
                                  QStringLiteral("listPartsMultipart"), QStringLiteral("upload")};
        const auto unwatched = [&](const QString& call) { return !watched.contains(call); };
        seen.erase(std::remove_if(seen.begin(), seen.end(), unwatched), seen.end());
        QCOMPARE(seen, order);
        upload->remove();
    }

    void automaticDownloadGivesTheRangeAsked_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<quint64>("start");
        QTest::addColumn<quint64>("length");
        const quint64 size = 3 * Chunk + 1;
        QTest::newRow("whole object, length unknown") << false << quint64(0) << quint64(0);
        QTest::newRow("whole object, length known") << false << quint64(0) << size;
        QTest::newRow("first byte") << true << quint64(0) << quint64(1);
        QTest::newRow("last byte") << true << size - 1 << quint64(1);
        QTest::newRow("the whole object as a range") << true << quint64(0) << size;
        QTest::newRow("a part in the middle") << true << quint64(Chunk) << quint64(Chunk);
    }

    void automaticDownloadGivesTheRangeAsked()
    {
        QFETCH(bool, ranged);
        QFETCH(quint64, start);
        QFETCH(quint64, length);
        const QByteArray content = randomBytes(3 * Chunk + 1);
        store(QStringLiteral("/down.bin"), content);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const auto download = m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/down.bin"), &out, ranged, length,
                                                            start);
        QVERIFY(run(download));
        QVERIFY2(download->state() == 3, qPrintable(failureOf(download)));
        QVERIFY(out.data() == (ranged ? content.mid(int(start), int(length)) : content));
        // Complete at the first attempt.
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("download")) + counts.calls.value(QStringLiteral("downloadRange")), 1);
        download->remove();
    }

    void rangePastTheObjectsEndFailsAfterItsRetries()
    {
        NRQ::Core::GlobalConfig::instance().setRetryCount(2);
        const QByteArray content = randomBytes(1000);
        store(QStringLiteral("/short.bin"), content);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const auto download = m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/short.bin"), &out, true, 20, 990);
        QVERIFY(run(download));
        QCOMPARE(download->state(), 4);
        QCOMPARE(download->errorCode(), 4);
        QVERIFY(!download->errorMessage().isEmpty());
        QVERIFY(out.data() == content.right(10));
        QCOMPARE(CountingConnection::snapshot().calls.value(QStringLiteral("downloadRange")), 3);
        download->remove();
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    void missingObjectIsNotRetried()
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const auto download =
            m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/no/such.bin"), &out, true, 10, 0);
        QVERIFY(run(download));
        QCOMPARE(download->errorCode(), 13);
        QCOMPARE(CountingConnection::snapshot().calls.value(QStringLiteral("downloadRange")), 1);
        download->remove();
    }

    void factoriesRefuseTheirInputs()
    {
        QBuffer readable;
        readable.open(QIODevice::ReadOnly);
        QBuffer writable;
        writable.open(QIODevice::WriteOnly);
        const int registered = m_engine->operationCount();
        QVERIFY(!m_engine->uploadMultipart(QVariantMap(), QStringLiteral("/k"), {}, &readable, QByteArray()));
        QVERIFY(!m_engine->uploadMultipart(m_local, QString(), {}, &readable, QByteArray()));
        QVERIFY(!m_engine->uploadMultipart(m_local, QStringLiteral("/k"), {}, &writable, QByteArray()));
        QVERIFY(!m_engine->uploadAuto(m_local, QStringLiteral("/k"), {}, nullptr));
        QVERIFY(!m_engine->uploadAuto(QVariantMap(), QStringLiteral("/k"), {}, &readable));
        QVERIFY(!m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/k"), &readable, false, 0, 0));
        QVERIFY(!m_engine->DownloadAuto2Stream(m_local, QString(), &writable, false, 0, 0));
        // A range of no bytes has no last byte.
        QVERIFY(!m_engine->DownloadAuto2Stream(m_local, QStringLiteral("/k"), &writable, true, 0, 5));
        QVERIFY(!m_engine->streamTransformation(&writable, &writable, 10));
        QVERIFY(!m_engine->streamTransformation(&readable, &readable, 10));
        QCOMPARE(m_engine->operationCount(), registered);
    }

    void cleanupTestCase() { m_engine->stop(); }
};

int main(int argc, char** argv)
{
    if (argc > 5 && qstrcmp(argv[1], "--upload-and-die") == 0)
        return uploadAndDie(argc, argv);
    QCoreApplication application(argc, argv);
    TestEngineTransfers test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_enginetransfers.moc"
