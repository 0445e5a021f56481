// test-peers: sftp
// The SFTP connection: its configuration, the shared conformance suite against the sshd
// peer (with the flags for what a file server does its own way: no etags, no multipart,
// batch delete or signed links, only the file mode kept, file paths, real folders), and
// what it adds: confined paths, refused devices, permissions as the unprivileged user.

#include "connectionsuite.h"
#include "sftptestsupport.h"

#include "Foundation/Records/cloudfilemetadata.h"
#include "Foundation/Utility/transferstops.h"
#include "Sftp/storagesftpprivate.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace NRQ::Cloud;
using Api::StorageSftp;
using NrqTest::ConnectionSuite;
using NrqTest::SftpFixture;
using NrqTest::Thrown;

namespace {

// Builds the JSON record that `delete_` takes. `isFolder` is present only for folders; a file's
// record leaves the key out instead of storing false.
QJsonObject entry(const QString& name, bool folder = false)
{
    QJsonObject object{{QStringLiteral("Name"), name}};
    if (folder)
        object.insert(QStringLiteral("isFolder"), true);
    return object;
}

// Downloads through the `QIODevice` overload into a fresh buffer and returns the bytes. `metadata`
// is assigned after the download returns, so when the call throws, the caller's map keeps its old
// content. The path is passed on unchanged, so tests can use this with malformed paths too.
QByteArray get(StorageSftp& connection, const QString& path, QVariantMap* metadata = nullptr)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap meta;
    connection.download(QString(), path, buffer, meta, QUuid());
    if (metadata)
        *metadata = meta;
    return buffer.data();
}

// An upload body that cancels its transfer once `stopAt` bytes are read, counting the
// bodies begun and whether the server had opened the target file by then.
class CancellingSource : public QBuffer
{
public:
    // The data is set before opening because `QBuffer` ignores `setData` on an open buffer.
    // Unbuffered, each read by the uploader reaches `readData` directly, so the position seen
    // there is the number of bytes already handed over.
    CancellingSource(const QByteArray& data, const QUuid& transfer, qint64 stopAt, const QString& target)
        : m_transfer(transfer)
        , m_stopAt(stopAt)
        , m_target(target)
    {
        setData(data);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    // Counts reads that start at position 0. An uploader that rewinds the source and sends it
    // again therefore raises it to 2.
    int bodies = 0;
    // Stays false when the stop did not come from `readData`, so it means something only in the
    // row that cancels in mid-transfer.
    bool targetOpenAtStop = false;

protected:
    // `QIODevice` moves its position after `readData` returns, so `pos() + read` is the total
    // including this read. With reads of 64 KiB and a stop at 256 KiB, the fourth read gives
    // 196608 + 65536 = 262144 and triggers the stop. The bytes are still returned: the uploader
    // has to notice the cancellation through `TransferStops`, not through a failing device.
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (pos() == 0)
            ++bodies;
        const qint64 read = QBuffer::readData(data, maxSize);
        // The `isStopped` test makes the stop fire once. It also keeps a source with `stopAt` -1
        // from doing anything here, since its transfer is stopped before the upload begins.
        if (read > 0 && pos() + read >= m_stopAt && !Utility::TransferStops::isStopped(m_transfer)) {
            // Looked up before the stop is signalled, because the cancelled upload removes its
            // partial file and a later look could miss it.
            targetOpenAtStop = QFileInfo::exists(m_target);
            Utility::TransferStops::stop(m_transfer);
        }
        return read;
    }

private:
    QUuid m_transfer;
    qint64 m_stopAt;
    // A path on the local disk, not a storage path: the test sees the peer's files directly.
    QString m_target;
};

} // namespace

