// test-peers: swift moto
//
// The download operation through the real engine against Swift's s3api: the part plan,
// whole and ranged downloads joined byte for byte (also from moto as an Amazon account,
// and of multipart objects), a connection cut by a fault relay resumed to the same bytes
// and counted once in the progress table, containers and gzip objects unpacked, wrong passwords, damaged containers and wrong
// sizes failing without touching the destination, folder items, and a cancel that leaves
// no part file and the old file.

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/Settings/settingsmanager.h"
#include "Core/Streams/placementfile.h"
#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Core/startup.h"

#include "Codec/compressionstream.h"
#include "Config/globalconfig.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"

#include "containertestsupport.h"
#include "faultrelay.h"
#include "logcapture.h"
#include "motoaccount.h"
#include "operationscope.h"
#include "peers.h"
#include "progresswait.h"
#include "skoveltest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

using NRQ::Skovel::Core::Operation::RestoreFileOperation;
namespace EventRecord = NRQ::Skovel::Core::EventRecord;
namespace Config = NRQ::Cloud::Config;
using Part = RestoreFileOperation::Part;

// Drives whole downloads against live test servers and judges them by three things: the record
// sent when the operation is destroyed, the bytes at the destination, and what is left in its
// folder and in the temporary folder. A download test usually stores an object with store(),
// builds a RestoreFileOperation with new, and lets recordOf() start it and wait for that record.
// The bucket names, the peer and the scratch folder are filled in by initTestCase() and shared by
// the later tests. Bandwidth, retry count, container password and umask are process-wide, so a
// test that changes one has to have it put back before the next download. The same binary also
// serves as a child process for the test that needs a file-size limit.
Q_DECLARE_METATYPE(QVector<RestoreFileOperation::Part>)

