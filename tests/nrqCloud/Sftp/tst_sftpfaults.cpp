// Failures OpenSSH does not produce, from the scripted SFTP server: refusals of names
// and long paths, connections dropped in the middle of a transfer or before a reply (and
// the progress they leave: none of a failed attempt), and a server that stops answering.

#include "onewaydevice.h"
#include "progresswait.h"
#include "sharedrangefile.h"
#include "sftptestsupport.h"

#include "Foundation/Records/cloudfilemetadata.h"

#include <QFileInfo>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace NRQ::Cloud;
using NrqTest::ScriptedSftpServer;
using NrqTest::Thrown;

namespace {

// A destination that cannot seek back, like a pipe: what it took stays taken.
class SequentialSink : public QIODevice
{
public:
    SequentialSink() { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }
    QByteArray data;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* bytes, qint64 length) override
    {
        data.append(bytes, int(length));
        return length;
    }
};

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + 7) % 251);
    return data;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

int count(const QStringList& events, const QString& prefix)
{
    int n = 0;
    for (const QString& e : events)
        n += e.startsWith(prefix) ? 1 : 0;
    return n;
}

} // namespace

#define REQUIRE_SERVER(server)                                                                                         \
    QVERIFY2((server).isReady(), qPrintable((server).errorString()))

class TestSftpFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { NrqTest::quickRetries(); }
    void cleanup() { NRQ::Core::GlobalConfig::instance().setTimeout(60); }

    void uploadRefusals_data();
    void uploadRefusals();
    void userAndPasswordAsTheyAre();
    void removeRepeatedAfterALostReply();
    void mkdirRepeatedAfterALostReply();
    void droppedDownload();
    void shortRead_data();
    void shortRead();
    void shortRangeReadLeavesTheOtherRangesBytes();
    void droppedUpload_data();
    void droppedUpload();
    void failedAttemptsTakeBackTheirBytes_data();
    void failedAttemptsTakeBackTheirBytes();
    void stalledDownloadIsNotRepeated();
};

void TestSftpFaults::uploadRefusals_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    const QString longPath = QLatin1Char('/') + QString(300, QLatin1Char('l')) + QStringLiteral(".txt");
    QTest::newRow("long path") << "refuse_long" << longPath << "CreateDestinationFileError"
                               << "Max path length must be less then 260";
    QTest::newRow("question mark") << "refuse_names" << "/a?b.txt" << "CreateDestinationFileError"
                                   << "Using forbiden char in path";
    QTest::newRow("reserved name") << "refuse_names" << "/dir/Com1/x.txt" << "CreateDestinationFileError"
                                   << "Using forbiden name in path";
    QTest::newRow("long path, other refusal") << "refuse_writes" << longPath << "ClientRuntimeError" << "";
    QTest::newRow("ordinary path") << "refuse_writes" << "/plain.txt" << "ClientRuntimeError" << "";
    QTest::newRow("no such file") << "write_not_found" << "/plain.txt" << "CreateDestinationFileError"
                                  << "Using forbiden char in file name";
}

void TestSftpFaults::uploadRefusals()
{
    QFETCH(QString, scenario);
    QFETCH(QString, path);
    QFETCH(QString, type);
    QFETCH(QString, message);
    ScriptedSftpServer server({{scenario, true}});
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    const Thrown thrown = NrqTest::thrownBy([&] { connection->upload(QString(), path, {}, "data", QUuid()); });
    QVERIFY2(thrown.is(qPrintable(type)), qPrintable(NrqTest::describe(thrown)));
    if (!message.isEmpty())
        QCOMPARE(thrown.message, message);
    else
        QCOMPARE(thrown.code, int(CURLE_SSH));
    QVERIFY(!QFileInfo::exists(server.root() + path));
}

void TestSftpFaults::userAndPasswordAsTheyAre()
{
    // Set apart, a ":" or "%1" in either reaches the server unchanged.
    ScriptedSftpServer server(QJsonObject(), QStringLiteral("us:er%1"), QStringLiteral("p:w%2@x"));
    REQUIRE_SERVER(server);
    QVERIFY(writeFile(server.root() + QStringLiteral("/a.txt"), "a"));
    auto connection = server.connect();
    QString marker;
    const QJsonArray entries = connection->listing(QString(), QString(), marker, QStringLiteral("/"), 10).array();
    QCOMPARE(entries.size(), 1);
}