// Each peer test builds its own fixture and connection, so none relies on what another test left
// behind. The tests without `NRQ_REQUIRE_SFTP` work on a bare `StorageSftp` and cover what is
// decided without a server. A slot ending in `_data` supplies the rows for the slot of the same
// name.
class TestStorageSftp : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the retry setting is in place for all of
    // them.
    void initTestCase() { NrqTest::quickRetries(); }

    void configuration_data();
    void configuration();
    void userIsTrimmedOnlyBySetUser();
    void unsupportedOperations();
    void conformance_data();
    void conformance();
    void pathsStayInsideTheRoot_data();
    void pathsStayInsideTheRoot();
    void quotesInNamesAreNoCommands();
    void rootPathIsNormalised();
    void uploadJoinsTheRootOnce();
    void folderUploadIsAFolder();
    void downloadPathForms();
    void downloadIntoAReadOnlyDevice();
    void shortSourceStoresNothing();
    void cancelledUpload_data();
    void cancelledUpload();
    void downloadOfAFolderPath();
    void unreadableFile();
    void unwritableFolder();
    void checkConfig();
    void unreachableServer();
};

// Each row gives a configuration, whether `setConfig` takes it, and the root path expected
// afterwards. The rows differ from `base` by a key or two, so a refusal can be traced to the key
// that is missing.
void TestStorageSftp::configuration_data()
{
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("path");
    const QVariantMap base{{"CloudId", QUuid::createUuid().toString()}, {"Address", "h"}, {"User", "u"}};
    // An invalid `QVariant()` removes the key, while a `QVariant` holding an empty string is valid
    // and is inserted. That is how "empty path" tests a present but empty `Path`, unlike
    // "minimal", where the key is absent.
    auto with = [&base](const QString& key, const QVariant& value) {
        QVariantMap config = base;
        if (value.isValid())
            config.insert(key, value);
        else
            config.remove(key);
        return config;
    };
    QTest::newRow("minimal") << base << true << "/";
    QTest::newRow("empty path") << with("Path", QString()) << true << "/";
    // A relative path gains the closing slash but no leading one: "data" becomes "data/", not
    // "/data/".
    QTest::newRow("relative path") << with("Path", "data") << true << "data/";
    // A refused configuration still has an expected path: `setConfig` returning false does not
    // mean the path was left unset. The row with "/srv" shows that the given path is taken over
    // even then.
    QTest::newRow("no user") << with("User", QVariant()) << false << "/";
    QVariantMap pathWithoutUser = with("User", QVariant());
    pathWithoutUser.insert(QStringLiteral("Path"), QStringLiteral("/srv"));
    QTest::newRow("no user, path kept") << pathWithoutUser << false << "/srv/";
    QTest::newRow("no address") << with("Address", QVariant()) << false << "/";
    QTest::newRow("no account id") << with("CloudId", QVariant()) << false << "/";
    // The null string means that no path is expected at all, and `configuration` skips the
    // comparison. An empty but non-null string would be compared.
    QTest::newRow("empty") << QVariantMap() << false << QString();
}

void TestStorageSftp::configuration()
{
    QFETCH(QVariantMap, config);
    QFETCH(bool, accepted);
    QFETCH(QString, path);
    StorageSftp connection;
    QCOMPARE(connection.setConfig(config), accepted);
    if (!path.isNull())
        QCOMPARE(connection.path(), path);
}

// The two ways to set the user differ: `setConfig` takes " u " with its spaces, while `setUser`
// strips whitespace, tabs included, from both ends.
void TestStorageSftp::userIsTrimmedOnlyBySetUser()
{
    StorageSftp connection;
    QVERIFY(connection.setConfig({{"CloudId", QUuid::createUuid().toString()}, {"Address", "h"}, {"User", " u "}}));
    QCOMPARE(connection.user(), QStringLiteral(" u "));
    connection.setUser(QStringLiteral("  name\t"));
    QCOMPARE(connection.user(), QStringLiteral("name"));
}