namespace {

// 10 * 1048576 bytes. The plan rows use it as the smallest size a range is cut to, apart from the
// last one, so 2 * MiB10 + 1 is a size that has to be split.
constexpr quint64 MiB10 = 10485760;
// 5 MiB is the smallest size S3 accepts for any part but the last of a multipart upload, so a
// smaller value would have the upload refused.
constexpr quint64 UploadChunk = 5 * 1024 * 1024;
// Differs from the id in s3Account(), so the two accounts stay apart wherever they are told apart
// by id.
const QString MotoId = QStringLiteral("{6f1c0d9e-7a21-4b3e-9d4c-2a8e5b7f1c33}");

// Gives an empty array both for an empty file and for one that can't be opened. A test that
// expects empty content therefore needs another check that the file exists, as the stat() call in
// downloadsJoinedByteForByte() is.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what was there. A short write counts as failure, and the file is closed on return, so
// the caller can set its time or start a download over it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Compresses by reading through the stream, with the plain content as its source. The result is
// empty when the stream can't be opened, which the callers catch by checking that the stored bytes
// are not empty.
QByteArray gzipped(const QByteArray& content)
{
    NRQ::Stream::CompressionStream stream(NrqStreamTest::bufferOver(content, false), NRQ::Core::Compression::Gzip);
    if (!stream.open(QIODevice::ReadOnly))
        return QByteArray();
    return NrqStreamTest::readToEnd(stream, 65536).data;
}

// Hidden files are listed too, so a leftover whose name starts with a dot is not missed.
// Subfolders are not looked into.
QStringList temporaryFiles()
{
    return QDir(NRQ::Skovel::Core::AppPaths().temporaryFilesPath()).entryList(QDir::Files | QDir::Hidden);
}

// The endpoint is taken from the peer passed in. A test sends its traffic through a relay by
// copying m_peer, changing only the endpoint of the copy and building the account from that.
QVariantMap s3Account(const NrqTestPeers::S3Peer& peer, const QString& bucket)
{
    return {{Config::CloudType, NRQ::Cloud::TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{2b4e28ba-2fa1-11d2-883f-0016d3cca427}")},
            {Config::Endpoint, QStringLiteral("http://") + peer.endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer.accessKey},
            {Config::S3::SecretKey, peer.secretKey},
            {Config::S3::Region, peer.region},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket},
            {QStringLiteral("Name"), QStringLiteral("swift account")}};
}

// Waits for the record the operation's destruction sends.
QJsonObject recordOf(RestoreFileOperation* operation)
{
    // The operation must come from new and is not to be used after this call, since the record is
    // sent while it is being destroyed. The spy keeps its own copy of the arguments, so reading
    // them afterwards is fine.
    operation->setGlobalId(QUuid::createUuid());
    QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
    operation->startOperation();
    // wait() only notices signals that arrive after it is called, so a record already sent during
    // startOperation() has to be looked for first. After 120 seconds without one the result is an
    // empty object, whose missing status then fails the caller's comparison.
    if (events.isEmpty() && !events.wait(120000))
        return QJsonObject();
    return events.first().first().toJsonObject();
}

// Role "limited <bucket> <key> <destination> <size>": the application's start-up, then one
// download under a 1 MiB file-size limit; prints its record.
int childMain(const QString& role)
{
    // Index 0 is the program, so bucket, key, destination and size sit at 1 to 4 and at least five
    // entries are needed. The exit codes tell the failures apart: 2 for a bad call, 3 for a limit
    // that could not be set, 4 for no server. A failed download still exits with 0, because its
    // result is in the printed record.
    const QStringList arguments = QCoreApplication::arguments();
    if (role != QLatin1String("limited") || arguments.size() < 5)
        return 2;
    // What keeps the process alive past the limit is the start-up's own doing.
    NRQ::Skovel::Core::StartUp::beforeWindow();
    struct rlimit limit;
    // Both the soft and the hard limit are lowered, for this process only. That is why the
    // download runs in a child: in the test process the limit would break the later tests that
    // write larger files.
    limit.rlim_cur = limit.rlim_max = 1024 * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 3;
    NrqTestPeers::S3Peer peer;
    QString error;
    if (!NrqTestPeers::s3(&peer, &error))
        return 4;
    NRQ::Cloud::OperationManager::setThreadCount(2);
    const QJsonObject record = recordOf(new RestoreFileOperation(
        s3Account(peer, arguments.at(1)), QUuid::createUuid(), arguments.at(2), arguments.at(3),
        arguments.at(4).toLongLong(), QJsonObject{{"Name", arguments.at(2)}}));
    // There is no event loop running here any more, so objects waiting for deleteLater() are
    // deleted by hand, before the operation thread is stopped.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
    NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    // The compact form has no line breaks, so the record is one line. It is printed last, and the
    // parent reads only the last line of the output.
    std::printf("%s\n", QJsonDocument(record).toJson(QJsonDocument::Compact).constData());
    return 0;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with the matching _data slot
// supplying the rows. That order matters for the last test, which redirects the log for the rest
// of the process.
class RestoreFileOperationTest : public QObject
{
    Q_OBJECT

private slots:
    // Creates one bucket on each server and sets the engine values that hold for the whole run. If
    // a check fails here, Qt Test doesn't run the test functions, so they may rely on the members
    // being set.
    void initTestCase()
    {
        NRQ_REQUIRE_S3(peer);
        NRQ_REQUIRE_MOTO(moto);
        Q_UNUSED(moto)
        m_peer = peer;
        QVERIFY(m_folder.isValid());
        NRQ::Cloud::OperationManager::setThreadCount(2);
        NRQ::Core::GlobalConfig::instance().setRetryTimeout(50);
        // Must be set before account() is called, which puts this name into the account map. The
        // unique name keeps objects from an earlier run out of the way.
        m_bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-restore"));
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account()));
        QVERIFY(connection);
        // The cast is to a reference, so a connection of another class throws instead of giving
        // null. The pointer has to be checked before it is dereferenced.
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), m_bucket}}));
        // The moto account needs its own bucket, created through its own connection, because the
        // two servers share no storage.
        m_motoBucket = NrqTestPeers::uniqueName(QStringLiteral("skv-restore"));
        std::unique_ptr<NRQ::Cloud::Api::IConnection> amazon(
            NRQ::Cloud::Api::CloudFactory::create(motoAccount(m_motoBucket, MotoId)));
        QVERIFY(amazon);
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*amazon).createContainers(
            QJsonObject{{QStringLiteral("name"), m_motoBucket},
                        {QStringLiteral("region"), QStringLiteral("eu-central-1")}}));
    }

    // Runs after every data row, also when a check has failed and the test function has returned
    // early. Without it a failed cancel test would leave the later downloads throttled, and a
    // failed cut test could leave them with one attempt per request.
    void cleanup()
    {
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(0);
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
    }

    void cleanupTestCase()
    {
        // Pending deletions are carried out first, while the operation thread still runs. Then the
        // thread is asked to quit and waited for, so it is not running when the process tears down
        // its static objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->quit();
        NRQ::Skovel::Core::Operation::OperationManager::threadInstance()->wait();
    }

    // The rows fix the rules of the plan: an empty file still gets one part of length 0, a file is
    // not cut into ranges below 10 MiB except for the remainder, and the thread count caps the
    // number of parts. So 50 MiB with ten threads gives five parts, not ten, and a thread count of
    // 0 acts like 1.
    void partPlan_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QVector<Part>>("parts");
        QTest::newRow("empty") << quint64(0) << 10 << QVector<Part>{{0, 0}};
        QTest::newRow("10 MiB") << MiB10 << 10 << QVector<Part>{{0, MiB10}};
        QTest::newRow("10 MiB + 1") << MiB10 + 1 << 10 << QVector<Part>{{0, MiB10}, {MiB10, 1}};
        QTest::newRow("50 MiB") << 5 * MiB10 << 10
                                << QVector<Part>{{0, MiB10}, {MiB10, MiB10}, {2 * MiB10, MiB10}, {3 * MiB10, MiB10},
                                                 {4 * MiB10, MiB10}};
        // Here the thread count decides the size. 1073741824 / 10 is 107374182.4, rounded up to
        // 107374183. Ten of those would be 1073741830, 6 bytes too many, so the last part is 6
        // bytes shorter and the parts add up to the file exactly.
        QVector<Part> gib;
        for (quint64 i = 0; i < 10; ++i)
            gib.append(Part{i * 107374183, quint64(i == 9 ? 107374183 - 6 : 107374183)});
        QTest::newRow("1 GiB") << quint64(1073741824) << 10 << gib;
        QTest::newRow("one thread") << quint64(1073741824) << 1 << QVector<Part>{{0, 1073741824}};
        QTest::newRow("no thread") << 3 * MiB10 << 0 << QVector<Part>{{0, 3 * MiB10}};
    }

    // planParts() is static and needs no server. The vector comparison covers offsets, lengths,
    // order and number of parts at once, so a gap or an overlap between parts fails it.
    void partPlan()
    {
        QFETCH(quint64, size);
        QFETCH(int, threads);
        QFETCH(QVector<Part>, parts);
        QCOMPARE(RestoreFileOperation::planParts(size, threads), parts);
    }

    // The rows combine server, size, an old file in the way and the way the object was stored.
    // Size and chunk go into the object's name, so two rows for one server must differ in at least
    // one of them or they share an object and a destination.
    void downloadsJoinedByteForByte_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("existing");
        // Stored in parts of this size (a multipart upload); 0 is one request.
        QTest::addColumn<quint64>("chunk");
        // What the listing said the size was, against the object's own.
        QTest::addColumn<int>("listedDifference");
        QTest::newRow("small, new file") << "swift" << 1000 << false << quint64(0) << 0;
        QTest::newRow("empty object") << "swift" << 0 << false << quint64(0) << 0;
        QTest::newRow("small over an old file") << "swift" << 5000 << true << quint64(0) << 0;
        QTest::newRow("two ranged parts") << "swift" << int(2 * MiB10 + 1) << true << quint64(0) << 0;
        // Ranges cross the stored parts' boundaries.
        QTest::newRow("multipart object, two ranged parts")
            << "swift" << int(2 * MiB10 + 1) << false << UploadChunk << 0;
        // The storage's own size counts, not the listing's.
        QTest::newRow("listing 7 bytes short of the object") << "swift" << 100000 << true << quint64(0) << -7;
        QTest::newRow("moto: small, new file") << "moto" << 1000 << false << quint64(0) << 0;
        QTest::newRow("moto: empty object") << "moto" << 0 << false << quint64(0) << 0;
        QTest::newRow("moto: multipart object, two ranged parts")
            << "moto" << int(2 * MiB10 + 1) << true << UploadChunk << 0;
    }

    // Stores the object, downloads it and then checks record, content, time, mode and leftovers.
    // The same checks hold for every row, whether the destination existed or not.
    void downloadsJoinedByteForByte()
    {
        QFETCH(QString, peer);
        QFETCH(int, size);
        QFETCH(bool, existing);
        QFETCH(quint64, chunk);
        QFETCH(int, listedDifference);
        const QVariantMap config = peer == QLatin1String("moto") ? motoAccount(m_motoBucket, MotoId) : account();
        // The size is also the seed, so a row gets the same bytes on each run and rows of
        // different size get different content.
        const QByteArray content = NrqStreamTest::randomData(size, quint32(size));
        const QString name = QStringLiteral("plain-%1-%2-%3").arg(peer).arg(size).arg(chunk);
        const QString key = QLatin1Char('/') + name + QStringLiteral(".bin");
        QVERIFY(store(config, key, content, {}, chunk));
        // A multipart object's tag ends in its number of parts.
        if (chunk != 0)
            QVERIFY2(listedEtag(config, key).endsWith(QStringLiteral("-%1").arg((size + chunk - 1) / chunk)),
                     qPrintable(listedEtag(config, key)));
        // Gives a path such as plain-swift-1000-0/1000.bin. The folder is made below only for rows
        // with an old file, so in the others the operation has to create it itself.
        const QString destination = m_folder.path() + QLatin1Char('/') + name + QStringLiteral("/%1.bin").arg(size);
        if (existing) {
            QDir().mkpath(QFileInfo(destination).path());
            QVERIFY(writeFile(destination, "old content"));
        }
        // TagLastModified is where the destination's time comes from, as checked further down. In
        // the row with a difference of -7 the listing claims 99993 bytes for an object of 100000,
        // and all 100000 have to arrive.
        QJsonObject object{{"Name", key}, {"Size", size + listedDifference}, {"TagLastModified", "03.04.2020 05:06:07"}};
        const QJsonObject record = finish(
            new RestoreFileOperation(config, QUuid::createUuid(), key, destination, size + listedDifference, object));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(record.value(EventRecord::Type).toString(), QString(EventRecord::TypeCopy));
        const QByteArray got = fileBytes(destination);
        // The sizes are compared first, so a short or long file is reported by its length. The
        // content check after it uses QVERIFY because the data can be 20 MiB and is of no use in a
        // message.
        QCOMPARE(got.size(), content.size());
        QVERIFY(got == content);
        QCOMPARE(QFileInfo(destination).lastModified(),
                 QDateTime::fromString("03.04.2020 05:06:07", EventRecord::DateTimeFormat));
        // Stored without a mode: a new file's under the umask, as the old file had it too.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        // A successful stat() also proves that the file is there, which matters for the empty
        // object, where the content checks would pass for a missing file too.
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(destination).constData(), &info), 0);
        // With a umask of 022 this is 0666 & ~022 = 0644. Masking with 07777 keeps the set-id and
        // sticky bits in the comparison, so they would be noticed as well.
        QCOMPARE(int(info.st_mode & 07777), int(0666 & ~mask));
        QVERIFY(temporaryFiles().isEmpty());
        // The download is written to a hidden file beside the destination before it takes the
        // final name. Listing hidden files shows that it is gone and that only the destination
        // remains.
        QCOMPARE(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(destination).fileName()});
    }

    // 3 MiB is below the smallest range and goes out as a single request, while 20 MiB + 1 is
    // split. Together with the attempts per request this picks which of the two recovery paths is
    // taken.
    void cutConnectionIsResumed_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<uint>("attempts");
        // With the usual budget the request itself is repeated; with one attempt per
        // request the download asks for the rest from the first missing byte.
        QTest::newRow("one request, repeated") << 3 * 1024 * 1024 << 5u;
        QTest::newRow("one request, rest asked for") << 3 * 1024 * 1024 << 1u;
        QTest::newRow("two ranged parts, rest asked for") << int(2 * MiB10 + 1) << 1u;
    }

    // Puts a relay between client and server that breaks the connection once. For the 3 MiB row
    // with one attempt the relay may pass at most 3145728 + 262144 = 3407872 bytes to the client.
    // Starting again from zero after the first MiB would take about 4194304 and fail, so the bound
    // proves a real resume.
    void cutConnectionIsResumed()
    {
        QFETCH(int, size);
        QFETCH(uint, attempts);
        const QByteArray content = NrqStreamTest::randomData(size, quint32(size) ^ 0x5a5a);
        const QString key = QStringLiteral("/cut-%1.bin").arg(size);
        // Uploaded straight to the server, before the relay exists, so that the single cut is
        // spent on the download.
        QVERIFY(store(key, content));
        NrqTest::FaultRelay relay;
        QVERIFY(relay.start(m_peer.port));
        // The cut is counted on bytes going to the client and comes after 1 MiB, so part of the
        // file has already arrived when the connection breaks.
        relay.cutOnceAfter(1024 * 1024, NrqTest::FaultRelay::ToClient);
        NrqTestPeers::S3Peer relayed = m_peer;
        relayed.endpoint = relay.endpoint();
        // Both %1 are replaced by the size and %2 by the attempts, as in
        // cut-3145728-5/3145728.bin. The two 3 MiB rows share an object, but the attempts give
        // each its own destination.
        const QString destination = m_folder.path() + QStringLiteral("/cut-%1-%2/%1.bin").arg(size).arg(attempts);

        // Global to the engine, so it is set only after the upload and put back as soon as the
        // record is there, before any check can leave the function.
        NRQ::Core::GlobalConfig::instance().setRetryCount(attempts);
        const QJsonObject record = finish(new RestoreFileOperation(s3Account(relayed, m_bucket), QUuid::createUuid(),
                                                                   key, destination, size, QJsonObject{{"Name", key}}));
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
        // Without this a relay that never cut would let the test pass without testing any
        // recovery.
        QCOMPARE(relay.cuts(), 1);
        QVERIFY(relay.connections() >= 2);
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        // Asked from the first missing byte: the MiB that arrived before the cut is not sent again.
        if (attempts == 1)
            QVERIFY2(relay.bytesToClients() < size + 256 * 1024, qPrintable(QString::number(relay.bytesToClients())));
        const QByteArray got = fileBytes(destination);
        QCOMPARE(got.size(), content.size());
        QVERIFY(got == content);
        QVERIFY(temporaryFiles().isEmpty());
        QCOMPARE(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(destination).fileName()});
    }

    // The progress table counts each byte of the file once: a request repeated after a cut
    // takes back what its failed attempt wrote, and a range asked for again from its first
    // missing byte keeps the bytes it wrote before.
    void progressCountsEveryByteOnce_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<uint>("attempts");
        QTest::newRow("one request, repeated") << 3 * 1024 * 1024 << 5u;
        QTest::newRow("two ranged parts, rest asked for") << int(2 * MiB10 + 1) << 1u;
    }

    // Repeats the cut download while a recorder watches the file's row in the progress table. The
    // order matters: the table must be answering before the recorder is made, and the recorder
    // must exist before the download starts, or early reports are not counted.
    void progressCountsEveryByteOnce()
    {
        QFETCH(int, size);
        QFETCH(uint, attempts);
        const QByteArray content = NrqStreamTest::randomData(size, quint32(size) ^ 0x3c3c);
        const QString key = QStringLiteral("/counted-%1-%2.bin").arg(size).arg(attempts);
        QVERIFY(store(key, content));
        // A QPointer turns null if the object is deleted elsewhere, so the check after it does not
        // work on a dangling pointer.
        QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
        QVERIFY(progress);
        NRQ::Cloud::Utility::ProgressReporter reporter;
        // Reports sent before the table is up are lost.
        QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, QUuid::createUuid(), QStringLiteral("warm-up"), 1,
                                               false));
        NrqTest::FaultRelay relay;
        QVERIFY(relay.start(m_peer.port));
        relay.cutOnceAfter(1024 * 1024, NrqTest::FaultRelay::ToClient);
        NrqTestPeers::S3Peer relayed = m_peer;
        relayed.endpoint = relay.endpoint();
        const QString destination = m_folder.path() + QStringLiteral("/counted-%1-%2/%1.bin").arg(size).arg(attempts);
        // The row is found by bucket and key joined together. The key brings its own leading
        // slash, so the name reads bucket/counted-3145728-5.bin.
        NrqTest::ProgressRecorder recorder(*progress, m_bucket + key);

        NRQ::Core::GlobalConfig::instance().setRetryCount(attempts);
        const QJsonObject record = finish(new RestoreFileOperation(s3Account(relayed, m_bucket), QUuid::createUuid(),
                                                                   key, destination, size, QJsonObject{{"Name", key}}));
        NRQ::Core::GlobalConfig::instance().setRetryCount(5);
        QCOMPARE(relay.cuts(), 1);
        QVERIFY2(record.value(EventRecord::Status).toString() == EventRecord::StatusSuccess,
                 QJsonDocument(record).toJson().constData());
        QVERIFY(fileBytes(destination) == content);

        // Reports reach the table with a delay, so the recorder first has to catch up. The numbers
        // read before that could be too low.
        QVERIFY(recorder.catchUp());
        // The highest value catches an overshoot that is corrected later, and the total checks the
        // end result. Counting the first MiB twice in the 3 MiB row would show 4194304 instead of
        // 3145728.
        QVERIFY2(recorder.highest() <= quint64(size), qPrintable(recorder.describe()));
        QVERIFY2(recorder.total() == quint64(size), qPrintable(recorder.describe()));
    }

    // A mode kept in the object's metadata is applied to the new file, but the umask still takes
    // its bits away and no set-id or sticky bit may appear.
    void storedModeUnderUmaskWithoutSpecialBits()
    {
        const QByteArray content("mode");
        NRQ::Cloud::Api::CloudFileMetaData meta;
        // Qt keeps owner, user, group and other in one hex digit each, with 4 for read, 2 for
        // write and 1 for execute. 0x7777 is therefore full access for everyone, 0777 in octal.
        meta.setPermission(QFileDevice::Permissions(0x7777));
        meta.setRealSize(content.size());
        QVERIFY(store(QStringLiteral("/mode.bin"), content, meta.metaData()));
        const QString destination = m_folder.path() + QStringLiteral("/mode/mode.bin");
        // The umask belongs to the whole process. It is narrowed only around the download and
        // restored before the first check, since a failing check leaves the function at once.
        const mode_t old = ::umask(027);
        const QJsonObject record =
            run(QStringLiteral("/mode.bin"), destination, content.size(), QJsonObject{{"Name", "/mode.bin"}});
        ::umask(old);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(destination).constData(), &info), 0);
        // 0777 & ~027 = 0750: the group loses write and the others lose everything.
        QCOMPARE(int(info.st_mode & 07777), 0750);
    }

    void containersAndEncodingsUnpacked_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("version 2, AES, compressed") << "v2";
        QTest::newRow("version 1, plain") << "v1";
        QTest::newRow("gzip content encoding") << "gzip";
        QTest::newRow("version 2 with the set password") << "password";
    }

    // Each kind stores the same 300000 bytes in another wrapping, and the file must come out as
    // the plain content. What was stored is passed as the listed size, so that size is not the
    // size of the finished file.
    void containersAndEncodingsUnpacked()
    {
        QFETCH(QString, kind);
        const QByteArray content = NrqStreamTest::compressibleData(300000);
        QByteArray stored;
        QVariantMap meta;
        if (kind == "v2") {
            stored = NrqStreamTest::packed(2, content, NRQ::Core::Encryption::Aes256, QByteArray(), true);
        } else if (kind == "password") {
            stored = NrqStreamTest::packed(2, content, NRQ::Core::Encryption::Aes256, "container secret", true);
            // The password lives in the application's settings, not in the operation, so it has to
            // be set before the download starts.
            NRQ::Skovel::Core::Settings::SettingsManager::instance().setContainerPassword("container secret");
        } else if (kind == "v1") {
            stored = NrqStreamTest::packed(1, content, NRQ::Core::Encryption::NoCipher, QByteArray(), false);
        } else {
            // Unlike the containers, a gzip object is described by its metadata: the compression
            // flag and the unpacked size of 300000 are stored with it.
            stored = gzipped(content);
            NRQ::Cloud::Api::CloudFileMetaData data;
            data.setUseCompression(true);
            data.setRealSize(content.size());
            meta = data.metaData();
        }
        QVERIFY(!stored.isEmpty());
        const QString key = QStringLiteral("/packed-%1.bin").arg(kind);
        QVERIFY(store(key, stored, meta));
        const QString destination = m_folder.path() + QStringLiteral("/packed/%1.txt").arg(kind);
        const QJsonObject record = run(key, destination, stored.size(), QJsonObject{{"Name", key}});
        // Reset before the result is checked, so a failed comparison can't leave the password set
        // for the tests that follow.
        NRQ::Skovel::Core::Settings::SettingsManager::instance().setContainerPassword(QByteArray());
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QVERIFY(fileBytes(destination) == content);
        QVERIFY(temporaryFiles().isEmpty());
    }

    void badDataFailsAndKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("wrong password") << "password" << 15;
        QTest::newRow("damaged header") << "header" << 15;
        QTest::newRow("gzip size differs") << "gzip" << 17;
        QTest::newRow("unknown cipher") << "cipher" << 15;
    }

    // The downloads here reach the server and fail while unpacking or checking. Beyond the error
    // code, the old file must keep both its content and its time, and nothing may be left beside
    // it.
    void badDataFailsAndKeepsTheOldFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        const QByteArray content = NrqStreamTest::compressibleData(100000);
        QByteArray stored;
        QVariantMap meta;
        if (kind == "password") {
            // Packed with a password that the settings do not hold during this test.
            stored = NrqStreamTest::packed(2, content, NRQ::Core::Encryption::Aes256, "secret", true);
        } else if (kind == "header") {
            stored = NrqStreamTest::packed(2, content, NRQ::Core::Encryption::Aes256, QByteArray(), true);
            // XOR with a value other than zero always changes the byte, and the length stays the
            // same, so only the content of the container is wrong.
            stored[20] = char(stored[20] ^ 0x5a);
        } else if (kind == "gzip") {
            stored = gzipped(content);
            NRQ::Cloud::Api::CloudFileMetaData data;
            data.setUseCompression(true);
            // The data unpacks to 100000 bytes while the metadata promises 100001, so the gzip
            // stream itself is intact and only the final size check can fail.
            data.setRealSize(content.size() + 1);
            meta = data.metaData();
        } else {
            // The bytes are stored as they are. Only the metadata declares them encrypted, with a
            // cipher name that does not exist.
            stored = content;
            NRQ::Cloud::Api::CloudFileMetaData data;
            data.setEncryption(NRQ::Cloud::Api::CloudFileMetaData::Encryption(
                NRQ::Cloud::Api::CloudFileMetaData::Encryption::Version2, content.size(), "Nonsense", 16,
                QByteArray(16, 'i'), false));
            meta = data.metaData();
        }
        QVERIFY(!stored.isEmpty());
        const QString key = QStringLiteral("/bad-%1.bin").arg(kind);
        QVERIFY(store(key, stored, meta));
        const QString destination = m_folder.path() + QStringLiteral("/bad-%1/%1.txt").arg(kind);
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old content"));
        // Has to come after the write, which sets the time to now. A round value far in the past
        // can't be mistaken for the current time or for the 2020 time in the object, so any touch
        // of the file shows.
        setMtime(destination, 1000000000);
        const QJsonObject record = run(key, destination, stored.size(),
                                       QJsonObject{{"Name", key}, {"TagLastModified", "03.04.2020 05:06:07"}});
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Code).toInt(), code);
        QVERIFY(!record.value(EventRecord::Message).toString().isEmpty());
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
        QCOMPARE(QFileInfo(destination).lastModified().toSecsSinceEpoch(), qint64(1000000000));
        QCOMPARE(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(destination).fileName()});
        QVERIFY(temporaryFiles().isEmpty());
    }

    // Nothing is stored under this key. The code is only required to be other than 0, and neither
    // the destination nor a temporary file may appear.
    void missingObjectFails()
    {
        const QString destination = m_folder.path() + QStringLiteral("/missing/none.bin");
        const QJsonObject record = run(QStringLiteral("/no-such-object"), destination, 10, QJsonObject());
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(record.value(EventRecord::Code).toInt() != 0);
        QVERIFY(!QFileInfo::exists(destination));
        QVERIFY(temporaryFiles().isEmpty());
    }

    void folderItemMakesTheFolder()
    {
        // The double slash and the slash at the end are on purpose: the folder has to be found
        // below under the tidy path folders/made.
        const QString destination = m_folder.path() + QStringLiteral("/folders//made/");
        QVariantMap config = account();
        auto* operation = new RestoreFileOperation(config, QUuid::createUuid(), QStringLiteral("/made/"), destination,
                                                   0, QJsonObject{{"Name", "/made/"}});
        // Made before the start so the signal can't be missed. The spy outlives the operation, so
        // its count can still be read after finish() has returned.
        QSignalSpy success(operation, &RestoreFileOperation::successCloudOperation);
        const QJsonObject record = finish(operation);
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(record.value(EventRecord::Message).toString(), QString());
        QCOMPARE(record.value(EventRecord::IsFile).toBool(), false);
        QCOMPARE(success.count(), 1);
        QVERIFY(QFileInfo(m_folder.path() + QStringLiteral("/folders/made")).isDir());
    }

    // Starts a download of more than one part over an old file and cancels it straight away. It
    // does not use finish(), because the cancel has to come between the start and the wait for the
    // record.
    void cancelLeavesNoPartAndKeepsTheTarget()
    {
        const QByteArray content = NrqStreamTest::randomData(int(2 * MiB10 + 1), 3);
        const QString key = QStringLiteral("/cancel.bin");
        QVERIFY(store(key, content));
        const QString destination = m_folder.path() + QStringLiteral("/cancel/cancel.bin");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old content"));
        // Slows the transfer so that the 20 MiB can't be finished before the cancel takes effect.
        // cleanup() sets it back to 0.
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(256 * 1024);
        const QUuid row = QUuid::createUuid();
        auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), key, destination, content.size(),
                                                   QJsonObject{{"Name", key}});
        // The cancel below is sent with this same id, so it must be set before the start.
        operation->setGlobalId(row);
        QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
        QSignalSpy success(operation, &RestoreFileOperation::successCloudOperation);
        QVERIFY(operation->startOperation());
        // At once: the parts have not ended yet.
        operation->onCancelOperation(row);
        QVERIFY(events.wait(60000));
        const QJsonObject record = events.first().first().toJsonObject();
        // A cancel by the user has its own status and an empty message. The stop in
        // managerStopRemovesTheParts() gives the same code 23 but is reported as an error with a
        // text.
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusCancel));
        QCOMPARE(record.value(EventRecord::Message).toString(), QString());
        QCOMPARE(record.value(EventRecord::Code).toInt(), 23);
        QCOMPARE(success.count(), 0);
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
        QVERIFY(temporaryFiles().isEmpty());
        QCOMPARE(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("cancel.bin")});
    }

    // The same interrupted download as in the cancel test, but ended by the manager's signal to
    // its operations instead of by id. The record must say error and not cancel, and the old file
    // must stay.
    void managerStopRemovesTheParts()
    {
        const QByteArray content = NrqStreamTest::randomData(int(2 * MiB10 + 1), 5);
        const QString key = QStringLiteral("/stopped.bin");
        QVERIFY(store(key, content));
        const QString destination = m_folder.path() + QStringLiteral("/stopped/stopped.bin");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old content"));
        // As with the cancel, the transfer has to be still running when the signal is sent.
        NRQ::Cloud::Utility::Bandwidth::instance()->setNetworkMaxSpeed(256 * 1024);
        auto* operation = new RestoreFileOperation(account(), QUuid::createUuid(), key, destination, content.size(),
                                                   QJsonObject{{"Name", key}});
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &RestoreFileOperation::sendEvent);
        QVERIFY(operation->startOperation());
        // What the manager's stop emits, without stopping the manager for the other tests.
        emit NRQ::Skovel::Core::Operation::OperationManager::instance()->clearAll();
        QVERIFY(events.wait(60000));
        const QJsonObject record = events.first().first().toJsonObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QCOMPARE(record.value(EventRecord::Code).toInt(), 23);
        QCOMPARE(record.value(EventRecord::Message).toString(), QStringLiteral("Failed writing body"));
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
        QVERIFY(temporaryFiles().isEmpty());
    }

    // Imitates a full disk with a file-size limit: the child may write files up to 1048576 bytes,
    // and the object has 3145728, so writing must fail part of the way. The checks on the
    // destination are made here, after the child has ended.
    void fullDiskKeepsTheTarget()
    {
        const QByteArray content = NrqStreamTest::randomData(3 * 1024 * 1024, 9);
        const QString key = QStringLiteral("/full.bin");
        QVERIFY(store(key, content));
        const QString destination = m_folder.path() + QStringLiteral("/full/full.bin");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old content"));
        QByteArray output;
        // The list fills the positions that childMain() reads, in the same order: bucket, key,
        // destination, size.
        const int code = SkovelTest::runChild(QStringLiteral("limited"),
                                              {m_bucket, key, destination, QString::number(content.size())}, 120000,
                                              &output);
        // Alive past the limit (SIGXFSZ would end it with no record).
        QVERIFY2(code == 0, output.right(4000).constData());
        // Other output may come before the record, so only the last line is parsed. Trimming
        // removes the final line break, which would otherwise leave an empty last entry.
        const QJsonObject record = QJsonDocument::fromJson(output.trimmed().split('\n').last()).object();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        QVERIFY(record.value(EventRecord::Code).toInt() != 0);
        const QString message = record.value(EventRecord::Message).toString();
        // The message has to name the destination the user chose and the system's own reason, the
        // text for EFBIG.
        QVERIFY2(message.contains(destination), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("File too large")), qPrintable(message));
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
        QCOMPARE(QDir(QFileInfo(destination).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("full.bin")});
    }

    // Last: from here on the log lines are kept, not shown.
    void logNamesTheFilesThatExist()
    {
        // Installed only now, so the lines searched below come from this test's upload and
        // download and not from earlier tests.
        NrqTest::LogCapture::install();
        const QByteArray content = NrqStreamTest::randomData(int(2 * MiB10 + 1), 31);
        const QString key = QStringLiteral("/logged.bin");
        QVERIFY(store(key, content));
        const QString destination = m_folder.path() + QStringLiteral("/logged/logged.bin");
        const QJsonObject record = finish(new RestoreFileOperation(account(), QUuid::createUuid(), key, destination,
                                                                   content.size(), QJsonObject{{"Name", key}}));
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        // Every ranged part goes into the one file beside the destination: the lines name it.
        const QString placement = QFileInfo(destination).path() + QStringLiteral("/.logged.bin")
                                  + NRQ::Skovel::Core::Streams::PlacementFile::NameMarker;
        for (const QString& words : {QStringLiteral("Download path:"), QStringLiteral("Finished download file/part")}) {
            // Narrowed to the destination's folder, which leaves out lines about other files. At
            // least two lines are expected because a file of 20 MiB + 1 is fetched in more than
            // one range and each logs its own.
            const QStringList lines = NrqTest::LogCapture::matching(words).filter(QFileInfo(destination).path());
            QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
            for (const QString& line : lines)
                QVERIFY2(line.contains(placement), qPrintable(line));
        }
        // No range may be logged under a part file name of its own, since all of them write into
        // the one hidden file.
        QCOMPARE(NrqTest::LogCapture::matching(QStringLiteral(".part_")), QStringList());
    }