void TestSftpFaults::removeRepeatedAfterALostReply()
{
    ScriptedSftpServer server({{"lost_reply_remove", true}});
    REQUIRE_SERVER(server);
    QVERIFY(QDir(server.root()).mkpath(QStringLiteral("d/e")));
    QVERIFY(writeFile(server.root() + QStringLiteral("/d/e/gone.txt"), "x"));
    QVERIFY(writeFile(server.root() + QStringLiteral("/d/keep.txt"), "k"));
    auto connection = server.connect();
    const QJsonObject record{{"Name", "/d/e/gone.txt"}};
    // The file went, the reply did not come: the failure says the job may be repeated...
    const Thrown lost = NrqTest::thrownBy([&] { connection->delete_(QString(), record); });
    QVERIFY2(lost.is("ClientRuntimeError") && lost.retry, qPrintable(NrqTest::describe(lost)));
    QVERIFY(!QFileInfo::exists(server.root() + QStringLiteral("/d/e/gone.txt")));
    QCOMPARE(count(server.events(), QStringLiteral("drop-remove")), 1);
    // ...and the repeat finds it gone, which is success; the emptied folder goes, the first level stays.
    const Thrown repeated = NrqTest::thrownBy([&] { QVERIFY(connection->delete_(QString(), record)); });
    QVERIFY2(repeated.type.isEmpty(), qPrintable(NrqTest::describe(repeated)));
    QVERIFY(!QFileInfo::exists(server.root() + QStringLiteral("/d/e")));
    QVERIFY(QFileInfo::exists(server.root() + QStringLiteral("/d/keep.txt")));
}

void TestSftpFaults::mkdirRepeatedAfterALostReply()
{
    ScriptedSftpServer server({{"lost_reply_mkdir", true}});
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    // The folder is made and the reply lost: it exists, which is what was asked for.
    const Thrown thrown =
        NrqTest::thrownBy([&] { connection->upload(QString(), QStringLiteral("/new/"), {}, QByteArray(), QUuid()); });
    QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
    QVERIFY(QFileInfo(server.root() + QStringLiteral("/new")).isDir());
    QCOMPARE(count(server.events(), QStringLiteral("drop-mkdir")), 1);
    // Made again later, by a repeated job, it is there already.
    QVERIFY(NrqTest::thrownBy([&] { connection->upload(QString(), "/new/", {}, QByteArray(), QUuid()); }).type.isEmpty());
}

void TestSftpFaults::droppedDownload()
{
    const QByteArray data = pattern(300000);
    ScriptedSftpServer server({{"drop_read_after", 100000}});
    REQUIRE_SERVER(server);
    QVERIFY(writeFile(server.root() + QStringLiteral("/big.bin"), data));
    auto connection = server.connect();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    // A failure of the SSH layer is not repeated here; the job may be.
    const Thrown thrown =
        NrqTest::thrownBy([&] { connection->download(QString(), "/big.bin", buffer, metadata, QUuid()); });
    QVERIFY2(thrown.is("ClientRuntimeError") && thrown.retry, qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(thrown.code, int(CURLE_SSH));
    QCOMPARE(count(server.events(), QStringLiteral("open-read /big.bin")), 1);
}

void TestSftpFaults::shortRead_data()
{
    QTest::addColumn<bool>("seekable");
    QTest::newRow("seekable destination") << true;
    QTest::newRow("one-way destination") << false;
}

void TestSftpFaults::shortRead()
{
    QFETCH(bool, seekable);
    const QByteArray data = pattern(300000);
    ScriptedSftpServer server({{"short_read_after", 100000}});
    REQUIRE_SERVER(server);
    QVERIFY(writeFile(server.root() + QStringLiteral("/big.bin"), data));
    auto connection = server.connect();
    QVariantMap metadata;
    if (seekable) {
        QByteArray bytes("kept:");
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly | QIODevice::Append);
        const Thrown thrown =
            NrqTest::thrownBy([&] { connection->download(QString(), "/big.bin", buffer, metadata, QUuid()); });
        QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
        // The repeat starts where the destination stood: what was there, then the file once.
        QCOMPARE(bytes.size(), data.size() + 5);
        QVERIFY(bytes == "kept:" + data);
        QCOMPARE(count(server.events(), QStringLiteral("open-read /big.bin")), 2);
    } else {
        SequentialSink sink;
        const Thrown thrown =
            NrqTest::thrownBy([&] { connection->download(QString(), "/big.bin", sink, metadata, QUuid()); });
        QVERIFY2(thrown.is("ClientRuntimeError"), qPrintable(NrqTest::describe(thrown)));
        QCOMPARE(thrown.code, int(CURLE_PARTIAL_FILE));
        // What it took stays taken: the start once, never a second copy after it.
        QVERIFY(sink.data.size() < data.size());
        QVERIFY(data.startsWith(sink.data));
        QCOMPARE(count(server.events(), QStringLiteral("open-read /big.bin")), 1);
    }
    QCOMPARE(count(server.events(), QStringLiteral("short-read")), 1);
}

void TestSftpFaults::shortRangeReadLeavesTheOtherRangesBytes()
{
    const QByteArray data = pattern(300000);
    ScriptedSftpServer server({{"short_read_after", 100000}});
    REQUIRE_SERVER(server);
    QVERIFY(writeFile(server.root() + QStringLiteral("/big.bin"), data));
    auto connection = server.connect();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("object.bin"));
    const QByteArray other(5000, 'O');
    NrqTest::SharedRangeFile file(path, 200000, other);
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    QVariantMap metadata;
    const Thrown thrown =
        NrqTest::thrownBy([&] { connection->download(QString(), "/big.bin", 0, 199999, file, metadata, QUuid()); });
    QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(count(server.events(), QStringLiteral("open-read /big.bin")), 2);
    QCOMPARE(file.pos(), qint64(200000));
    file.close();
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The repeat rewrote its own range; the next range's bytes, written meanwhile, stay.
    QVERIFY(written.readAll() == data.left(200000) + other);
}