// The refused calls differ in how they answer: batch delete and signed links throw, while the part
// check and the header request return empty results. Callers must not expect an exception from the
// latter two.
void TestStorageSftp::unsupportedOperations()
{
    StorageSftp connection;
    QVERIFY(connection.setConfig({{"CloudId", QUuid::createUuid().toString()}, {"Address", "h"}, {"User", "u"}}));
    // The array selects the batch overload of `delete_`. The overload taking a single object is
    // supported and is used by the peer tests.
    QVERIFY(NrqTest::thrownBy([&] { connection.delete_(QString(), QJsonArray{entry("/a")}); })
                .is("UnsupportedOperation"));
    QVERIFY(NrqTest::thrownBy([&] { connection.signUrl(QString(), "/a", true, QDateTime::currentDateTimeUtc()); })
                .is("UnsupportedOperation"));
    QCOMPARE(connection.checkUploadPart(1, QJsonArray(), QByteArray("x")), qMakePair(false, QByteArray()));
    QVERIFY(connection.header(QString(), "/a").isEmpty());
    // Zero agrees with the refused batch delete above: no number of entries can be deleted in one
    // call.
    QCOMPARE(connection.maxDeleteCount(), qint64(0));
    QVERIFY(!connection.supportMultypartThread());
    QVERIFY(connection.supportEmptyFolder());
}

void TestStorageSftp::conformance_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("login");
    // One row for each case the suite names, so a case added there runs here without a change.
    // These rows carry an empty login; the key rows need labels of their own because they repeat
    // the cases "names" and "list".
    for (const QString& name : ConnectionSuite::cases())
        QTest::newRow(qPrintable(name)) << name << QString();
    // A key login runs the same requests with the key file made for each of them.
    QTest::newRow("names, ed25519 key") << QStringLiteral("names") << QStringLiteral("id_ed25519");
    QTest::newRow("list, ECDSA key") << QStringLiteral("list") << QStringLiteral("id_ecdsa");
}

// Runs one suite case per row on a new connection. The options describe this storage to the suite,
// so a change in what the connection supports has to be matched here.
void TestStorageSftp::conformance()
{
    QFETCH(QString, operation);
    QFETCH(QString, login);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect(fixture.config(login));
    QVERIFY(connection);

    ConnectionSuite::Options options;
    // The process id keeps the names of concurrent runs apart: process 4242 works below
    // "run-4242/".
    options.prefix = QStringLiteral("run-%1/").arg(QCoreApplication::applicationPid());
    options.listedNamesRooted = false;
    options.etag = NrqTest::ConnectionSuite::Options::Etag::None;
    options.endReturnsEtag = false;
    options.multipart = false;
    options.signedLinksUnsupported = true;
    options.onlyPermissionsKept = true;
    options.dotSegmentsResolved = true;
    options.markersAreFolders = true;
    options.missingIsFileNotFound = true;
    options.versionToTheSecond = true;
    // The key folder is checked after every row, not just the key logins. Without a key the check
    // passes trivially, as `entryList` on an absent or empty folder gives an empty list.
    ConnectionSuite::run(operation, *connection, options);
    // The key is on disk only while a transfer runs.
    QCOMPARE(QDir(fixture.temporaryPath() + QStringLiteral("/sftp-keys")).entryList(QDir::Files), QStringList());
}

void TestStorageSftp::pathsStayInsideTheRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("parent") << "/../outside.txt";
    // The first ".." only cancels "a"; the second one leaves the root. A check that looks just at
    // the start of the path would miss this.
    QTest::newRow("deeper parent") << "/a/../../outside.txt";
    // Backslashes must count as separators here, or this would pass as an ordinary file name.
    QTest::newRow("backslashes") << "..\\outside.txt";
    // The length is given because the literal contains a NUL: without it the string would end
    // after "/a". The four characters are the slash, "a", the NUL and "b".
    QTest::newRow("NUL") << QString::fromLatin1("/a\0b", 4);
}

