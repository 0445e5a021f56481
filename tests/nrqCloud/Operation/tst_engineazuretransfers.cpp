// test-peers: azurite
//
// A multipart upload to Azure Blob (azurite) through the engine that fails part-way in
// a child process and is resumed in this one: the blocks azurite holds are not sent
// again, and the metadata, which Azure keeps in process memory between the begin and
// the end of an upload, reaches the finished blob although this process never began it.

#include "countingconnection.h"
#include "operationrun.h"
#include "operationscope.h"
#include "peers.h"

#include "Azure/cloudazureblob.h"
#include "Config/globalconfig.h"
#include "Exception/exception.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudconfignames.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/operationmanager.h"
#include "Operation/Upload/uploadmultipart.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using NrqTest::CountingConnection;

namespace {

// Five parts of 262144 bytes make 1310720 bytes, an exact multiple, so the last part is as long as
// the others.
constexpr int Chunk = 256 * 1024;
constexpr int Parts = 5;
constexpr int FinishTimeoutMs = 60000;

// Parent and child both build their configuration here. The chunk size has to be the same in both,
// or the part numbers stored by the child would stand for other byte ranges in the resumed upload.
QVariantMap azureAccount(const NrqTestPeers::AzuritePeer& peer, const QString& container)
{
    return {{Config::CloudType, QStringLiteral("AzureBlob")},
            {Config::CloudId, QStringLiteral("{8d4b3f5e-1c2a-4b8e-9f00-0a1b2c3d4e5f}")},
            {Config::AzureBlob::Username, peer.account},
            {Config::AzureBlob::Password, peer.key},
            {Config::Endpoint, peer.endpoint},
            {Config::ContainerName, container},
            {Config::ChunkSize, Chunk}};
}

// The content depends on the index alone, so it is the same on each run. The product is unsigned
// and may wrap without undefined behaviour. Byte 1 is 7919 >> 3 = 989, of which the low eight
// bits, 221, are kept.
QByteArray pattern(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    for (quint32 i = 0; i < quint32(size); ++i)
        out[i] = char((i * 7919u) >> 3);
    return bytes;
}

QVariantMap metadata()
{
    return {{Api::CloudFileMetaData::RealSize, QString::number(Parts * Chunk)},
            {Api::CloudFileMetaData::FilePermissions, QStringLiteral("416")}};
}

// A file that fails once the given number of bytes is read.
class FailingFile : public QFile
{
public:
    FailingFile(const QString& path, qint64 failAt)
        : QFile(path)
        , m_failAt(failAt)
    {
    }

protected:
    // A read is cut short at the limit, so the bytes before it are delivered whole and the next
    // read fails. With a limit of 524288, two reads of 262144 succeed and the third returns -1.
    qint64 readData(char* data, qint64 max) override
    {
        if (pos() >= m_failAt) {
            setErrorString(QStringLiteral("the disk went away"));
            return -1;
        }
        return QFile::readData(data, std::min(max, m_failAt - pos()));
    }

private:
    qint64 m_failAt;
};

bool run(const QSharedPointer<IOperation>& operation)
{
    return NrqTest::runToEnd(operation, FinishTimeoutMs);
}

// The child: the upload fails after two parts were read; its id is told, its blocks stay.
int uploadAndFail(int argc, char** argv)
{
    // argv[2] is the container, argv[3] the blob's path and argv[4] the source file. The exit code
    // tells the parent which step failed: 2 no peer, 3 source not opened, 4 the upload did not end
    // with code 15, 5 the blocks were not listed in time.
    QCoreApplication application(argc, argv);
    NrqTestPeers::AzuritePeer peer;
    QString error;
    if (!NrqTestPeers::azurite(&peer, &error))
        return 2;
    // The child is a new process and has none of the parent's settings, so it needs the peer's CA
    // file before its first connection.
    NRQ::Core::GlobalConfig::instance().setSslCertificateInfo(peer.caFile);
    OperationManager::setThreadCount(2);
    // The limit is two whole chunks. Opening the file unbuffered keeps pos() in step with what was
    // really read; with read-ahead the limit would be checked against a position that lags behind
    // the file.
    FailingFile source(QString::fromLocal8Bit(argv[4]), 2 * qint64(Chunk));
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 3;
    const auto upload = OperationManager::instance().uploadMultipart(
        azureAccount(peer, QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3]), metadata(), &source,
        QByteArray());
    if (!run(upload) || upload->errorCode() != 15)
        return 4;
    // The parts read before the failure are still on their way: wait until the service
    // lists both, however slow the machine is.
    const QByteArray info = qSharedPointerCast<Operation::UploadMultipart>(upload)->multipartUploadInfo();
    // A connection of its own, outside the engine, so the listing does not depend on the operation
    // that has just failed.
    std::unique_ptr<Api::IConnection> direct(
        Api::CloudFactory::create(azureAccount(peer, QString::fromLocal8Bit(argv[2]))));
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Set to zero in each round, so that each listing starts again from the first part.
        quint64 marker = 0;
        const QJsonArray stored = direct->listPartsMultipart(QString::fromLocal8Bit(argv[2]),
                                                             QString::fromLocal8Bit(argv[3]), info, marker);
        if (stored.size() >= 2)
            break;
        if (waited.elapsed() > 120000)
            return 5;
        QThread::msleep(50);
    }
    // The parent splits this line at the space and trims the newline, so the format is a contract
    // between the two processes. Standard output goes to a pipe and is buffered; the flush sends
    // the id before the engine is shut down.
    printf("UPLOAD %s\n", info.constData());
    fflush(stdout);
    upload->remove();
    OperationManager::instance().stop();
    return 0;
}

} // namespace