void TestSftpFaults::droppedUpload_data()
{
    QTest::addColumn<bool>("seekable");
    QTest::newRow("seekable source") << true;
    QTest::newRow("one-way source") << false;
}

void TestSftpFaults::droppedUpload()
{
    QFETCH(bool, seekable);
    const QByteArray data = pattern(300000);
    ScriptedSftpServer server({{"drop_write_after", 100000}});
    REQUIRE_SERVER(server);
    auto connection = server.connect();
    QSharedPointer<QIODevice> source;
    if (seekable) {
        auto buffer = QSharedPointer<QBuffer>::create();
        buffer->setData(data);
        source = buffer;
    } else {
        source.reset(new NrqTest::OneWayDevice(data, 32768));
    }
    const Thrown thrown = NrqTest::thrownBy([&] {
        connection->upload(QString(), QStringLiteral("/up.bin"), {{Api::CloudFileMetaData::FilePermissions, 0644}},
                           source, data.size(), QUuid());
    });
    QCOMPARE(count(server.events(), QStringLiteral("drop-write")), 1);
    QVERIFY2(thrown.is("ClientRuntimeError") && thrown.retry, qPrintable(NrqTest::describe(thrown)));
    // What the dropped attempt left on the server is no object.
    QVERIFY(!QFileInfo::exists(server.root() + QStringLiteral("/up.bin")));
    QCOMPARE(count(server.events(), QStringLiteral("remove /up.bin")), 1);
}

void TestSftpFaults::failedAttemptsTakeBackTheirBytes_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("upload");
    // The count the transfer ends with.
    QTest::addColumn<qint64>("kept");
    // The repeat writes the file again from the destination's start position.
    QTest::newRow("download repeated after a short read") << "short_read_after" << false << qint64(300000);
    // Nothing of a dropped upload is stored.
    QTest::newRow("upload dropped") << "drop_write_after" << true << qint64(0);
}

void TestSftpFaults::failedAttemptsTakeBackTheirBytes()
{
    QFETCH(QString, scenario);
    QFETCH(bool, upload);
    QFETCH(qint64, kept);
    const QByteArray data = pattern(300000);
    QPointer<Utility::Progress> progress = Utility::Progress::instance();
    QVERIFY(progress);
    Utility::ProgressReporter reporter;
    const QUuid id = QUuid::createUuid();
    const QString name = QStringLiteral("sftp-take-back-") + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, id, name, data.size(), upload));
    ScriptedSftpServer server({{scenario, 100000}});
    REQUIRE_SERVER(server);
    QVERIFY(writeFile(server.root() + QStringLiteral("/big.bin"), data));
    auto connection = server.connect();
    NrqTest::ProgressRecorder recorder(*progress, name);
    if (upload) {
        auto source = QSharedPointer<QBuffer>::create();
        source->setData(data);
        const Thrown thrown = NrqTest::thrownBy([&] {
            connection->upload(QString(), QStringLiteral("/up.bin"), {{Api::CloudFileMetaData::FilePermissions, 0644}},
                               source, data.size(), id);
        });
        QVERIFY2(thrown.is("ClientRuntimeError"), qPrintable(NrqTest::describe(thrown)));
    } else {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVariantMap metadata;
        const Thrown thrown =
            NrqTest::thrownBy([&] { connection->download(QString(), "/big.bin", buffer, metadata, id); });
        QVERIFY2(thrown.type.isEmpty(), qPrintable(NrqTest::describe(thrown)));
        QCOMPARE(buffer.data(), data);
    }
    QVERIFY(recorder.catchUp());
    QVERIFY2(recorder.total() == quint64(kept), qPrintable(recorder.describe()));
    QVERIFY2(recorder.highest() <= quint64(data.size()), qPrintable(recorder.describe()));
}

void TestSftpFaults::stalledDownloadIsNotRepeated()
{
    NRQ::Core::GlobalConfig::instance().setTimeout(2);
    // Longer than the stall time-out; then the server answers, so the connection can close.
    ScriptedSftpServer server({{"stall_read", 4}});
    REQUIRE_SERVER(server);
    QVERIFY(writeFile(server.root() + QStringLiteral("/slow.bin"), pattern(1000)));
    auto connection = server.connect();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
#if defined(__SANITIZE_ADDRESS__)
    // libcurl 7.88 does not free the SSH session of a connection it closes after a
    // time-out (a plain C client shows the same); only this transfer's blocks are ignored.
    __lsan_disable();
#endif
    const Thrown thrown =
        NrqTest::thrownBy([&] { connection->download(QString(), "/slow.bin", buffer, metadata, QUuid()); });
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    QVERIFY2(thrown.is("Network"), qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(thrown.code, int(CURLE_OPERATION_TIMEDOUT));
    // The job may be repeated later; the request layer does not wait through it again.
    QCOMPARE(count(server.events(), QStringLiteral("open-read /slow.bin")), 1);
}

QTEST_GUILESS_MAIN(TestSftpFaults)
#include "tst_sftpfaults.moc"