// Sends the same path through upload, download, delete and listing, since each takes a path of its
// own and has to refuse it. All of them must report `InvalidRequest`, not an error from the
// server.
void TestStorageSftp::pathsStayInsideTheRoot()
{
    QFETCH(QString, path);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    const QString outside = peer.root + QStringLiteral("/outside.txt");
    // A file left by an earlier run would make the existence check below fail without any fault in
    // this upload.
    QFile::remove(outside);

    const Thrown upload = NrqTest::thrownBy([&] { connection->upload(QString(), path, {}, "x", QUuid()); });
    QVERIFY2(upload.is("InvalidRequest"), qPrintable(NrqTest::describe(upload)));
    // The exception alone does not show that nothing was written before it was thrown.
    QVERIFY(!QFileInfo::exists(outside));
    const Thrown download = NrqTest::thrownBy([&] { get(*connection, path); });
    QVERIFY2(download.is("InvalidRequest"), qPrintable(NrqTest::describe(download)));
    const Thrown removal = NrqTest::thrownBy([&] { connection->delete_(QString(), entry(path)); });
    QVERIFY2(removal.is("InvalidRequest"), qPrintable(NrqTest::describe(removal)));
    const Thrown listing = NrqTest::thrownBy([&] {
        QString marker;
        connection->listing(QString(), path, marker, QString(), 10);
    });
    QVERIFY2(listing.is("InvalidRequest"), qPrintable(NrqTest::describe(listing)));
    // Nor can the storage folder itself be removed.
    const Thrown root = NrqTest::thrownBy([&] { connection->delete_(QString(), entry(QStringLiteral("/a/.."), true)); });
    // "/a/.." does not climb above the root but resolves to the root itself, so a check for
    // leaving the root is not enough; deletion has to refuse this case separately.
    QVERIFY2(root.is("InvalidRequest"), qPrintable(NrqTest::describe(root)));
    QVERIFY(QFileInfo(fixture.localPath()).isDir());
}

void TestStorageSftp::quotesInNamesAreNoCommands()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    // A name that would end the quoted argument and add a second one.
    const QString tricky = QStringLiteral("/x\" \"keep.txt");
    // The second name in the tricky path must exist, or a command that wrongly acted on it would
    // leave no trace.
    QVERIFY(fixture.writeAsRoot(QStringLiteral("keep.txt"), "keep", QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                        | QFileDevice::ReadOther | QFileDevice::ReadGroup));
    // The file is given to the login user so that ownership does not protect it. Otherwise a
    // misread command could fail for lack of rights and the test would pass for the wrong reason.
    QProcess::execute(QStringLiteral("chown"), {peer.user, fixture.localPath() + QStringLiteral("/keep.txt")});
    connection->upload(QString(), tricky, {}, "tricky", QUuid());
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/x\" \"keep.txt")));
    // Deletion puts the name into a command again, so the quoting is tested on this way as well as
    // on upload.
    QVERIFY(connection->delete_(QString(), entry(tricky)));
    QVERIFY(!QFileInfo::exists(fixture.localPath() + QStringLiteral("/x\" \"keep.txt")));
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/keep.txt")));
}

void TestStorageSftp::rootPathIsNormalised()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config();
    // The "sub" folder is not made by this test; the path has to be folded to the fixture's folder
    // itself.
    config.insert(QStringLiteral("Path"), fixture.localPath() + QStringLiteral("/sub/../"));
    auto connection = fixture.connect(config);
    connection->upload(QString(), QStringLiteral("/n.txt"), {}, "n", QUuid());
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/n.txt")));
    QString marker;
    // An empty prefix with the "/" delimiter lists the top level of the root. Finding the file
    // there shows that upload and listing resolve the configured path to the same folder.
    const QJsonArray names = connection->listing(QString(), QString(), marker, QStringLiteral("/"), 10).array();
    QCOMPARE(ConnectionSuite::names(names), QSet<QString>{QStringLiteral("n.txt")});
}

