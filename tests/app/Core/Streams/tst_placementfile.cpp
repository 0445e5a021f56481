// test-peers: swift
// Files beside a destination: put in place by one rename, over an existing destination or
// ending a move only once the new content is on the disk (and the folder after the
// rename), gone when not, and removed by the next start when the process that made them
// was killed in the middle of a local copy or of a download (the kill waits for the
// copy's or the download's own state, never a time).

#include "Core/Operation/operationmanager.h"
#include "Core/Operation/restorefileoperation.h"
#include "Core/Operation/simplecopyoperation.h"
#include "Core/Streams/placementfile.h"
#include "Core/apppaths.h"
#include "Core/eventrecord.h"
#include "Core/startup.h"
#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Local/durablerename.h"
#include "Operation/Engine/operationmanager.h"
#include "S3/cloudamazons3like.h"
#include "../Operation/heldpartconnection.h"
#include "operationscope.h"
#include "peers.h"
#include "skoveltest.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using NRQ::Skovel::Core::Streams::PlacementFile;
namespace Config = NRQ::Cloud::Config;

namespace {

// The one map serves for making the bucket, for uploading and for the downloads under test. The
// peer is reached over plain HTTP, so UseSsl and the scheme of the endpoint have to agree.
QVariantMap s3Account(const NrqTestPeers::S3Peer& peer, const QString& bucket)
{
    return {{Config::CloudType, NRQ::Cloud::TypeName::S3Compatible},
            {Config::CloudId, QStringLiteral("{7c4e28ba-2fa1-11d2-883f-0016d3cca427}")},
            {Config::Endpoint, QStringLiteral("http://") + peer.endpoint + QLatin1Char('/')},
            {Config::UseSsl, false},
            {Config::S3::AccessKey, peer.accessKey},
            {Config::S3::SecretKey, peer.secretKey},
            {Config::S3::Region, peer.region},
            {Config::S3::Signature, QStringLiteral("V4")},
            {QStringLiteral("ContainerName"), bucket},
            {QStringLiteral("Name"), QStringLiteral("swift account")}};
}

// A file that cannot be opened gives a text of its own instead of an empty array, so the tests can
// tell "missing" from "empty". The sync table expects this exact text.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncates first and reports a short write as failure, so a test never starts from a half-written
// file.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Hidden entries are included because a placement's name begins with a dot. Without that flag, a
// leftover would go unseen and the checks for a clean folder would pass wrongly. Sorting by name
// makes the lists comparable.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The files beside the destination that are not the destination.
QStringList placements(const QString& destination)
{
    // Only the exact name is taken out: for target.bin, an entry beginning with ".target.bin"
    // stays in the list.
    QStringList found = entries(QFileInfo(destination).path());
    found.removeAll(QFileInfo(destination).fileName());
    return found;
}

// The nine access bits as Qt's flags.
QFileDevice::Permissions qtPermissions(int mode)
{
    // The order has to follow the mode bits from bit 0 upwards, because the loop uses the bit
    // number as the index. For 0750, bits 3, 5, 6, 7 and 8 are set, which gives execute and read
    // for the group and all three for the owner.
    const QFileDevice::Permission bits[] = {QFileDevice::ExeOther,  QFileDevice::WriteOther, QFileDevice::ReadOther,
                                            QFileDevice::ExeGroup,  QFileDevice::WriteGroup, QFileDevice::ReadGroup,
                                            QFileDevice::ExeOwner,  QFileDevice::WriteOwner, QFileDevice::ReadOwner};
    QFileDevice::Permissions permissions;
    for (int i = 0; i < 9; ++i) {
        if (mode & (1 << i))
            permissions |= bits[i];
    }
    return permissions;
}

// The mask keeps the set-id and sticky bits as well as the nine access bits, so an unexpected
// special bit also fails a comparison. -1 means that the file could not be examined.
int modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// -1 means no placement at all, 0 an empty one. A result above 0 therefore proves that data has
// been written beside the destination.
qint64 largestPlacement(const QString& destination)
{
    qint64 size = -1;
    for (const QString& name : placements(destination))
        size = qMax(size, QFileInfo(QFileInfo(destination).path() + QLatin1Char('/') + name).size());
    return size;
}

// The records lie next to the temporary-files folder, not in it. cleanPath() resolves the step up
// in the text alone: /a/tmp/../placements becomes /a/placements.
QString recordFolder()
{
    return QDir::cleanPath(NRQ::Skovel::Core::AppPaths().temporaryFilesPath() + QStringLiteral("/../placements"));
}

// The files that the record of the process lists.
QStringList listedBy(qint64 pid)
{
    // One record per process, named by its pid. An absent record and an empty one both give an
    // empty list.
    QFile record(recordFolder() + QStringLiteral("/placements-%1.list").arg(pid));
    QStringList listed;
    if (!record.open(QIODevice::ReadOnly))
        return listed;
    // Each line is a path's raw bytes in hex, so a name with a line break still takes one line:
    // 2f61 is read as /a. The empty piece after the last line break is skipped.
    for (const QByteArray& line : record.readAll().split('\n')) {
        if (!line.isEmpty())
            listed.append(QFile::decodeName(QByteArray::fromHex(line)));
    }
    return listed;
}

// Two ranged parts at least.
constexpr qint64 KilledSize = 21 * 1024 * 1024;

// Roles of the child:
//   "copy <source> <target>": a local copy that says "copying" after its first chunk and
//     then waits to be killed;
//   "download <bucket> <key> <destination> <size>": a download whose first part is written
//     and whose second is held, killed by the parent then;
//   "start": what the application does first when it starts.
int childMain(const QString& role)
{
    using namespace NRQ::Skovel::Core::Operation;
    // The role comes from the environment, not from here. Index 0 is the program, so the role's
    // own arguments start at 1 and "copy" with two paths needs a size of 3.
    const QStringList arguments = QCoreApplication::arguments();
    if (role == QLatin1String("start")) {
        NRQ::Skovel::Core::StartUp::beforeWindow();
        return 0;
    }
    if (role == QLatin1String("copy") && arguments.size() >= 3) {
        // Stops the copy for good inside its first chunk. The flush is needed because output to a
        // pipe is buffered and the parent waits for this text. pause() returns after a handled
        // signal, hence the loop.
        SimpleCopyOperation::setChunkHook([](SimpleCopyOperation*, qint64) {
            std::printf("copying\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        });
        // The 0 selects a copy; syncsBeforeAndAfterTheRename() passes 1 in this place for a move.
        auto* operation = new SimpleCopyOperation(arguments.at(1), arguments.at(2), QUuid::createUuid(), 0,
                                                  QFileInfo(arguments.at(1)).path(), true);
        operation->setGlobalId(QUuid::createUuid());
        operation->startOperation();
        return QCoreApplication::exec();
    }
    if (role == QLatin1String("download") && arguments.size() >= 5) {
        NrqTestPeers::S3Peer peer;
        QString error;
        // Without the peer the child exits at once. The parent's wait also ends when the child is
        // no longer running, so it fails early instead of using up its two minutes.
        if (!NrqTestPeers::s3(&peer, &error))
            return 4;
        // The parent's own call of this does not reach a separate process, so the child has to set
        // it again.
        NRQ::Cloud::OperationManager::setThreadCount(2);
        // The factory and arm() come before the operation is made, so that the connections it uses
        // are already the ones that hold back a part.
        NRQ::Cloud::OperationManager::setConnectionFactory(&HeldPartConnection::factory);
        HeldPartConnection::arm();
        auto* operation =
            new RestoreFileOperation(s3Account(peer, arguments.at(1)), QUuid::createUuid(), arguments.at(2),
                                     arguments.at(3), arguments.at(4).toLongLong(), QJsonObject{{"Name", arguments.at(2)}});
        operation->setGlobalId(QUuid::createUuid());
        operation->startOperation();
        return QCoreApplication::exec();
    }
    // An unknown role or too few arguments.
    return 2;
}

} // namespace

// Each test uses a subfolder of its own under m_folder, so the listing of a destination's folder
// shows only that test's files. The first tests use PlacementFile directly, the two tables run
// whole copies and downloads, and the last two kill a child process and then run the start of the
// application in another one.
class PlacementFileTest : public QObject
{
    Q_OBJECT

private slots:
    // Every path is built on this folder. A failure here makes Qt Test skip the whole run.
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
    }

    // The destination keeps its old content until putInPlace(). The inner block ends before the
    // last checks, so they also cover what the destructor does after a successful placement: it
    // must leave the placed file alone.
    void putInPlaceReplacesTheDestination()
    {
        const QString destination = m_folder.path() + QStringLiteral("/placed/file.txt");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old"));
        {
            PlacementFile file(destination);
            QVERIFY(file.open());
            // The placement is named after the destination and begins with a dot, so ordinary
            // listings do not show it while it is being written.
            QVERIFY(QFileInfo(file.fileName()).fileName().startsWith(QStringLiteral(".file.txt")));
            // While unfinished, the content must not be readable by the group or by others,
            // whatever the destination's own mode is.
            QCOMPARE(QFileInfo(file.fileName()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                     QFileDevice::Permissions());
            QCOMPARE(file.write("new"), qint64(3));
            QCOMPARE(fileBytes(destination), QByteArray("old"));
            QString error;
            QVERIFY(file.putInPlace(&error));
        }
        QCOMPARE(fileBytes(destination), QByteArray("new"));
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("file.txt")});
    }

    // Leaving the inner block without putInPlace() is the whole point: the destructor then has to
    // remove the half-written file and leave the old destination untouched.
    void notPlacedLeavesNothing()
    {
        const QString destination = m_folder.path() + QStringLiteral("/dropped/file.txt");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old"));
        {
            PlacementFile file(destination);
            QVERIFY(file.open());
            QCOMPARE(file.write("half"), qint64(4));
        }
        QCOMPARE(fileBytes(destination), QByteArray("old"));
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("file.txt")});
    }

    // open() must not create missing folders. It fails, and errorString() carries the system's own
    // reason for the operations to pass on.
    void missingFolderFailsWithTheReason()
    {
        PlacementFile file(m_folder.path() + QStringLiteral("/no/such/folder/file.txt"));
        QVERIFY(!file.open());
        QVERIFY(file.errorString().contains(QStringLiteral("No such file"), Qt::CaseInsensitive));
    }

    // 16 rows: two for each of the two paths without a move, six for each of the two moves.
    // Failing syncs are tried only for the moves.
    void syncsBeforeAndAfterTheRename_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("existing");
        // Which sync the hook makes fail: "file", "folder", or empty for neither.
        QTest::addColumn<QString>("failing");
        // What each sync saw: what was synced and what the destination held then.
        QTest::addColumn<QStringList>("syncs");
        // What the destination holds at the end, "<missing>" if nothing may be there.
        QTest::addColumn<QByteArray>("left");
        // The system's text that the error message must contain. Empty means that the operation
        // has to succeed.
        QTest::addColumn<QString>("cause");

        // The file is synced while the destination still holds the old content, the folder once it
        // holds the new. The order and the content seen at each step are compared as one list.
        const QStringList both{"file target.bin: old", "folder target.bin: new"};
        const QStringList placed{"file target.bin: <missing>", "folder target.bin: new"};
        const QByteArray missing("<missing>");
        // A copy or a plain download has only an existing destination at stake.
        for (const char* path : {"copy", "download"}) {
            const QString name = QString::fromLatin1(path) + QStringLiteral(": ");
            QTest::newRow(qPrintable(name + "replacing syncs the file, then the folder"))
                << path << true << "" << both << QByteArray("new") << "";
            QTest::newRow(qPrintable(name + "a new file syncs nothing"))
                << path << false << "" << QStringList() << QByteArray("new") << "";
        }
        // A move's source goes next: the new file is synced whatever the destination was.
        for (const char* path : {"move", "download-move"}) {
            const QString name = QString::fromLatin1(path) + QStringLiteral(": ");
            QTest::newRow(qPrintable(name + "replacing syncs the file, then the folder"))
                << path << true << "" << both << QByteArray("new") << "";
            QTest::newRow(qPrintable(name + "a new file syncs the file, then the folder"))
                << path << false << "" << placed << QByteArray("new") << "";
            // The file sync comes before the rename, so its failure stops everything there: one
            // sync seen, the old content kept, no folder sync.
            QTest::newRow(qPrintable(name + "a failed file sync keeps the old file"))
                << path << true << "file" << QStringList{"file target.bin: old"} << QByteArray("old")
                << "Input/output error";
            QTest::newRow(qPrintable(name + "a failed file sync of a new file places nothing"))
                << path << false << "file" << QStringList{"file target.bin: <missing>"} << missing
                << "Input/output error";
            // Here the rename has already happened, so the new content stays. The operation must
            // still report an error and keep the source, because the rename itself may not be on
            // the disk.
            QTest::newRow(qPrintable(name + "a failed folder sync fails the operation"))
                << path << true << "folder" << both << QByteArray("new") << "No space left on device";
            QTest::newRow(qPrintable(name + "a failed folder sync of a new file fails the operation"))
                << path << false << "folder" << placed << QByteArray("new") << "No space left on device";
        }
    }

    // Runs one real operation with a hook on each sync. The hook notes what the destination held
    // at that moment and whether the source was already gone, and can return an error in place of
    // the sync.
    void syncsBeforeAndAfterTheRename()
    {
        using NRQ::Cloud::Api::DurableRename::Sync;
        namespace EventRecord = NRQ::Skovel::Core::EventRecord;
        QFETCH(QString, path);
        QFETCH(bool, existing);
        QFETCH(QString, failing);
        QFETCH(QStringList, syncs);
        QFETCH(QByteArray, left);
        QFETCH(QString, cause);
        // Turns the row's name into a folder name and an object key: each run of other characters
        // becomes one dash, so "copy: a new file" begins with "copy-a-new-file". Row names must
        // therefore differ in their lower-case letters.
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z]+")), "-");
        const QString folder = m_folder.path() + QStringLiteral("/synced/") + tag;
        const QString destination = folder + QStringLiteral("/to/target.bin");
        QVERIFY(QDir().mkpath(QFileInfo(destination).path()));
        if (existing)
            QVERIFY(writeFile(destination, "old"));

        // Moves: the source goes only once the destination is safely in place.
        const bool moving = path == QLatin1String("move") || path == QLatin1String("download-move");
        NRQ::Skovel::Core::Operation::Operation* operation = nullptr;
        const QString source = folder + QStringLiteral("/source.bin");
        // The deletions of the object a download moves, counted on the thread that asks for them;
        // shared with the operation, which may outlive a failed wait.
        const auto objectDeletes = std::make_shared<std::atomic<int>>(0);
        const bool local = path == QLatin1String("copy") || path == QLatin1String("move");
        if (local) {
            QVERIFY(writeFile(source, "new"));
            operation = new NRQ::Skovel::Core::Operation::SimpleCopyOperation(source, destination, QUuid::createUuid(),
                                                                              moving ? 1 : 0, folder, true);
        } else {
            // Only the download rows need the S3 peer; the local rows run without it.
            NRQ_REQUIRE_S3(peer);
            const QVariantMap account = s3Account(peer, syncBucket(peer));
            const QString key = QStringLiteral("/synced-%1.bin").arg(tag);
            QVERIFY(store(account, key, "new"));
            // The size of 3 is the length of "new", the content stored just above.
            auto* download = new NRQ::Skovel::Core::Operation::RestoreFileOperation(
                account, QUuid::createUuid(), key, destination, 3, QJsonObject{{"Name", key}});
            // As the queue does: only a move's success asks for the object's deletion.
            download->setMove(moving);
            // The direct connection counts at the moment of the signal, on the thread that sends
            // it. A queued one would be counted later, and the hook could miss a deletion asked
            // for too early.
            if (moving)
                QObject::connect(download, &NRQ::Skovel::Core::Operation::RestoreFileOperation::successCloudOperation,
                                 download, [objectDeletes] { ++*objectDeletes; }, Qt::DirectConnection);
            operation = download;
        }
        // For a download nothing is really deleted in this test; the request for the deletion
        // counts as the source being gone.
        const auto sourceGone = [&] { return local ? !QFileInfo::exists(source) : objectDeletes->load() > 0; };
        QStringList seen;
        bool goneBeforeSync = false;
        QMutex seenMutex;
        // The hook may run on another thread than the test, hence the lock around the shared list.
        // It refers to locals of this frame, so it must be taken away before they go.
        NRQ::Cloud::Api::DurableRename::setHook([&](Sync what, const QByteArray& name) {
            const char* kind = what == Sync::File ? "file" : "folder";
            QMutexLocker locker(&seenMutex);
            // Gives texts such as "file target.bin: old", the form used in the table.
            seen.append(QStringLiteral("%1 %2: %3")
                            .arg(QLatin1String(kind), QFileInfo(QFile::decodeName(name)).fileName(),
                                 QString::fromLatin1(fileBytes(destination))));
            // Once true it stays true, so a source that was gone at any of the syncs fails the
            // test.
            goneBeforeSync = goneBeforeSync || sourceGone();
            // The returned value is used as the error number of the sync: EIO reads "Input/output
            // error" and ENOSPC "No space left on device", the two texts in the cause column. 0
            // means no failure.
            return failing == QLatin1String(kind) ? (what == Sync::File ? EIO : ENOSPC) : 0;
        });
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &NRQ::Skovel::Core::Operation::Operation::sendEvent);
        operation->startOperation();
        // wait() only sees signals that come after it begins, so an event that was already there
        // has to be checked for as well.
        const bool ended = events.wait(120000) || !events.isEmpty();
        // Cleared before the first check, because a failed check returns from the function and
        // would leave a hook that refers to dead locals.
        NRQ::Cloud::Api::DurableRename::setHook(nullptr);
        QVERIFY(ended);
        const QJsonObject record = events.first().first().toJsonObject();
        const QString message = record.value(EventRecord::Message).toString();
        QCOMPARE(seen, syncs);
        QVERIFY(!goneBeforeSync);
        QCOMPARE(fileBytes(destination), left);
        // No placement may be left beside the destination, not even after a failed sync.
        QCOMPARE(entries(QFileInfo(destination).path()),
                 left == "<missing>" ? QStringList() : QStringList{QStringLiteral("target.bin")});
        // The source goes in one case only: a move that ended without an error. Copies and failed
        // moves keep it.
        QCOMPARE(sourceGone(), moving && cause.isEmpty());
        if (cause.isEmpty()) {
            QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
            return;
        }
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusError));
        // The user has to learn from the message both which file is concerned and why it failed.
        QVERIFY2(message.contains(destination), qPrintable(message));
        QVERIFY2(message.contains(cause), qPrintable(message));
    }

    // Two rules are tried under both masks. A new file gets its mode with the umask taken off,
    // while a replaced file keeps the mode it had: 0644 stays 0644 even under 077, where a new
    // file would get 0600.
    void placedFileGetsTheModeAUserExpects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("mask");
        // The mode of the file replaced, or -1 for a new file.
        QTest::addColumn<int>("existing");
        // A copy's source mode; a download's stored mode, or -1 for an object without one.
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("expected");
        for (const int mask : {022, 077}) {
            // The mask is written in octal with two digits, so 022 gives " under umask 022". This
            // keeps the row names of the two passes apart.
            const QString umask = QStringLiteral(" under umask 0%1").arg(mask, 2, 8, QLatin1Char('0'));
            const auto row = [&umask](const char* name) -> QTestData& {
                return QTest::newRow((QLatin1String(name) + umask).toLatin1().constData());
            };
            // A new file as any program makes one: 0666 under the umask.
            row("download: new file") << "download" << mask << -1 << -1 << (0666 & ~mask);
            row("download: replacing a 0644 file") << "download" << mask << 0644 << -1 << 0644;
            // 0750 stays 0750 under 022 and becomes 0700 under 077.
            row("download: stored 0750") << "download" << mask << -1 << 0750 << (0750 & ~mask);
            // The mode of the file being replaced wins over the one stored with the object.
            row("download: stored 0750 replacing a 0644 file")
                << "download" << mask << 0644 << 0750 << 0644;
            // As cp gives a new file: the source's mode under the umask.
            row("copy: new file from a 0755 source") << "copy" << mask << -1 << 0755 << (0755 & ~mask);
            row("copy: replacing a 0644 file") << "copy" << mask << 0644 << 0755 << 0644;
        }
    }

    // Runs the operation under the row's umask and compares the final mode. Source, stored object
    // and old destination are prepared before that, under the normal umask.
    void placedFileGetsTheModeAUserExpects()
    {
        namespace EventRecord = NRQ::Skovel::Core::EventRecord;
        using namespace NRQ::Skovel::Core::Operation;
        QFETCH(QString, path);
        QFETCH(int, mask);
        QFETCH(int, existing);
        QFETCH(int, given);
        QFETCH(int, expected);
        // Digits are kept here, unlike in the sync test, because some rows differ only in their
        // numbers. Without them, the rows for 022 and 077 would share a folder and an object key.
        const QString tag =
            QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), "-");
        const QString folder = m_folder.path() + QStringLiteral("/modes/") + tag;
        const QString destination = folder + QStringLiteral("/to/target.bin");
        QVERIFY(QDir().mkpath(QFileInfo(destination).path()));
        if (existing >= 0) {
            QVERIFY(writeFile(destination, "old"));
            // Set explicitly, since the mode of a file just written depends on the umask the test
            // was started with.
            QVERIFY(::chmod(QFile::encodeName(destination).constData(), mode_t(existing)) == 0);
        }

        Operation* operation = nullptr;
        if (path == QLatin1String("copy")) {
            const QString source = folder + QStringLiteral("/source.bin");
            QVERIFY(writeFile(source, "new"));
            QVERIFY(::chmod(QFile::encodeName(source).constData(), mode_t(given)) == 0);
            operation = new SimpleCopyOperation(source, destination, QUuid::createUuid(), 0, folder, true);
        } else {
            NRQ_REQUIRE_S3(peer);
            const QVariantMap account = s3Account(peer, syncBucket(peer));
            const QString key = QStringLiteral("/mode-%1.bin").arg(tag);
            QVariantMap meta;
            // For -1 the map stays empty, so the object is stored without a mode and the download
            // has to fall back on that of an ordinary new file.
            if (given >= 0) {
                NRQ::Cloud::Api::CloudFileMetaData stored;
                stored.setPermission(qtPermissions(given));
                stored.setRealSize(3);
                meta = stored.metaData();
            }
            QVERIFY(store(account, key, "new", meta));
            operation = new RestoreFileOperation(account, QUuid::createUuid(), key, destination, 3,
                                                 QJsonObject{{"Name", key}});
        }
        operation->setGlobalId(QUuid::createUuid());
        QSignalSpy events(operation, &Operation::sendEvent);
        // The umask belongs to the whole process, threads included. It is changed only for the run
        // of the operation and put back before the first check that could return early.
        const mode_t old = ::umask(mode_t(mask));
        operation->startOperation();
        const bool ended = events.wait(120000) || !events.isEmpty();
        ::umask(old);
        QVERIFY(ended);
        const QJsonObject record = events.first().first().toJsonObject();
        QCOMPARE(record.value(EventRecord::Status).toString(), QString(EventRecord::StatusSuccess));
        QCOMPARE(fileBytes(destination), QByteArray("new"));
        // Compared as octal text, so that a failure reads 600 against 644 instead of 384 against
        // 420.
        QCOMPARE(QString::number(modeOf(destination), 8), QString::number(expected, 8));
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("target.bin")});
    }

    // Cleaning must tell a leftover from a file still being written. This process is alive and
    // holds the placement open, so the file has to survive even though nothing has put it in
    // place.
    void cleaningSparesFilesOfARunningProcess()
    {
        const QString destination = m_folder.path() + QStringLiteral("/live/file.txt");
        QDir().mkpath(QFileInfo(destination).path());
        PlacementFile file(destination);
        QVERIFY(file.open());
        PlacementFile::removeLeftovers(NRQ::Skovel::Core::AppPaths().temporaryFilesPath());
        QVERIFY(QFileInfo::exists(file.fileName()));
    }

    // Three processes take part: the child that is killed in the middle of its copy, a second
    // child that only does the start of the application, and this one, which looks at the folder
    // in between.
    void killedCopyLeavesNothingAfterTheNextStart()
    {
        const QString source = m_folder.path() + QStringLiteral("/killed-copy/source.bin");
        const QString destination = m_folder.path() + QStringLiteral("/killed-copy/to/target.bin");
        QDir().mkpath(QFileInfo(destination).path());
        // Several chunks, so that the copy is cut off after its first one.
        QVERIFY(writeFile(source, QByteArray(24 * 1024 * 1024, 'x')));
        QVERIFY(writeFile(destination, "old content"));

        QProcess child;
        startChild(child, QStringLiteral("copy"), {source, destination});
        QByteArray said;
        // The condition is evaluated again and again, so the output is gathered piece by piece. It
        // also ends when the child has died; the check that follows tells the two cases apart.
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("copying")
                                     || child.state() == QProcess::NotRunning,
                                 120000);
        QCOMPARE(child.state(), QProcess::Running);
        // Data has already been written, so the kill really leaves something behind.
        QVERIFY(largestPlacement(destination) > 0);
        killChild(child);
        // The killed process could not clean up. Without this check, the clean folder at the end
        // would prove nothing about the next start.
        QCOMPARE(placements(destination).size(), 1);

        QCOMPARE(SkovelTest::runChild(QStringLiteral("start")), 0);
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("target.bin")});
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
    }

    // Like the killed copy, but with a download in parts. It also checks the record that names the
    // placement and that the next start removes that record.
    void killedDownloadLeavesNothingAfterTheNextStart()
    {
        NRQ_REQUIRE_S3(peer);
        NRQ::Cloud::OperationManager::setThreadCount(2);
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-placement"));
        const QVariantMap account = s3Account(peer, bucket);
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(NRQ::Cloud::Api::CloudFactory::create(account));
        QVERIFY(connection);
        // The cast is to a reference, so a connection of another type throws instead of giving a
        // null pointer.
        QVERIFY(dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
            QJsonObject{{QStringLiteral("name"), bucket}}));
        // Two ranged parts, both written into the one file beside the destination.
        const QByteArray content(KilledSize, 'd');
        const QString key = QStringLiteral("/killed.bin");
        QVERIFY(store(account, key, content));
        const QString destination = m_folder.path() + QStringLiteral("/killed-download/target.bin");
        QDir().mkpath(QFileInfo(destination).path());
        QVERIFY(writeFile(destination, "old content"));

        QProcess child;
        startChild(child, QStringLiteral("download"), {bucket, key, destination, QString::number(content.size())});
        QByteArray said;
        qint64 firstPart = -1;
        // True once the first part is written and the second is held. The pattern asks for the
        // line break after the number, so a number that has only half arrived is not taken for the
        // whole.
        const auto holding = [&] {
            said += child.readAllStandardOutput();
            const QRegularExpressionMatch written =
                QRegularExpression(QStringLiteral("part written (\\d+)\n")).match(QString::fromLatin1(said));
            if (written.hasMatch())
                firstPart = written.captured(1).toLongLong();
            return firstPart >= 0 && said.contains("held part");
        };
        QTRY_VERIFY_WITH_TIMEOUT(holding() || child.state() == QProcess::NotRunning, 120000);
        QCOMPARE(child.state(), QProcess::Running);
        // The first part is in the file, the others not begun, and the record lists the file.
        QVERIFY(firstPart > 0);
        // Exactly the first part and no more: the held part has not added a byte.
        QCOMPARE(largestPlacement(destination), firstPart);
        const QStringList made = placements(destination);
        QCOMPARE(made.size(), 1);
        const QString placement = QFileInfo(destination).path() + QLatin1Char('/') + made.first();
        QVERIFY(made.first().startsWith(QStringLiteral(".target.bin") + PlacementFile::NameMarker));
        // Read while the child runs, because QProcess no longer gives the pid after the child has
        // ended, and the record's name is needed later.
        const qint64 pid = child.processId();
        QVERIFY(listedBy(pid).contains(placement));
        killChild(child);
        QCOMPARE(placements(destination), made);

        QCOMPARE(SkovelTest::runChild(QStringLiteral("start")), 0);
        QCOMPARE(entries(QFileInfo(destination).path()), QStringList{QStringLiteral("target.bin")});
        QCOMPARE(fileBytes(destination), QByteArray("old content"));
        // The record goes together with the file it listed, so records of dead processes do not
        // pile up.
        QVERIFY(!QFileInfo::exists(recordFolder() + QStringLiteral("/placements-%1.list").arg(pid)));
        // Nothing of the run is left in the temporary-files folder either.
        QCOMPARE(entries(NRQ::Skovel::Core::AppPaths().temporaryFilesPath()), QStringList());
    }