private:
    // Built anew on each call from the current members, so it is of use only once initTestCase()
    // has set the peer and the bucket.
    QVariantMap account() const { return s3Account(m_peer, m_bucket); }

    // Short form for the first server, with 0 to leave the chunk size out of the account.
    bool store(const QString& key, const QByteArray& content, const QVariantMap& meta = {})
    {
        return store(account(), key, content, meta, 0);
    }

    // Uploads through the engine and waits until it is done, so a download started afterwards
    // finds the whole object. The account is taken by value because the chunk size is added to
    // this copy only.
    bool store(QVariantMap config, const QString& key, const QByteArray& content, const QVariantMap& meta,
               quint64 chunk)
    {
        if (chunk != 0)
            config.insert(QStringLiteral("ChunkSize"), chunk);
        NrqTest::OperationScope scope;
        // The upload reads from this buffer while it runs. It belongs to the scope, so it lives
        // until the function returns, after the wait.
        QBuffer& buffer = scope.make<QBuffer>();
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        const auto upload = scope.watch(NRQ::Cloud::OperationManager::instance().uploadAuto(config, key, meta, &buffer));
        if (!upload)
            return false;
        // The spy is made before exec(), so it is already connected when the upload starts.
        QSignalSpy finished(upload.data(), &NRQ::Cloud::IOperation::finished);
        upload->exec();
        // The order of the conditions matters: the state is only asked for once the finish signal
        // has come. A timeout of 120 seconds counts as failure.
        const bool done = finished.wait(120000) && upload->isComplite() && !upload->isError();
        // Removed after failure as well as success. The result is taken beforehand so the upload
        // need not be asked again.
        upload->remove();
        return done;
    }

    // Lists by the key and then looks for the exact name, because a listing can also hold longer
    // names that begin with it. The quotes around the tag are removed so that endsWith() sees the
    // part count: 20971521 bytes in chunks of 5242880 make five parts, so the tag ends in -5. An
    // object that isn't listed gives an empty string.
    static QString listedEtag(const QVariantMap& config, const QString& key)
    {
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(config));
        QString marker;
        for (const QJsonValue& value :
             connection->listing(config.value(QStringLiteral("ContainerName")).toString(), key, marker, QString(), 10)
                 .array()) {
            if (value.toObject().value(QStringLiteral("Name")).toString() == key)
                return value.toObject().value(QStringLiteral("Etag")).toString().remove(QLatin1Char('"'));
        }
        return QString();
    }

    // Sets access and modification time alike, in whole seconds, which is why the test compares in
    // seconds since the epoch.
    static void setMtime(const QString& path, qint64 seconds)
    {
        struct utimbuf times;
        times.actime = static_cast<time_t>(seconds);
        times.modtime = static_cast<time_t>(seconds);
        ::utime(QFile::encodeName(path).constData(), &times);
    }

    QJsonObject finish(RestoreFileOperation* operation) { return recordOf(operation); }

    // For downloads straight from the first server. Tests that use a relay or the other server
    // build the operation themselves, since the account is fixed here.
    QJsonObject run(const QString& key, const QString& destination, qint64 size, const QJsonObject& object)
    {
        return finish(new RestoreFileOperation(account(), QUuid::createUuid(), key, destination, size, object));
    }

    // Kept unchanged after initTestCase(). The relay tests work on copies.
    NrqTestPeers::S3Peer m_peer;
    QString m_bucket;
    QString m_motoBucket;
    // Removes itself and everything in it when the test object is destroyed, so the tests don't
    // clear their destinations. They use separate subfolders instead to keep the folder listings
    // exact.
    QTemporaryDir m_folder;
};

// Builds the main function for both uses of the binary: a start with a child role goes to
// childMain(), any other runs the tests. The moc file is included below because the class with
// Q_OBJECT is declared in this source and not in a header.
SKOVEL_TEST_MAIN_WITH_CHILD(RestoreFileOperationTest, childMain)
#include "tst_restorefileoperation.moc"