// A leading slash is optional on upload, but the record returned has it in both cases:
// "docs/b.txt" comes back as "/docs/b.txt". In the permission check, the mask 0x7077 drops Qt's
// "User" bits, which depend on who runs the test, and keeps owner, group and others.
void TestStorageSftp::uploadJoinsTheRootOnce()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    const QJsonObject rooted = connection->upload(QString(), QStringLiteral("/docs/a.txt"), {}, "abc", QUuid());
    const QJsonObject plain = connection->upload(QString(), QStringLiteral("docs/b.txt"), {}, "de", QUuid());
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/docs/a.txt")));
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/docs/b.txt")));
    QCOMPARE(rooted.value(QStringLiteral("Name")).toString(), QStringLiteral("/docs/a.txt"));
    QCOMPARE(plain.value(QStringLiteral("Name")).toString(), QStringLiteral("/docs/b.txt"));
    QCOMPARE(rooted.value(QStringLiteral("Size")).toInt(), 3);
    QVERIFY(!rooted.value(QStringLiteral("isFolder")).toBool());
    // Without permissions in the metadata a file gets 0755.
    QCOMPARE(QFileInfo(fixture.localPath() + QStringLiteral("/docs/a.txt")).permissions() & 0x7077,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                 | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

void TestStorageSftp::folderUploadIsAFolder()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    // The closing slash is what asks for a folder; the body is empty. The returned `Name` keeps
    // the slash.
    const QJsonObject record = connection->upload(QString(), QStringLiteral("/docs/new/"), {}, QByteArray(), QUuid());
    QVERIFY(QFileInfo(fixture.localPath() + QStringLiteral("/docs/new")).isDir());
    QVERIFY(record.value(QStringLiteral("isFolder")).toBool());
    QCOMPARE(record.value(QStringLiteral("Name")).toString(), QStringLiteral("/docs/new/"));
    // Made again, it is there already.
    connection->upload(QString(), QStringLiteral("/docs/new/"), {}, QByteArray(), QUuid());
    QVERIFY(QFileInfo(fixture.localPath() + QStringLiteral("/docs/new")).isDir());
}

void TestStorageSftp::downloadPathForms()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    // 0640 differs from the 0755 a file gets by default, so reading it back proves that the stored
    // mode is reported and not a default.
    connection->upload(QString(), QStringLiteral("/dir/f.txt"), {{Api::CloudFileMetaData::FilePermissions, 0640}},
                       "f", QUuid());
    QVariantMap first;
    QVariantMap second;
    QCOMPARE(get(*connection, QStringLiteral("dir/f.txt"), &first), QByteArray("f"));
    QCOMPARE(get(*connection, QStringLiteral("/dir/f.txt"), &second), QByteArray("f"));
    QCOMPARE(first.value(Api::CloudFileMetaData::FilePermissions).toInt(), 0640);
    // The whole maps are compared: the spelling of the path must not show in the metadata.
    QCOMPARE(second, first);
}

void TestStorageSftp::downloadIntoAReadOnlyDevice()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    connection->upload(QString(), QStringLiteral("/r.txt"), {}, "r", QUuid());
    QByteArray bytes("before");
    // The buffer works directly on `bytes`, so a write that slipped through would show in that
    // array.
    QBuffer readOnly(&bytes);
    readOnly.open(QIODevice::ReadOnly);
    // The entry set beforehand shows that a failed download neither clears the caller's map nor
    // adds to it.
    QVariantMap metadata{{QStringLiteral("kept"), 1}};
    const Thrown thrown = NrqTest::thrownBy([&] { connection->download(QString(), "/r.txt", readOnly, metadata, {}); });
    QVERIFY2(thrown.is("DataWritingError"), qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(bytes, QByteArray("before"));
    QCOMPARE(metadata, (QVariantMap{{QStringLiteral("kept"), 1}}));
}

// The source holds 1000 bytes while 5000 are announced. The upload has to report the missing 4000
// as `InvalidData` and leave no truncated file under the target name.
void TestStorageSftp::shortSourceStoresNothing()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    auto source = QSharedPointer<QBuffer>::create();
    source->setData(QByteArray(1000, 'x'));
    // The device ends before the announced size: that is no file.
    const Thrown thrown = NrqTest::thrownBy(
        [&] { connection->upload(QString(), QStringLiteral("/short.bin"), {}, source, 5000, QUuid()); });
    QVERIFY2(thrown.is("InvalidData"), qPrintable(NrqTest::describe(thrown)));
    QVERIFY(!QFileInfo::exists(fixture.localPath() + QStringLiteral("/short.bin")));
    // Nor is an empty path a file to download.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    QVERIFY(NrqTest::thrownBy([&] { connection->download(QString(), QString(), buffer, metadata, {}); })
                .is("InvalidRequest"));
    // This test never uploads "/a.txt", so `InvalidRequest` instead of a missing-file error shows
    // that the negative number is refused before the file matters.
    QVERIFY(NrqTest::thrownBy([&] { connection->download(QString(), "/a.txt", -1, 3, metadata, {}); })
                .is("InvalidRequest"));
}