private:
    // Runs this same program again, with the role in an environment variable and the arguments for
    // that role only. A failed check here returns from this helper, not from the test, so callers
    // check the child's state themselves.
    static void startChild(QProcess& child, const QString& role, const QStringList& arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), role);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), arguments);
        QVERIFY(child.waitForStarted(30000));
    }

    // SIGKILL: nothing of the child's own clean-up runs.
    static void killChild(QProcess& child)
    {
        child.kill();
        QVERIFY(child.waitForFinished(30000));
        // Confirms that the child was ended by the signal and had not already finished on its own.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    // Uploads the content as one object and waits for the end. True only if the upload finished in
    // time, is complete and has no error; callers check it, so a download never runs against a
    // missing object.
    static bool store(const QVariantMap& config, const QString& key, const QByteArray& content,
                      const QVariantMap& meta = {})
    {
        NrqTest::OperationScope scope;
        QBuffer& buffer = scope.make<QBuffer>();
        buffer.setData(content);
        buffer.open(QIODevice::ReadOnly);
        const auto upload = scope.watch(NRQ::Cloud::OperationManager::instance().uploadAuto(config, key, meta, &buffer));
        if (!upload)
            return false;
        QSignalSpy finished(upload.data(), &NRQ::Cloud::IOperation::finished);
        upload->exec();
        // The state is read before remove(), while the operation can still be asked.
        const bool done = finished.wait(120000) && upload->isComplite() && !upload->isError();
        upload->remove();
        return done;
    }

    // A bucket for the downloads of the sync table, made once.
    QString syncBucket(const NrqTestPeers::S3Peer& peer)
    {
        // An empty name means not made yet. If the bucket cannot be created the name stays empty,
        // so the upload that follows fails the row and the next row tries again.
        if (!m_syncBucket.isEmpty())
            return m_syncBucket;
        const QString bucket = NrqTestPeers::uniqueName(QStringLiteral("skv-synced"));
        std::unique_ptr<NRQ::Cloud::Api::IConnection> connection(
            NRQ::Cloud::Api::CloudFactory::create(s3Account(peer, bucket)));
        if (connection
            && dynamic_cast<NRQ::Cloud::Api::CloudAmazonS3Like&>(*connection).createContainers(
                QJsonObject{{QStringLiteral("name"), bucket}}))
            m_syncBucket = bucket;
        return m_syncBucket;
    }

    // Deleted with all its content when the test object goes, so the tests do not tidy up their
    // subfolders.
    QTemporaryDir m_folder;
    QString m_syncBucket;
};

// The same program is both test and child: started with the role variable set it runs childMain()
// instead of the tests.
SKOVEL_TEST_MAIN_WITH_CHILD(PlacementFileTest, childMain)
#include "tst_placementfile.moc"