// The counts checked here belong to this process alone, since the child runs with its own engine
// and the default connection factory.
class TestEngineAzureTransfers : public QObject
{
    Q_OBJECT

private:
    NrqTestPeers::AzuritePeer m_peer;
    // Stays empty until the peer has been found, which is how cleanupTestCase() knows whether
    // there is a container to remove.
    QString m_container;
    QTemporaryDir m_files;
    OperationManager* m_engine = nullptr;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(NrqTestPeers::azurite(&m_peer, &error), qPrintable(error));
        NRQ::Core::GlobalConfig::instance().setSslCertificateInfo(m_peer.caFile);
        m_container = NrqTestPeers::uniqueName(QStringLiteral("transfers"));
        std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(azureAccount(m_peer, m_container)));
        QVERIFY(connection);
        // The cast to a reference throws std::bad_cast if the factory made another type, where a
        // pointer cast would give null.
        QVERIFY(dynamic_cast<Api::CloudAzureBlob&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_container}}));
        OperationManager::setThreadCount(3);
        // Set before the first instance() call in this process, so that the connections the engine
        // makes are counted.
        OperationManager::setConnectionFactory(&CountingConnection::factory);
        m_engine = &OperationManager::instance();
    }

    void resumedUploadSkipsStoredBlocksAndKeepsItsMetadata()
    {
        const QByteArray content = pattern(Parts * Chunk);
        const QString path = m_files.filePath(QStringLiteral("source.bin"));
        {
            // The inner block closes the file, which flushes its buffer, before the child opens
            // the same path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QProcess child;
        // The child's error output shows up in the test log, while its standard output stays apart
        // to carry the upload id.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same executable again; main() sees the first argument and runs
        // uploadAndFail(). A second process is needed because metadata held in memory by the
        // beginning process must not be available here.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--upload-and-fail"), m_container, QStringLiteral("/resumed.bin"), path});
        QVERIFY(child.waitForFinished(FinishTimeoutMs));
        QCOMPARE(child.exitCode(), 0);
        // "UPLOAD abc\n" splits into "UPLOAD" and "abc\n", and trimming leaves "abc". Without a
        // second field, value(1) is empty and the next check fails.
        const QByteArray uploadId = child.readAllStandardOutput().split(' ').value(1).trimmed();
        QVERIFY(!uploadId.isEmpty());

        CountingConnection::reset();
        NrqTest::OperationScope scope;
        QFile& source = scope.make<QFile>(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        // The non-empty id makes this a resumption, where the child passed an empty one. Path,
        // chunk size and metadata are the same as in the child.
        const auto resumed = scope.watch(m_engine->uploadMultipart(
            azureAccount(m_peer, m_container), QStringLiteral("/resumed.bin"), metadata(), &source, uploadId));
        QVERIFY(run(resumed));
        QVERIFY2(resumed->state() == 3, qPrintable(resumed->errorMessage()));
        const CountingConnection::Counts counts = CountingConnection::snapshot();
        QCOMPARE(counts.calls.value(QStringLiteral("listPartsMultipart")), 1);
        // The listing parks the metadata again; no other begin.
        QCOMPARE(counts.calls.value(QStringLiteral("beginMultipartUpload")), 1);
        QList<quint64> sent = counts.partsSent;
        // Several threads send parts, so the order in which they were recorded is not fixed.
        std::sort(sent.begin(), sent.end());
        // Parts are numbered from 1. Numbers 1 and 2 were listed before the child ended, which
        // leaves three of the five to send.
        QCOMPARE(sent, (QList<quint64>{3, 4, 5}));

        // Reads the blob back without the engine and after the counts were taken, so this download
        // does not disturb them.
        std::unique_ptr<Api::IConnection> direct(Api::CloudFactory::create(azureAccount(m_peer, m_container)));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QVariantMap stored;
        try {
            direct->download(m_container, QStringLiteral("/resumed.bin"), out, stored, QUuid());
        } catch (const NRQ::Exception::Base& error) {
            QFAIL(qPrintable(error.message()));
        }
        QVERIFY(out.data() == content);
        // The size comes from the metadata stored with the blob, not from its length, so it is
        // right only if the metadata survived the change of process.
        QCOMPARE(stored.value(Api::CloudFileMetaData::RealSize).toString(), QString::number(Parts * Chunk));
        resumed->remove();
    }

    void cleanupTestCase()
    {
        if (!m_container.isEmpty()) {
            std::unique_ptr<Api::IConnection> connection(Api::CloudFactory::create(azureAccount(m_peer, m_container)));
            if (connection)
                dynamic_cast<Api::CloudAzureBlob&>(*connection).removeContainers(m_container);
        }
        if (m_engine)
            m_engine->stop();
    }
};

int main(int argc, char** argv)
{
    // The child's mode needs four arguments after the program name. It is chosen before a
    // QCoreApplication exists here, because uploadAndFail() creates its own and a process may have
    // just one.
    if (argc > 4 && qstrcmp(argv[1], "--upload-and-fail") == 0)
        return uploadAndFail(argc, argv);
    QCoreApplication application(argc, argv);
    TestEngineAzureTransfers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_engineazuretransfers.moc"