void TestStorageSftp::cancelledUpload_data()
{
    QTest::addColumn<qint64>("stopAt");
    // The number of times the source may be read from its start: once when cancelled underway, not
    // at all when cancelled beforehand.
    QTest::addColumn<int>("bodies");
    // -1: the transfer is cancelled before the upload starts, over an older file of that name.
    QTest::newRow("while the body is sent") << qint64(256 * 1024) << 1;
    QTest::newRow("before it starts") << qint64(-1) << 0;
}

// Covers both moments of a cancellation. Stopped before the start, an upload must leave the
// existing file as it was; stopped midway, it must remove the part already stored. Either way the
// error is `Terminated` and the body is not sent a second time.
void TestStorageSftp::cancelledUpload()
{
    QFETCH(qint64, stopAt);
    QFETCH(int, bodies);
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    auto connection = fixture.connect();
    const QString target = fixture.localPath() + QStringLiteral("/cancelled.bin");
    const QUuid transfer = QUuid::createUuid();
    if (stopAt < 0) {
        // Others may write this file, so the server would let the login user overwrite it. Its
        // unchanged content is then due to the upload not starting, not to missing rights.
        QVERIFY(fixture.writeAsRoot(QStringLiteral("cancelled.bin"), "older",
                                    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                        | QFileDevice::WriteOther));
        Utility::TransferStops::stop(transfer);
    }
    // 8 MiB is 32 times the stopping point of 256 KiB, which leaves ample data unread when the
    // stop is noticed.
    const QByteArray data(8 * 1024 * 1024, 'c');
    // The test keeps its own share of the source, so the counters can be read after the upload has
    // ended.
    auto source = QSharedPointer<CancellingSource>::create(data, transfer, stopAt, target);

    const Thrown thrown = NrqTest::thrownBy(
        [&] { connection->upload(QString(), QStringLiteral("/cancelled.bin"), {}, source, data.size(), transfer); });
    QVERIFY2(thrown.is("Terminated"), qPrintable(NrqTest::describe(thrown)));
    // Never sent again.
    QCOMPARE(source->bodies, bodies);
    if (stopAt < 0) {
        QFile older(target);
        QVERIFY(older.open(QIODevice::ReadOnly));
        QCOMPARE(older.readAll(), QByteArray("older"));
    } else {
        // The server held the file while the body was on its way; what it got is gone.
        QVERIFY(source->targetOpenAtStop);
        // Shows that the transfer broke off early instead of reading everything and failing at the
        // end.
        QVERIFY(source->pos() < data.size());
        QVERIFY(!QFileInfo::exists(target));
    }
}

// The closing slash makes this a folder path, which download refuses. No server is needed: had a
// connection been tried first, the error would be about the host "h" and not about the path.
void TestStorageSftp::downloadOfAFolderPath()
{
    StorageSftp connection;
    QVERIFY(connection.setConfig({{"CloudId", QUuid::createUuid().toString()}, {"Address", "h"}, {"User", "u"}}));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    const Thrown thrown = NrqTest::thrownBy([&] { connection.download(QString(), "/dir/", buffer, metadata, {}); });
    QVERIFY2(thrown.is("InvalidRequest"), qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(thrown.message, QStringLiteral("Wrong path to file."));
}

void TestStorageSftp::unreadableFile()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    // Only the owner, root, may read the file, so the login user's request is turned down by the
    // server's file system.
    QVERIFY(fixture.writeAsRoot(QStringLiteral("secret.txt"), "root only", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    auto connection = fixture.connect();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    const Thrown thrown = NrqTest::thrownBy([&] { connection->download(QString(), "/secret.txt", buffer, metadata, {}); });
    QVERIFY2(thrown.is("AccessDenied"), qPrintable(NrqTest::describe(thrown)));
    // Repeating the request cannot change the permissions, so the error must not be marked for a
    // retry.
    QVERIFY(!thrown.retry);
    QCOMPARE(buffer.data(), QByteArray());
    // The file of root's is not the user's to delete either.
    QVERIFY(fixture.writeAsRoot(QStringLiteral("locked/keep.txt"), "k", QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // On Unix the right to delete a file comes from its folder, not from the file. The folder
    // therefore has to deny writing to others; if it allowed it, the user could delete root's
    // file.
    QFile::setPermissions(fixture.localPath() + QStringLiteral("/locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                              | QFileDevice::ReadOther | QFileDevice::ExeOther);
    const Thrown removal = NrqTest::thrownBy([&] { connection->delete_(QString(), entry("/locked/keep.txt")); });
    QVERIFY2(removal.is("AccessDenied"), qPrintable(NrqTest::describe(removal)));
    QVERIFY(QFileInfo::exists(fixture.localPath() + QStringLiteral("/locked/keep.txt")));
}

// Tries both kinds of creation, a file and a subfolder, in a folder the login user may enter and
// list but not write to. The folder already exists, so the refusal concerns the new entry and not
// a missing parent.
void TestStorageSftp::unwritableFolder()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    const QString locked = fixture.localPath() + QStringLiteral("/locked");
    QVERIFY(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadOther | QFileDevice::ExeOther);
    auto connection = fixture.connect();
    const Thrown upload = NrqTest::thrownBy([&] { connection->upload(QString(), "/locked/new.txt", {}, "n", {}); });
    QVERIFY2(upload.is("AccessDenied"), qPrintable(NrqTest::describe(upload)));
    QVERIFY(!upload.retry);
    QVERIFY(!QFileInfo::exists(locked + QStringLiteral("/new.txt")));
    const Thrown folder = NrqTest::thrownBy([&] { connection->upload(QString(), "/locked/sub/", {}, QByteArray(), {}); });
    QVERIFY2(folder.is("AccessDenied"), qPrintable(NrqTest::describe(folder)));
    QVERIFY(!QFileInfo::exists(locked + QStringLiteral("/sub")));
}

void TestStorageSftp::checkConfig()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config();
    // `checkConfig` takes the map by a name it could modify, so a copy is kept to show that a
    // successful check leaves it unchanged.
    const QVariantMap given = config;
    StorageSftp connection;
    QVERIFY(connection.checkConfig(QString(), config));
    QCOMPARE(config, given);
    // The same connection object is used again, so the second check must log in with the new
    // password and not profit from the login that just succeeded.
    config.insert(QStringLiteral("Password"), QStringLiteral("wrong"));
    const Thrown wrong = NrqTest::thrownBy([&] { connection.checkConfig(QString(), config); });
    QVERIFY2(wrong.is("InternalError"), qPrintable(NrqTest::describe(wrong)));
    // An unreachable host also gives `InternalError`, so only the message tells a wrong password
    // from a network failure.
    QVERIFY2(wrong.message.contains(QStringLiteral("Authentication failure")), qPrintable(wrong.message));
}

void TestStorageSftp::unreachableServer()
{
    NRQ_REQUIRE_SFTP(peer);
    SftpFixture fixture(peer);
    QVariantMap config = fixture.config();
    // The ".invalid" domain is reserved and does not resolve. The other settings still suit the
    // peer, which leaves the host name as the cause of the failure.
    config.insert(QStringLiteral("Address"), QStringLiteral("no-such-host.invalid"));
    StorageSftp connection;
    const Thrown thrown = NrqTest::thrownBy([&] { connection.checkConfig(QString(), config); });
    QVERIFY2(thrown.is("InternalError"), qPrintable(NrqTest::describe(thrown)));
}

// Supplies a `main` with a `QCoreApplication`, so no display is needed. The `.moc` include after
// it is required because the `Q_OBJECT` class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStorageSftp)
#include "tst_storagesftp.moc"
