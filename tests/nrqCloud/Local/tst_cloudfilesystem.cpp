#include "connectionsuite.h"
#include "scopedmount.h"

#include "Foundation/Connection/cloudfactory.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Progress/progress.h"
#include "Foundation/Progress/progressreporter.h"
#include "Foundation/Records/listingobject.h"
#include "Foundation/Records/multipartlistpartobject.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/transferstops.h"
#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Local/cloudfilesystem.h"
#include "Local/durablerename.h"
#include "Local/listingiteratorcache.h"
#include "Local/multipartregistry.h"
#include "Local/rootfolder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <pwd.h>
#include <thread>
#include <utility>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using NRQ::Cloud::Api::CloudFileSystem;
using NRQ::Cloud::Api::MultipartListPartObject;
namespace Exception = NRQ::Cloud::Api::Exception;

namespace {

const QString Container = QStringLiteral("ignored");
const QString PathKey = QStringLiteral("Path");
const QString PermissionsKey = QStringLiteral("FilePermissions");

// Root-only set-ups (mounts, another user) fail in CI instead of skipping.
#define REQUIRE_SETUP(ok, what)                                                                    \
    do {                                                                                           \
        if (!(ok)) {                                                                               \
            if (qgetenv("CI") == "true")                                                           \
                QFAIL(what);                                                                       \
            QSKIP(what);                                                                           \
        }                                                                                          \
    } while (0)

QVariantMap config(const QString& path)
{
    QVariantMap map;
    map.insert(QStringLiteral("CloudId"), QStringLiteral("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a11}"));
    map.insert(PathKey, path);
    return map;
}

// Runs f and returns the message of the exception of type E it throws; fails the test
// (through the empty-marker result) when it throws nothing or something else.
template<class E>
QString thrown(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    } catch (const NRQ::Exception::Base& e) {
        return QStringLiteral("<other exception: %1>").arg(e.message());
    } catch (const QString& text) {
        return QStringLiteral("<text thrown: %1>").arg(text);
    }
    return QStringLiteral("<nothing thrown>");
}

// Whether f throws one of the library's exceptions.
QString thrownAny(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NRQ::Exception::Base& e) {
        return e.message();
    }
    return QStringLiteral("<nothing thrown>");
}

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return data;
}

// A source that gives its bytes, then fails or throws in the middle of the data.
class BrokenSource : public QIODevice
{
public:
    enum Mode { ReadError, Cancel };

    BrokenSource(const QByteArray& data, qint64 goodBytes, Mode mode)
        : m_data(data), m_good(goodBytes), m_mode(mode)
    {
    }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_pos >= m_good) {
            if (m_mode == Cancel)
                throw Exception::Terminated();
            setErrorString(QStringLiteral("source broke"));
            return -1;
        }
        const qint64 n = std::min(maxSize, m_good - m_pos);
        memcpy(data, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_good;
    Mode m_mode;
    qint64 m_pos = 0;
};

// Remembers the size of every read asked of it.
class RecordingSource : public QBuffer
{
public:
    explicit RecordingSource(const QByteArray& data) { setData(data); }
    QList<qint64> requests;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        requests.append(maxSize);
        return QBuffer::readData(data, maxSize);
    }
};

// A destination that shortens the file being read after the first window arrives.
class ShrinkingSink : public QBuffer
{
public:
    ShrinkingSink(const QString& victim, qint64 newSize) : m_victim(victim), m_newSize(newSize) {}

protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!m_done) {
            m_done = true;
            QFile::resize(m_victim, m_newSize);
        }
        return QBuffer::writeData(data, size);
    }

private:
    QString m_victim;
    qint64 m_newSize;
    bool m_done = false;
};

// A destination that takes only half of what it is given.
class GreedySink : public QBuffer
{
protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        return QBuffer::writeData(data, size / 2);
    }
};

// Lowers the process-wide stop again when the test ends, whatever raised it.
class StopGuard
{
public:
    StopGuard() { NRQ::Cloud::Api::ClientCurl::Terminate.store(false); }
    ~StopGuard() { NRQ::Cloud::Api::ClientCurl::Terminate.store(false); }
};

// A one-way source that gives its bytes and raises the process-wide stop after the first read.
class StopAfterFirstRead : public QIODevice
{
public:
    explicit StopAfterFirstRead(const QByteArray& data) : m_data(data) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    int reads = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        ++reads;
        const qint64 n = std::min<qint64>(maxSize, m_data.size() - m_pos);
        memcpy(data, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        NRQ::Cloud::Api::ClientCurl::terminate();
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

// A one-way source with nothing to give yet: every wait for data is noted, the first one
// raises the process-wide stop.
class SilentSource : public QIODevice
{
public:
    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    bool waitForReadyRead(int msecs) override
    {
        waits.append(msecs);
        NRQ::Cloud::Api::ClientCurl::terminate();
        return false;
    }
    QList<int> waits;

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// A destination that raises the process-wide stop when the first bytes arrive.
class StopSink : public QBuffer
{
protected:
    qint64 writeData(const char* data, qint64 size) override
    {
        NRQ::Cloud::Api::ClientCurl::terminate();
        return QBuffer::writeData(data, size);
    }
};

// A source that notes the modes of the upload temporaries in a folder when it is first read.
class ModeProbeSource : public QBuffer
{
public:
    ModeProbeSource(const QByteArray& data, const QString& folder) : m_folder(folder) { setData(data); }
    QList<int> modes;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (modes.isEmpty()) {
            const QStringList names =
                QDir(m_folder).entryList(QStringList{QStringLiteral(".nrq-*")}, QDir::Files | QDir::Hidden);
            for (const QString& name : names) {
                struct stat st;
                if (::lstat(QFile::encodeName(m_folder + QLatin1Char('/') + name).constData(), &st) == 0)
                    modes.append(int(st.st_mode & 07777));
            }
            if (modes.isEmpty())
                modes.append(-1);
        }
        return QBuffer::readData(data, maxSize);
    }

private:
    QString m_folder;
};

// Acts as the unprivileged user for the scope (root only); all threads follow.
class AsNobody
{
public:
    AsNobody()
    {
        const passwd* pw = ::getpwnam("nobody");
        if (::geteuid() != 0 || !pw)
            return;
        m_group = ::setegid(pw->pw_gid) == 0;
        m_ok = m_group && ::seteuid(pw->pw_uid) == 0;
    }
    ~AsNobody()
    {
        if (m_ok && ::seteuid(0) != 0)
            qFatal("cannot return to root");
        if (m_group && ::setegid(0) != 0)
            qFatal("cannot return to the root group");
    }
    bool ok() const { return m_ok; }

private:
    bool m_group = false;
    bool m_ok = false;
};

QStringList names(const QJsonDocument& page)
{
    QStringList result;
    for (const QJsonValue& value : page.array())
        result.append(value.toObject().value(QStringLiteral("Name")).toString());
    return result;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestCloudFileSystem : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // configuration
    void setConfigReadsThePath_data();
    void setConfigReadsThePath();
    void setConfigWithoutPathKeepsTheRoot();
    void checkConfigOfMissingFolderThrows();
    void checkConfigAppliesAnExistingFolder();
    void providerRecordIsTheLocalFolderOne();
    void factoryMakesTheLocalFolderConnection();

    // listing
    void listingPagesWithMarkers();
    void listingContinuesAfterTheCacheWasLost();
    void listingWithMaxZero();
    void listingOfEmptyRoot();
    void listingRecursiveShowsOnlyEmptyFolders();
    void listingOfAPrefixFolder_data();
    void listingOfAPrefixFolder();
    void listingNameFilter();
    void listingRefusedPrefixes_data();
    void listingRefusedPrefixes();
    void listingCutsTheRootOnlyAtTheFront();
    void listingRecordsFields();
    void listingThousandsOfFilesInPages();
    void listingWithFolderChangedBetweenPages();
    void listingHidesLinksOutOfTheRoot();
    void abandonedListingsDoNotExhaustDescriptors();
    void concurrentListingsWithTheSameMarkerGetTheSamePage();

    // uploads
    void uploadCreatesFoldersAndFile();
    void uploadZeroBytes();
    void uploadFolderPath();
    void uploadPermissions_data();
    void uploadPermissions();
    void uploadOverExistingFileReplacesIt();
    void replacementReachesTheDiskBeforeTheRename_data();
    void replacementReachesTheDiskBeforeTheRename();
    void failedUploadKeepsTheOldFile_data();
    void failedUploadKeepsTheOldFile();
    void cancelledUploadKeepsTheOldFile();
    void unusableSourceKeepsTheOldFile_data();
    void unusableSourceKeepsTheOldFile();
    void uploadRefusedPaths_data();
    void uploadRefusedPaths();
    void uploadThroughLinkInsideWritesTheTarget();
    void uploadMovesLargeStepsAndHonoursTheLimit();
    void filesGoBetweenFilesFromTheirPositions();
    void concurrentUploadsToOnePathLeaveOneWholeFile();
    void uploadOnFullDiskKeepsTheOldFile();
    void uploadWriteErrorInTheMiddleRemovesTheFile();
    void uploadOnReadOnlyFileSystem();
    void uploadAsUnprivilegedUser_data();
    void uploadAsUnprivilegedUser();
    void uploadRecordNamesThePathAsGiven_data();
    void uploadRecordNamesThePathAsGiven();
    void uploadIntoFoldersWithPlaceholderText_data();
    void uploadIntoFoldersWithPlaceholderText();
    void uploadTemporaryIsPrivateFromTheStart();

    // multipart uploads
    void multipartPlacesPartsByNumber();
    void multipartPartSentAgainReplacesIt_data();
    void multipartPartSentAgainReplacesIt();
    void multipartPartsInParallel();
    void multipartMissingPartIsRefused();
    void multipartListedPartsMustMatch();
    void multipartTemporariesArePrivate();
    void multipartKeepsTheOldFileUntilTheEnd();
    void multipartAbortRemovesTheAssembly();
    void multipartUnknownId();
    void multipartAssemblyDeletedBetweenParts();
    void multipartUnopenableDeviceKeepsTheUpload();
    void multipartShortPartFailsTheUpload();
    void multipartOnFullDisk();
    void multipartReadOnlyPermissionsAsUnprivilegedUser();
    void multipartRefusedPath();
    void multipartResumesFromItsRecords();
    void multipartAbortAfterARestartRemovesEverything();
    void multipartRefusedUploadIds_data();
    void multipartRefusedUploadIds();
    void multipartRecordsFolderIsNoObject();
    void multipartIdOfAnotherRootIsUnknown_data();
    void multipartIdOfAnotherRootIsUnknown();
    void multipartStopKeepsThePartsStoredBefore_data();
    void multipartStopKeepsThePartsStoredBefore();

    // downloads
    void downloadRanges_data();
    void downloadRanges();
    void downloadWholeFiles_data();
    void downloadWholeFiles();
    void downloadMissing_data();
    void downloadMissing();
    void downloadRefusedPaths_data();
    void downloadRefusedPaths();
    void downloadIntoUnwritableDevice_data();
    void downloadIntoUnwritableDevice();
    void downloadOfShrinkingFileFails();
    void downloadIntoDeviceTakingLess_data();
    void downloadIntoDeviceTakingLess();
    void downloadNegativeStart();
    void downloadUnreadableAsUnprivilegedUser();

    // deletion, links, headers
    void deleteLastFilePrunesEmptyFolders();
    void deleteOnlyObjectKeepsTheRoot();
    void deleteStopsPruningAtANonEmptyFolder();
    void deleteEmptyFolderRecord();
    void deleteFolderWithHiddenEntryFails();
    void deleteMissing_data();
    void deleteMissing();
    void deleteRefused_data();
    void deleteRefused();
    void deleteLinkOutRemovesOnlyTheLink();
    void deleteRootRecordIsRefused();
    void deleteArrayIsUnsupported();
    void deleteFailureNamesThePathAndTheCause_data();
    void deleteFailureNamesThePathAndTheCause();
    void emptyFolderFailureNamesThePathAndTheCause();
    void signUrl_data();
    void signUrl();
    void signUrlRefusesPathsOutOfTheRoot();
    void headersAreEmpty();

    // confinement against a concurrent local writer
    void linkFlippedByALocalWriterNeverLeadsOut_data();
    void linkFlippedByALocalWriterNeverLeadsOut();

    // stop
    void uploadStopsWhileWaitingForBudget_data();
    void uploadStopsWhileWaitingForBudget();
    void uploadStopsWhileTheSourceIsSilent();
    void downloadStopsWhenTheStopIsRaised();

    // progress
    void transfersReportTheirProgress();

    // the operations every provider shares
    void conformance_data();
    void conformance();

private:
    QString abs(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }
    void put(const QString& relative, const QByteArray& data) const;
    QByteArray get(const QString& relative) const;
    QStringList leftovers(const QString& folder) const;

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_root;
    QString m_outside;
    std::unique_ptr<CloudFileSystem> m_fs;
};

void TestCloudFileSystem::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    // The unprivileged user must reach the folders.
    QFile::setPermissions(m_tmp->path(), QFileDevice::Permissions(0x7755));
    m_root = m_tmp->path() + QStringLiteral("/root");
    m_outside = m_tmp->path() + QStringLiteral("/outside");
    QVERIFY(QDir().mkpath(m_root));
    QVERIFY(QDir().mkpath(m_outside));
    QFile(m_root).setPermissions(QFileDevice::Permissions(0x7777));
    QFile secret(m_outside + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    m_fs.reset(new CloudFileSystem);
    QVERIFY(m_fs->setConfig(config(m_root)));
    NRQ::Cloud::Api::listingIteratorCache().clear();
}

void TestCloudFileSystem::cleanup()
{
    NRQ::Cloud::Utility::Bandwidth::instance()->setFileSystemMaxSpeed(0);
    NRQ::Cloud::Api::listingIteratorCache().clear();
    m_fs.reset();
    m_tmp.reset();
}

void TestCloudFileSystem::put(const QString& relative, const QByteArray& data) const
{
    const QString path = abs(relative);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}

QByteArray TestCloudFileSystem::get(const QString& relative) const
{
    QFile file(abs(relative));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

QStringList TestCloudFileSystem::leftovers(const QString& folder) const
{
    return QDir(folder).entryList(QStringList{QStringLiteral(".nrq-*")},
                                  QDir::Files | QDir::Hidden);
}

// ---------------------------------------------------------------- configuration

void TestCloudFileSystem::setConfigReadsThePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withId");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("rootUrl");

    QTest::newRow("without separator") << "/data/store" << true << true << "file:///data/store/";
    QTest::newRow("with separator") << "/data/store/" << true << true << "file:///data/store/";
    QTest::newRow("not clean") << "/data//store/./" << true << true << "file:///data/store/";
    QTest::newRow("without account id") << "/data/store" << false << false << "file:///data/store/";
    QTest::newRow("empty path is refused") << "" << true << false << "";
    QTest::newRow("relative path is refused") << "data/store" << true << false << "";
}

void TestCloudFileSystem::setConfigReadsThePath()
{
    QFETCH(QString, path);
    QFETCH(bool, withId);
    QFETCH(bool, result);
    QFETCH(QString, rootUrl);

    CloudFileSystem fs;
    QVariantMap map = config(path);
    if (!withId)
        map.remove(QStringLiteral("CloudId"));
    QCOMPARE(fs.setConfig(map), result);
    QCOMPARE(fs.rootUrl().toString(), rootUrl);
    QCOMPARE(fs.id().isNull(), !result);
}

void TestCloudFileSystem::setConfigWithoutPathKeepsTheRoot()
{
    QVariantMap map = config(m_root);
    map.remove(PathKey);
    QVERIFY(!m_fs->setConfig(map));
    QCOMPARE(m_fs->rootUrl(), QUrl::fromLocalFile(m_root + QLatin1Char('/')));
    QVERIFY(!m_fs->setConfig(config(QString())));
    QCOMPARE(m_fs->rootUrl(), QUrl::fromLocalFile(m_root + QLatin1Char('/')));
}

void TestCloudFileSystem::checkConfigOfMissingFolderThrows()
{
    CloudFileSystem fs;
    const QString missing = m_tmp->path() + QStringLiteral("/missing");
    QVariantMap map = config(missing);
    try {
        fs.checkConfig(Container, map);
        QFAIL("no exception");
    } catch (const Exception::ContainerDoesNotExist& e) {
        QCOMPARE(e.message(), QStringLiteral("The storage container does not exist: file://") + missing);
        QCOMPARE(e.code(), 404);
        QVERIFY(!e.retry());
    }
    QVERIFY(fs.rootUrl().isEmpty());

    // A file is no folder, and an empty path names none.
    put(QStringLiteral("plain"), "x");
    map = config(abs(QStringLiteral("plain")));
    QVERIFY(thrown<Exception::ContainerDoesNotExist>([&] { fs.checkConfig(Container, map); })
                .startsWith(QStringLiteral("The storage container does not exist:")));
    map = config(QString());
    QVERIFY(thrown<Exception::ContainerDoesNotExist>([&] { fs.checkConfig(Container, map); })
                .startsWith(QStringLiteral("The storage container does not exist:")));
}

void TestCloudFileSystem::checkConfigAppliesAnExistingFolder()
{
    CloudFileSystem fs;
    QVariantMap map = config(m_root);
    QVERIFY(fs.checkConfig(Container, map));
    QCOMPARE(fs.rootUrl(), QUrl::fromLocalFile(m_root + QLatin1Char('/')));
    QVERIFY(!fs.id().isNull());
}

void TestCloudFileSystem::providerRecordIsTheLocalFolderOne()
{
    QCOMPARE(m_fs->type(), NRQ::Cloud::TypeFileSystem);
    QVERIFY(!m_fs->supportMultypartThread());
}

void TestCloudFileSystem::factoryMakesTheLocalFolderConnection()
{
    QVariantMap map = config(m_root);
    map.insert(QStringLiteral("CloudType"), QStringLiteral("FileSystem"));
    std::unique_ptr<NRQ::Cloud::Api::IConnection> made(NRQ::Cloud::Api::CloudFactory::create(map));
    auto* fs = dynamic_cast<CloudFileSystem*>(made.get());
    QVERIFY(fs);
    QCOMPARE(fs->rootUrl(), QUrl::fromLocalFile(m_root + QLatin1Char('/')));
    // A folder the connection would refuse gives no connection at all.
    map.insert(PathKey, QStringLiteral("relative/folder"));
    made.reset(NRQ::Cloud::Api::CloudFactory::create(map));
    QVERIFY(!made);
}

// ---------------------------------------------------------------- listing

void TestCloudFileSystem::listingPagesWithMarkers()
{
    put(QStringLiteral("a.txt"), "a");
    put(QStringLiteral("b.txt"), "b");
    put(QStringLiteral("c.txt"), "c");
    QString marker;
    const QStringList first = names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 2));
    QCOMPARE(first.size(), 2);
    QCOMPARE(marker, QStringLiteral("2"));
    const QStringList second = names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 2));
    QCOMPARE(second.size(), 1);
    QVERIFY(marker.isNull());
    QCOMPARE(sorted(first + second), (QStringList{"a.txt", "b.txt", "c.txt"}));
}

void TestCloudFileSystem::listingContinuesAfterTheCacheWasLost()
{
    put(QStringLiteral("a.txt"), "a");
    put(QStringLiteral("b.txt"), "b");
    put(QStringLiteral("c.txt"), "c");
    QString marker;
    const QStringList first = names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 2));
    QString again = marker;
    const QStringList second = names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 2));
    // A new connection after a restart: the walk is rebuilt and the first two skipped.
    NRQ::Cloud::Api::listingIteratorCache().clear();
    CloudFileSystem other;
    QVERIFY(other.setConfig(config(m_root)));
    QCOMPARE(names(other.listing(Container, QString(), again, QStringLiteral("/"), 2)), second);
    QVERIFY(again.isNull());

    // A marker beyond the end of the rebuilt walk: an empty page, the end.
    QString beyond = QStringLiteral("10");
    QVERIFY(names(m_fs->listing(Container, QString(), beyond, QStringLiteral("/"), 2)).isEmpty());
    QVERIFY(beyond.isNull());
    Q_UNUSED(first)
}

void TestCloudFileSystem::listingWithMaxZero()
{
    put(QStringLiteral("a.txt"), "a");
    QString marker;
    QVERIFY(names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 0)).isEmpty());
    QCOMPARE(marker, QStringLiteral("0"));
    QCOMPARE(names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 5)),
             QStringList{"a.txt"});
    QVERIFY(marker.isNull());
}

void TestCloudFileSystem::listingOfEmptyRoot()
{
    QString marker;
    QVERIFY(names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 10)).isEmpty());
    QVERIFY(marker.isNull());
    marker = QString();
    QVERIFY(names(m_fs->listing(Container, QString(), marker, QString(), 10)).isEmpty());
    QVERIFY(marker.isNull());
}

void TestCloudFileSystem::listingRecursiveShowsOnlyEmptyFolders()
{
    put(QStringLiteral("docs/x.txt"), "x");
    QVERIFY(QDir().mkpath(abs(QStringLiteral("empty"))));
    QString marker;
    const QJsonDocument page = m_fs->listing(Container, QString(), marker, QString(), 100);
    QCOMPARE(sorted(names(page)), (QStringList{"docs/x.txt", "empty/"}));
    for (const QJsonValue& value : page.array()) {
        const QJsonObject record = value.toObject();
        QCOMPARE(record.value("isFolder").toBool(), record.value("Name").toString().endsWith('/'));
    }

    // docs/ counts towards the marker although it is not returned.
    NRQ::Cloud::Api::listingIteratorCache().clear();
    marker = QString();
    int returned = 0;
    do {
        returned += names(m_fs->listing(Container, QString(), marker, QString(), 1)).size();
    } while (!marker.isNull());
    QCOMPARE(returned, 2);
}

void TestCloudFileSystem::listingOfAPrefixFolder_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("relative") << "docs/";
    QTest::newRow("leading separator") << "/docs/";
    QTest::newRow("dot segments inside") << "/other/../docs/";
}

void TestCloudFileSystem::listingOfAPrefixFolder()
{
    QFETCH(QString, prefix);
    put(QStringLiteral("docs/x.txt"), "x");
    put(QStringLiteral("docs/sub/y.txt"), "y");
    put(QStringLiteral("top.txt"), "t");
    QVERIFY(QDir().mkpath(abs(QStringLiteral("other"))));
    QString marker;
    QCOMPARE(sorted(names(m_fs->listing(Container, prefix, marker, QStringLiteral("/"), 100))),
             (QStringList{"docs/sub/", "docs/x.txt"}));
    QVERIFY(marker.isNull());
}

void TestCloudFileSystem::listingNameFilter()
{
    put(QStringLiteral("report.pdf"), "r");
    put(QStringLiteral("reports/q1.csv"), "q");
    put(QStringLiteral("other.txt"), "o");
    put(QStringLiteral("docs/x.txt"), "x");
    QString marker;
    QCOMPARE(sorted(names(m_fs->listing(Container, QStringLiteral("rep"), marker, QStringLiteral("/"), 100))),
             (QStringList{"report.pdf", "reports/"}));
    marker = QString();
    QCOMPARE(sorted(names(m_fs->listing(Container, QStringLiteral("/rep"), marker, QStringLiteral("/"), 100))),
             (QStringList{"report.pdf", "reports/"}));
    // Only the root's own entries are walked with a delimiter.
    marker = QString();
    QVERIFY(names(m_fs->listing(Container, QStringLiteral("docs/x"), marker, QStringLiteral("/"), 100)).isEmpty());
    QVERIFY(marker.isNull());
    // A filter that matches nothing of a long walk ends with an empty page.
    marker = QString();
    QVERIFY(names(m_fs->listing(Container, QStringLiteral("zzz"), marker, QString(), 1)).isEmpty());
    QVERIFY(marker.isNull());
    // The filter is a text prefix: it cannot reach outside the root.
    marker = QString();
    QVERIFY(names(m_fs->listing(Container, QStringLiteral("../outside"), marker, QString(), 100)).isEmpty());
}

void TestCloudFileSystem::listingRefusedPrefixes_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::newRow("missing folder") << "missing/";
    QTest::newRow("parent of the root") << "../";
    QTest::newRow("climbing through a folder") << "/docs/../../outside/";
    QTest::newRow("link out of the root") << "out/";
    QTest::newRow("a file") << "docs/x.txt/";
}

void TestCloudFileSystem::listingRefusedPrefixes()
{
    QFETCH(QString, prefix);
    put(QStringLiteral("docs/x.txt"), "x");
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    QString marker = QStringLiteral("untouched");
    // A library exception, so every handler of the tree sees it.
    QCOMPARE(thrown<Exception::NoContent>([&] { m_fs->listing(Container, prefix, marker, QStringLiteral("/"), 10); }),
             QStringLiteral("change dir is not found: ") + prefix);
    QCOMPARE(marker, QStringLiteral("untouched"));
    QCOMPARE(NRQ::Cloud::Api::listingIteratorCache().size(), 0);
}

void TestCloudFileSystem::listingCutsTheRootOnlyAtTheFront()
{
    const QString deep = QStringLiteral("backup") + m_root + QStringLiteral("/x");
    put(deep, "x");
    QString marker;
    QCOMPARE(names(m_fs->listing(Container, QString(), marker, QString(), 100)), QStringList{deep});
}

void TestCloudFileSystem::listingRecordsFields()
{
    put(QStringLiteral("f.bin"), pattern(1234));
    QVERIFY(QDir().mkpath(abs(QStringLiteral("d"))));
    QString marker;
    const QJsonArray records = m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 10).array();
    QCOMPARE(records.size(), 2);
    for (const QJsonValue& value : records) {
        const NRQ::Cloud::Api::ListingObject record(value.toObject());
        const QFileInfo info(abs(record.name()));
        QCOMPARE(record.isFolder(), info.isDir());
        QCOMPARE(record.name().endsWith('/'), info.isDir());
        if (!record.isFolder())
            QCOMPARE(record.size(), quint64(1234));
        QCOMPARE(record.lastModified().timeSpec(), Qt::UTC);
        QCOMPARE(record.lastModified().toSecsSinceEpoch(), info.lastModified().toSecsSinceEpoch());
    }
}

void TestCloudFileSystem::listingThousandsOfFilesInPages()
{
    QSet<QString> expected;
    for (int i = 0; i < 3000; ++i) {
        const QString name = QStringLiteral("d%1/f%2.txt").arg(i % 7).arg(i);
        put(name, QByteArray());
        expected.insert(name);
    }
    for (const bool loseCache : {false, true}) {
        QString marker;
        QStringList all;
        int pages = 0;
        do {
            if (loseCache)
                NRQ::Cloud::Api::listingIteratorCache().clear();
            const QStringList page = names(m_fs->listing(Container, QString(), marker, QString(), 1000));
            QVERIFY(page.size() <= 1000);
            all += page;
            QVERIFY(++pages < 10);
        } while (!marker.isNull());
        QCOMPARE(all.size(), expected.size());
        QCOMPARE(QSet<QString>(all.begin(), all.end()), expected);
    }
}

void TestCloudFileSystem::listingWithFolderChangedBetweenPages()
{
    for (int i = 0; i < 2000; ++i)
        put(QStringLiteral("f%1").arg(i), QByteArray());
    QString marker;
    QStringList all = names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 500));
    QCOMPARE(all.size(), 500);
    // New files and removed files between pages: the open walk goes on.
    for (int i = 0; i < 200; ++i)
        put(QStringLiteral("new%1").arg(i), QByteArray());
    QSet<QString> removed;
    for (int i = 0; i < 2000; i += 10) {
        const QString name = QStringLiteral("f%1").arg(i);
        if (!all.contains(name)) {
            QVERIFY(QFile::remove(abs(name)));
            removed.insert(name);
        }
    }
    int pages = 0;
    while (!marker.isNull()) {
        all += names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 500));
        QVERIFY(++pages < 20);
    }
    const QSet<QString> seen(all.begin(), all.end());
    QCOMPARE(seen.size(), all.size());
    for (int i = 0; i < 2000; ++i) {
        const QString name = QStringLiteral("f%1").arg(i);
        if (!removed.contains(name))
            QVERIFY2(seen.contains(name), qPrintable(name));
    }
}

void TestCloudFileSystem::listingHidesLinksOutOfTheRoot()
{
    put(QStringLiteral("a/f.txt"), "f");
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), abs(QStringLiteral("outfile"))));
    QVERIFY(QFile::link(abs(QStringLiteral("a")), abs(QStringLiteral("in"))));
    QString marker;
    QCOMPARE(sorted(names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 100))),
             (QStringList{"a/", "in/"}));
    marker = QString();
    QCOMPARE(sorted(names(m_fs->listing(Container, QString(), marker, QString(), 100))),
             QStringList{"a/f.txt"});
}

void TestCloudFileSystem::abandonedListingsDoNotExhaustDescriptors()
{
    for (int i = 0; i < 300; ++i) {
        put(QStringLiteral("p%1/a").arg(i), QByteArray());
        put(QStringLiteral("p%1/b").arg(i), QByteArray());
    }
    const auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size();
    };
    const int before = openDescriptors();
    for (int i = 0; i < 300; ++i) {
        QString marker;
        QCOMPARE(names(m_fs->listing(Container, QStringLiteral("p%1/").arg(i), marker,
                                     QStringLiteral("/"), 1)).size(), 1);
        QVERIFY(!marker.isNull());
    }
    QVERIFY(NRQ::Cloud::Api::listingIteratorCache().size()
            <= NRQ::Cloud::Api::ListingIteratorCache::DefaultMaxEntries);
    QVERIFY2(openDescriptors() - before <= NRQ::Cloud::Api::ListingIteratorCache::DefaultMaxEntries + 8,
             qPrintable(QString::number(openDescriptors() - before)));
}

void TestCloudFileSystem::concurrentListingsWithTheSameMarkerGetTheSamePage()
{
    for (int i = 0; i < 500; ++i)
        put(QStringLiteral("f%1").arg(i), QByteArray());
    QString marker;
    m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 100);
    // One caller continues the cached walk, the other rebuilds it: same records.
    QStringList pages[2];
    QString markers[2] = {marker, marker};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            CloudFileSystem fs;
            fs.setConfig(config(m_root));
            pages[t] = names(fs.listing(Container, QString(), markers[t], QStringLiteral("/"), 100));
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(pages[0].size(), 100);
    QCOMPARE(pages[0], pages[1]);
    QCOMPARE(markers[0], QStringLiteral("200"));
    QCOMPARE(markers[1], QStringLiteral("200"));
}

// ---------------------------------------------------------------- uploads

void TestCloudFileSystem::uploadCreatesFoldersAndFile()
{
    const QByteArray data = pattern(5000);
    const QJsonObject record = m_fs->upload(Container, QStringLiteral("/a/b/c.txt"), QVariantMap(), data, QUuid());
    QCOMPARE(get(QStringLiteral("a/b/c.txt")), data);
    QCOMPARE(record.value("Name").toString(), QStringLiteral("/a/b/c.txt"));
    QCOMPARE(record.value("Size").toDouble(), 5000.0);
    QCOMPARE(record.value("isFolder").toBool(), false);
    QVERIFY(record.contains("TagLastModified"));
    QVERIFY(leftovers(abs(QStringLiteral("a/b"))).isEmpty());

    // Dot segments that stay inside the root are fine.
    m_fs->upload(Container, QStringLiteral("/a/../c.txt"), QVariantMap(), "c", QUuid());
    QCOMPARE(get(QStringLiteral("c.txt")), QByteArray("c"));
}

void TestCloudFileSystem::uploadZeroBytes()
{
    put(QStringLiteral("e.txt"), "old");
    QSharedPointer<QBuffer> source(new QBuffer);
    source->setData("never read");
    m_fs->upload(Container, QStringLiteral("/e.txt"), QVariantMap(), source, 0, QUuid());
    QCOMPARE(get(QStringLiteral("e.txt")), QByteArray());
    QVERIFY(!source->isOpen());
    m_fs->upload(Container, QStringLiteral("/new.txt"), QVariantMap(), QByteArray(), QUuid());
    QVERIFY(QFileInfo(abs(QStringLiteral("new.txt"))).isFile());
}

void TestCloudFileSystem::uploadFolderPath()
{
    QSharedPointer<QBuffer> source(new QBuffer);
    const QJsonObject record =
        m_fs->upload(Container, QStringLiteral("/reports/2017/"), QVariantMap(), source, 10, QUuid());
    QVERIFY(QFileInfo(abs(QStringLiteral("reports/2017"))).isDir());
    QCOMPARE(record.value("isFolder").toBool(), true);
    QCOMPARE(record.value("Size").toDouble(), 0.0);
    QCOMPARE(record.value("Name").toString(), QStringLiteral("/reports/2017/"));
    QVERIFY(!source->isOpen());
    m_fs->upload(Container, QStringLiteral("/reports/2017/"), QVariantMap(), source, 10, QUuid());
}

void TestCloudFileSystem::uploadPermissions_data()
{
    QTest::addColumn<QVariantMap>("metadata");
    QTest::addColumn<int>("mode");

    QTest::newRow("none given") << QVariantMap() << 0600;
    QTest::newRow("0640") << QVariantMap{{PermissionsKey, 0640}} << 0640;
    QTest::newRow("read-only") << QVariantMap{{PermissionsKey, 0444}} << 0444;
    QTest::newRow("executable") << QVariantMap{{PermissionsKey, 0755}} << 0755;
}

void TestCloudFileSystem::uploadPermissions()
{
    QFETCH(QVariantMap, metadata);
    QFETCH(int, mode);
    m_fs->upload(Container, QStringLiteral("/p.txt"), metadata, "data", QUuid());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("p.txt"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    QCOMPARE(get(QStringLiteral("p.txt")), QByteArray("data"));
}

void TestCloudFileSystem::uploadOverExistingFileReplacesIt()
{
    put(QStringLiteral("f.txt"), pattern(100000));
    const QByteArray data = pattern(3000);
    m_fs->upload(Container, QStringLiteral("/f.txt"), QVariantMap(), data, QUuid());
    QCOMPARE(get(QStringLiteral("f.txt")), data);
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::replacementReachesTheDiskBeforeTheRename_data()
{
    QTest::addColumn<bool>("multipart");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QString>("failing");
    // What each sync saw: what was synced and what the destination held then.
    QTest::addColumn<QStringList>("syncs");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QString>("cause");
    // The connection of a move's upload (Config::FileSystem::SyncNewFiles).
    QTest::addColumn<bool>("syncNew");

    const QStringList both{"file f.txt: old", "folder f.txt: new"};
    for (const bool multipart : {false, true}) {
        const char* kind = multipart ? "multipart: " : "single: ";
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "replacing syncs the file, then the folder"))
            << multipart << true << "" << both << QByteArray("new") << "" << false;
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a new file syncs nothing"))
            << multipart << false << "" << QStringList() << QByteArray("new") << "" << false;
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a failed file sync keeps the old file"))
            << multipart << true << "file" << QStringList{"file f.txt: old"} << QByteArray("old")
            << "Input/output error" << false;
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a failed folder sync is reported"))
            << multipart << true << "folder" << both << QByteArray("new") << "No space left on device" << false;
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a new file of a move syncs the file, then the folder"))
            << multipart << false << "" << QStringList{"file f.txt: <missing>", "folder f.txt: new"}
            << QByteArray("new") << "" << true;
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a new file of a move whose sync fails is not placed"))
            << multipart << false << "file" << QStringList{"file f.txt: <missing>"} << QByteArray("<missing>")
            << "Input/output error" << true;
        QTest::newRow(qPrintable(QString::fromLatin1(kind) + "a move replacing a file syncs as any replacement"))
            << multipart << true << "" << both << QByteArray("new") << "" << true;
    }
}

void TestCloudFileSystem::replacementReachesTheDiskBeforeTheRename()
{
    using NRQ::Cloud::Api::DurableRename::Sync;
    QFETCH(bool, multipart);
    QFETCH(bool, existing);
    QFETCH(QString, failing);
    QFETCH(QStringList, syncs);
    QFETCH(QByteArray, left);
    QFETCH(QString, cause);
    QFETCH(bool, syncNew);
    QVariantMap settings = config(m_root);
    settings.insert(NRQ::Cloud::Config::FileSystem::SyncNewFiles, syncNew);
    QVERIFY(m_fs->setConfig(settings));
    if (existing)
        put(QStringLiteral("to/f.txt"), "old");
    else
        QVERIFY(QDir().mkpath(abs(QStringLiteral("to"))));
    QStringList seen;
    NRQ::Cloud::Api::DurableRename::setHook([&](Sync what, const QByteArray& destination) {
        const char* name = what == Sync::File ? "file" : "folder";
        seen.append(QStringLiteral("%1 %2: %3").arg(QLatin1String(name), QFile::decodeName(destination),
                                                    QString::fromLatin1(get(QStringLiteral("to/f.txt")))));
        return failing == QLatin1String(name) ? (what == Sync::File ? EIO : ENOSPC) : 0;
    });
    const QString path = QStringLiteral("/to/f.txt");
    const QString message = thrownAny([&] {
        if (!multipart) {
            m_fs->upload(Container, path, QVariantMap(), "new", QUuid());
            return;
        }
        const QByteArray id = m_fs->beginMultipartUpload(Container, path, QVariantMap());
        m_fs->uploadMultipart(Container, path, id, 1, "new", QUuid());
        m_fs->endMultipartUpload(Container, path, id, {});
    });
    NRQ::Cloud::Api::DurableRename::setHook(nullptr);
    QCOMPARE(seen, syncs);
    QCOMPARE(get(QStringLiteral("to/f.txt")), left);
    QVERIFY(leftovers(abs(QStringLiteral("to"))).isEmpty());
    if (cause.isEmpty()) {
        QCOMPARE(message, QStringLiteral("<nothing thrown>"));
        return;
    }
    QVERIFY2(message.contains(abs(QStringLiteral("to/f.txt"))), qPrintable(message));
    QVERIFY2(message.contains(cause), qPrintable(message));
}

void TestCloudFileSystem::failedUploadKeepsTheOldFile_data()
{
    QTest::addColumn<int>("declared");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<bool>("readError");
    QTest::addColumn<QString>("message");

    QTest::newRow("source ends early") << 5000 << 3000 << false
                                       << "The data stream ended before the declared size: 3000 of 5000 bytes";
    QTest::newRow("source ends at once") << 10 << 0 << false
                                         << "The data stream ended before the declared size: 0 of 10 bytes";
    QTest::newRow("read error") << 5000 << 2500 << true << "source broke";
}

void TestCloudFileSystem::failedUploadKeepsTheOldFile()
{
    QFETCH(int, declared);
    QFETCH(int, delivered);
    QFETCH(bool, readError);
    QFETCH(QString, message);

    const QByteArray old = pattern(777);
    put(QStringLiteral("keep/f.txt"), old);
    QSharedPointer<QIODevice> source;
    if (readError) {
        source.reset(new BrokenSource(pattern(declared), delivered, BrokenSource::ReadError));
        source->open(QIODevice::ReadOnly);
    } else {
        QSharedPointer<QBuffer> buffer(new QBuffer);
        buffer->setData(pattern(delivered));
        source = buffer;
    }
    QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/keep/f.txt"), QVariantMap(), source, declared, QUuid());
             }),
             message);
    QCOMPARE(get(QStringLiteral("keep/f.txt")), old);
    QVERIFY(leftovers(abs(QStringLiteral("keep"))).isEmpty());

    // Same for a new file: nothing stays behind.
    source->close();
    source->open(QIODevice::ReadOnly);
    QVERIFY(!thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/keep/new.txt"), QVariantMap(), source, declared, QUuid());
             }).startsWith('<'));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("keep/new.txt"))));
    QVERIFY(leftovers(abs(QStringLiteral("keep"))).isEmpty());
}

void TestCloudFileSystem::unusableSourceKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no source") << "null";
    QTest::newRow("cannot be opened") << "missing file";
    QTest::newRow("open for writing only") << "write only";
}

void TestCloudFileSystem::unusableSourceKeepsTheOldFile()
{
    QFETCH(QString, kind);

    const QByteArray old = pattern(300);
    put(QStringLiteral("keep/f.txt"), old);
    QSharedPointer<QIODevice> source;
    if (kind == QLatin1String("missing file")) {
        source.reset(new QFile(abs(QStringLiteral("no-such-source.bin"))));
    } else if (kind == QLatin1String("write only")) {
        QSharedPointer<QBuffer> buffer(new QBuffer);
        buffer->open(QIODevice::WriteOnly);
        source = buffer;
    }
    QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/keep/f.txt"), QVariantMap(), source, 10, QUuid());
             }),
             QStringLiteral("Error open data stream"));
    QCOMPARE(get(QStringLiteral("keep/f.txt")), old);
    QVERIFY(leftovers(abs(QStringLiteral("keep"))).isEmpty());
}

void TestCloudFileSystem::cancelledUploadKeepsTheOldFile()
{
    const QByteArray old = pattern(100);
    put(QStringLiteral("f.txt"), old);
    QSharedPointer<QIODevice> source(new BrokenSource(pattern(10000), 4096, BrokenSource::Cancel));
    source->open(QIODevice::ReadOnly);
    QCOMPARE(thrown<Exception::Terminated>([&] {
                 m_fs->upload(Container, QStringLiteral("/f.txt"), QVariantMap(), source, 10000, QUuid());
             }),
             QStringLiteral("Command is terminated by user"));
    QCOMPARE(get(QStringLiteral("f.txt")), old);
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::uploadRefusedPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("climbs above the root") << "/../../x.txt";
    QTest::newRow("climbs after a folder") << "/a/../../outside/secret.txt";
    QTest::newRow("below a link out") << "/out/secret.txt";
    QTest::newRow("new file below a link out") << "/out/new.txt";
    QTest::newRow("link to a file outside") << "/outfile";
    QTest::newRow("dangling link out") << "/dangling";
    QTest::newRow("name is dot-dot") << "/a/..";
    QTest::newRow("folder climbing above the root") << "/../escape/";
    QTest::newRow("folder below a link out") << "/out/made/";
}

void TestCloudFileSystem::uploadRefusedPaths()
{
    QFETCH(QString, path);
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), abs(QStringLiteral("outfile"))));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/planted.txt"), abs(QStringLiteral("dangling"))));
    const QStringList outsideBefore = QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const QString message = thrown<Exception::CreateObjectError>([&] {
        m_fs->upload(Container, path, QVariantMap(), "evil", QUuid());
    });
    QVERIFY2(message == QStringLiteral("Error on create destination path")
                 || message == QStringLiteral("Error on create empty folder"),
             qPrintable(message));
    QFile secret(m_outside + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(), QByteArray("secret"));
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"secret.txt"});
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), outsideBefore);
}

void TestCloudFileSystem::uploadThroughLinkInsideWritesTheTarget()
{
    put(QStringLiteral("real/t.txt"), "old");
    QVERIFY(QFile::link(abs(QStringLiteral("real/t.txt")), abs(QStringLiteral("alias"))));
    m_fs->upload(Container, QStringLiteral("/alias"), QVariantMap(), "new", QUuid());
    QVERIFY(QFileInfo(abs(QStringLiteral("alias"))).isSymLink());
    QCOMPARE(get(QStringLiteral("real/t.txt")), QByteArray("new"));
}

void TestCloudFileSystem::uploadMovesLargeStepsAndHonoursTheLimit()
{
    const QByteArray data = pattern(3000);
    {
        // Without a limit the copy moves mebibytes a step, never more than the size.
        const QByteArray large = pattern(2 * 1024 * 1024 + 100);
        QSharedPointer<RecordingSource> source(new RecordingSource(large));
        source->open(QIODevice::ReadOnly);
        const QJsonObject record =
            m_fs->upload(Container, QStringLiteral("/u.bin"), QVariantMap(), source, large.size(), QUuid());
        QCOMPARE(source->requests, (QList<qint64>{1024 * 1024, 1024 * 1024, 100}));
        QCOMPARE(get(QStringLiteral("u.bin")), large);
        QCOMPARE(record.value("Size").toDouble(), double(large.size()));
    }
    // A budget of 1500 bytes a second: the second step gets only the rest of it.
    NRQ::Cloud::Utility::Bandwidth::instance()->setFileSystemMaxSpeed(1500);
    NRQ::Cloud::Utility::Bandwidth::instance()->refresh();
    QSharedPointer<RecordingSource> source(new RecordingSource(data.left(2000)));
    source->open(QIODevice::ReadOnly);
    m_fs->upload(Container, QStringLiteral("/limited.bin"), QVariantMap(), source, 2000, QUuid());
    QCOMPARE(source->requests, (QList<qint64>{1024, 476, 500}));
    QCOMPARE(get(QStringLiteral("limited.bin")), data.left(2000));
}

// Plain files on both sides move inside the kernel; the devices' positions still count.
void TestCloudFileSystem::filesGoBetweenFilesFromTheirPositions()
{
    const QByteArray data = pattern(3 * 1024 * 1024 + 5);
    QFile sourceFile(m_outside + QStringLiteral("/source.bin"));
    QVERIFY(sourceFile.open(QIODevice::WriteOnly));
    sourceFile.write(data);
    sourceFile.close();

    QSharedPointer<QFile> source(new QFile(sourceFile.fileName()));
    QVERIFY(source->open(QIODevice::ReadOnly));
    // A buffered read first: the upload starts where the device stands, not where its descriptor does.
    QCOMPARE(source->read(10), data.left(10));
    QVERIFY(source->seek(100));
    const qint64 size = data.size() - 200;
    const QJsonObject record = m_fs->upload(Container, QStringLiteral("/f/copy.bin"), QVariantMap(), source, size, QUuid());
    QCOMPARE(record.value("Size").toDouble(), double(size));
    QCOMPARE(get(QStringLiteral("f/copy.bin")), data.mid(100, static_cast<int>(size)));
    QCOMPARE(source->pos(), 100 + size);
    QCOMPARE(source->read(100), data.right(100));

    // A source file shorter than announced fails the upload.
    QVERIFY(source->seek(data.size() - 50));
    QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/f/short.bin"), QVariantMap(), source, 100, QUuid());
             }),
             QStringLiteral("The data stream ended before the declared size: 50 of 100 bytes"));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("f/short.bin"))));

    QFile target(m_outside + QStringLiteral("/target.bin"));
    QVERIFY(target.open(QIODevice::WriteOnly));
    // Still in the device's buffer when the download begins.
    QCOMPARE(target.write("head:"), qint64(5));
    QVariantMap metadata;
    m_fs->download(Container, QStringLiteral("/f/copy.bin"), target, metadata, QUuid());
    QCOMPARE(target.pos(), 5 + size);
    m_fs->download(Container, QStringLiteral("/f/copy.bin"), 10, 9, target, metadata, QUuid());
    QCOMPARE(target.write(":tail"), qint64(5));
    target.close();
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("head:") + data.mid(100, static_cast<int>(size)) + data.mid(110, 10)
                                   + QByteArray(":tail"));
    QVERIFY(metadata.contains(PermissionsKey));
}

void TestCloudFileSystem::concurrentUploadsToOnePathLeaveOneWholeFile()
{
    const QByteArray first(300000, 'a');
    const QByteArray second(200000, 'b');
    QString errors[2];
    std::thread threads[2];
    const QByteArray* data[2] = {&first, &second};
    for (int t = 0; t < 2; ++t) {
        threads[t] = std::thread([&, t] {
            CloudFileSystem fs;
            fs.setConfig(config(m_root));
            try {
                fs.upload(Container, QStringLiteral("/same/f.bin"), QVariantMap(), *data[t], QUuid());
            } catch (const NRQ::Exception::Base& e) {
                errors[t] = e.message();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(errors[0], QString());
    QCOMPARE(errors[1], QString());
    const QByteArray result = get(QStringLiteral("same/f.bin"));
    QVERIFY(result == first || result == second);
    QVERIFY(leftovers(abs(QStringLiteral("same"))).isEmpty());
}

void TestCloudFileSystem::uploadOnFullDiskKeepsTheOldFile()
{
    ScopedMount mount;
    const QString small = abs(QStringLiteral("small"));
    REQUIRE_SETUP(mount.tmpfs(small, "2m"), "needs root to mount a small tmpfs");
    const QByteArray old = pattern(100000);
    put(QStringLiteral("small/f.bin"), old);

    QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/small/f.bin"), QVariantMap(),
                              pattern(3 * 1024 * 1024), QUuid());
             }),
             QStringLiteral("No space left on device"));
    QCOMPARE(get(QStringLiteral("small/f.bin")), old);
    QVERIFY(leftovers(small).isEmpty());
}

void TestCloudFileSystem::uploadWriteErrorInTheMiddleRemovesTheFile()
{
    // Files may not grow past 64 KiB for a moment: writes fail half-way, while the
    // space reservation (which keeps the file size) still succeeds.
    struct rlimit old;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = old;
    tight.rlim_cur = 64 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    QString message;
    try {
        m_fs->upload(Container, QStringLiteral("/big.bin"), QVariantMap(), pattern(256 * 1024), QUuid());
        message = QStringLiteral("<nothing thrown>");
    } catch (const Exception::CreateObjectError& e) {
        message = e.message();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(message, QStringLiteral("File too large"));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("big.bin"))));
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::uploadOnReadOnlyFileSystem()
{
    put(QStringLiteral("ro/f.txt"), "old");
    ScopedMount mount;
    REQUIRE_SETUP(mount.readOnlyBind(abs(QStringLiteral("ro"))), "needs root for a read-only bind mount");
    QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/ro/f.txt"), QVariantMap(), "new", QUuid());
             }),
             QStringLiteral("Error on create destination file: Read-only file system"));
    QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                 m_fs->upload(Container, QStringLiteral("/ro/g.txt"), QVariantMap(), "new", QUuid());
             }),
             QStringLiteral("Error on create destination file: Read-only file system"));
    QCOMPARE(get(QStringLiteral("ro/f.txt")), QByteArray("old"));
}

void TestCloudFileSystem::uploadAsUnprivilegedUser_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("fileMode");

    // An earlier upload's read-only permissions protect the file, as opening it would.
    QTest::newRow("read-only file") << 0777 << 0444;
    QTest::newRow("read-only folder") << 0555 << 0666;
}

void TestCloudFileSystem::uploadAsUnprivilegedUser()
{
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    REQUIRE_SETUP(::geteuid() == 0, "needs root to act as an unprivileged user");
    put(QStringLiteral("locked/f.txt"), "old");
    QCOMPARE(::chmod(QFile::encodeName(abs(QStringLiteral("locked/f.txt"))).constData(), fileMode), 0);
    QCOMPARE(::chmod(QFile::encodeName(abs(QStringLiteral("locked"))).constData(), folderMode), 0);
    QString message;
    {
        AsNobody nobody;
        REQUIRE_SETUP(nobody.ok(), "needs root to act as an unprivileged user");
        message = thrown<Exception::CreateObjectError>([&] {
            m_fs->upload(Container, QStringLiteral("/locked/f.txt"), QVariantMap(), "new", QUuid());
        });
    }
    QCOMPARE(message, QStringLiteral("Error on create destination file: Permission denied"));
    QCOMPARE(get(QStringLiteral("locked/f.txt")), QByteArray("old"));
    QVERIFY(leftovers(abs(QStringLiteral("locked"))).isEmpty());
}

void TestCloudFileSystem::uploadRecordNamesThePathAsGiven_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    QTest::newRow("percent") << "/50%.txt" << "50%.txt";
    QTest::newRow("percent-encoded text stays text") << "/100%25.txt" << "100%25.txt";
    QTest::newRow("hash") << "/a#b.txt" << "a#b.txt";
    QTest::newRow("question mark") << "/what?.txt" << "what?.txt";
    QTest::newRow("plus and blank") << "/c++ x.txt" << "c++ x.txt";
    QTest::newRow("non-ASCII") << QStringLiteral("/gr\u00fc\u00dfe.txt") << QStringLiteral("gr\u00fc\u00dfe.txt");
}

void TestCloudFileSystem::uploadRecordNamesThePathAsGiven()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    const QJsonObject single = m_fs->upload(Container, path, QVariantMap(), "data", QUuid());
    QCOMPARE(single.value("Name").toString(), path);
    QCOMPARE(get(file), QByteArray("data"));

    const QByteArray id = m_fs->beginMultipartUpload(Container, path, QVariantMap());
    m_fs->uploadMultipart(Container, path, id, 1, "parts", QUuid());
    const QJsonObject multipart = m_fs->endMultipartUpload(Container, path, id, {});
    QCOMPARE(multipart.value("Name").toString(), path);
    QCOMPARE(get(file), QByteArray("parts"));

    const QJsonObject folder = m_fs->upload(Container, path + QStringLiteral(".d/"), QVariantMap(), QByteArray(), QUuid());
    QCOMPARE(folder.value("Name").toString(), path + QStringLiteral(".d/"));
    QVERIFY(QFileInfo(abs(file + QStringLiteral(".d"))).isDir());
}

void TestCloudFileSystem::uploadIntoFoldersWithPlaceholderText_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("%2 and text") << "50%2off";
    QTest::newRow("%3") << "x%3";
    QTest::newRow("%4 beside a planted link") << "z%4";
    QTest::newRow("%1%2") << "%1%2";
}

void TestCloudFileSystem::uploadIntoFoldersWithPlaceholderText()
{
    QFETCH(QString, folder);
    // Where a name built by placeholder substitution would land.
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("z.upload"))));
    const QByteArray data = pattern(2000);
    const QString path = QLatin1Char('/') + folder + QStringLiteral("/f.txt");
    const QJsonObject record = m_fs->upload(Container, path, QVariantMap(), data, QUuid());
    QCOMPARE(record.value("Name").toString(), path);
    QCOMPARE(get(folder + QStringLiteral("/f.txt")), data);
    QVERIFY(leftovers(abs(folder)).isEmpty());
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"secret.txt"});

    const QByteArray id = m_fs->beginMultipartUpload(Container, path, QVariantMap());
    m_fs->uploadMultipart(Container, path, id, 2, "two", QUuid());
    m_fs->uploadMultipart(Container, path, id, 1, "one", QUuid());
    m_fs->endMultipartUpload(Container, path, id, {});
    QCOMPARE(get(folder + QStringLiteral("/f.txt")), QByteArray("onetwo"));
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"secret.txt"});
}

void TestCloudFileSystem::uploadTemporaryIsPrivateFromTheStart()
{
    QVERIFY(QDir().mkpath(abs(QStringLiteral("t"))));
    QSharedPointer<ModeProbeSource> source(new ModeProbeSource(pattern(5000), abs(QStringLiteral("t"))));
    source->open(QIODevice::ReadOnly);
    m_fs->upload(Container, QStringLiteral("/t/f.bin"), QVariantMap{{PermissionsKey, 0644}}, source, 5000, QUuid());
    QCOMPARE(source->modes, QList<int>{0600});
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("t/f.bin"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0644);
}

// ---------------------------------------------------------------- multipart uploads

void TestCloudFileSystem::multipartPlacesPartsByNumber()
{
    const QByteArray one = pattern(3000);
    const QByteArray two = QByteArray("second part");
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/m/out.bin"), QVariantMap());
    QCOMPARE(id.size(), 38);
    QVERIFY(!QUuid(id).isNull());
    // Sent as 2 and then 1: they lie in the file by their numbers.
    const QByteArray tagTwo = m_fs->uploadMultipart(Container, QString(), id, 2, two, QUuid());
    const QByteArray tagOne = m_fs->uploadMultipart(Container, QString(), id, 1, one, QUuid());
    const QByteArray tagEmpty = m_fs->uploadMultipart(Container, QString(), id, 3, QByteArray(), QUuid());
    QCOMPARE(tagTwo, QCryptographicHash::hash(two, QCryptographicHash::Md5).toBase64());
    QCOMPARE(tagOne, QCryptographicHash::hash(one, QCryptographicHash::Md5).toBase64());
    QCOMPARE(tagEmpty, QCryptographicHash::hash(QByteArray(), QCryptographicHash::Md5).toBase64());
    QCOMPARE(tagOne.size(), 24);

    const QJsonObject record = m_fs->endMultipartUpload(Container, QStringLiteral("/m/out.bin"), id,
                                                        {{1, tagOne}, {2, tagTwo}, {3, tagEmpty}});
    QCOMPARE(get(QStringLiteral("m/out.bin")), one + two);
    QCOMPARE(record.value("Size").toDouble(), double(two.size() + one.size()));
    QCOMPARE(record.value("Name").toString(), QStringLiteral("/m/out.bin"));
    QCOMPARE(record.value("isFolder").toBool(), false);
    QVERIFY(leftovers(abs(QStringLiteral("m"))).isEmpty());
    // The id is gone once the upload ended.
    QVERIFY(thrown<Exception::Operation>([&] {
                m_fs->uploadMultipart(Container, QString(), id, 4, "late", QUuid());
            }) == QStringLiteral("Multipart upload destination file not exist"));

    // Many parts in a shuffled order, the last one short.
    const QByteArray id2 = m_fs->beginMultipartUpload(Container, QStringLiteral("/m/shuffled.bin"), QVariantMap());
    const QByteArray whole = pattern(10 * 1000 + 7);
    for (int number : {4, 1, 11, 2, 3, 7, 5, 6, 10, 9, 8})
        m_fs->uploadMultipart(Container, QString(), id2, quint64(number), whole.mid((number - 1) * 1000, 1000), QUuid());
    const QJsonObject shuffled = m_fs->endMultipartUpload(Container, QStringLiteral("/m/shuffled.bin"), id2, {});
    QCOMPARE(get(QStringLiteral("m/shuffled.bin")), whole);
    QCOMPARE(shuffled.value("Size").toDouble(), double(whole.size()));
    QVERIFY(leftovers(abs(QStringLiteral("m"))).isEmpty());
}

void TestCloudFileSystem::multipartPartSentAgainReplacesIt_data()
{
    QTest::addColumn<QList<int>>("order");
    QTest::addColumn<QByteArray>("expected");
    // Parts are "A<n>" of growing length on their first sending, "b<n>" on the second.
    QTest::newRow("last part again") << QList<int>{1, 2, -2} << QByteArray("A1b2");
    QTest::newRow("first part again, other size") << QList<int>{1, 2, 3, -1} << QByteArray("b1AA2AAA3");
    QTest::newRow("middle part again, other size") << QList<int>{1, 2, 3, -2} << QByteArray("A1b2AAA3");
    QTest::newRow("same part three times") << QList<int>{1, -1, 1} << QByteArray("A1");
    QTest::newRow("a part again before its place is known") << QList<int>{3, -3, 1, 2} << QByteArray("A1AA2b3");
}

void TestCloudFileSystem::multipartPartSentAgainReplacesIt()
{
    QFETCH(QList<int>, order);
    QFETCH(QByteArray, expected);
    const auto part = [](int number) {
        return number > 0 ? QByteArray(number, 'A') + QByteArray::number(number)
                          : QByteArray("b") + QByteArray::number(-number);
    };
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/again.bin"), QVariantMap());
    for (int number : order)
        m_fs->uploadMultipart(Container, QString(), id, quint64(std::abs(number)), part(number), QUuid());
    const QJsonObject record = m_fs->endMultipartUpload(Container, QStringLiteral("/again.bin"), id, {});
    QCOMPARE(get(QStringLiteral("again.bin")), expected);
    QCOMPARE(record.value("Size").toDouble(), double(expected.size()));
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::multipartPartsInParallel()
{
    constexpr int Parts = 12;
    constexpr int PartSize = 200 * 1000;
    const QByteArray whole = pattern(Parts * PartSize);
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/p/parallel.bin"), QVariantMap());
    std::atomic<int> next{0};
    QString errors[4];
    std::thread threads[4];
    // Parts are taken from the back, so most arrive before their place is known.
    for (int t = 0; t < 4; ++t) {
        threads[t] = std::thread([&, t] {
            CloudFileSystem fs;
            fs.setConfig(config(m_root));
            for (int taken = next++; taken < Parts; taken = next++) {
                const int number = Parts - taken;
                try {
                    fs.uploadMultipart(Container, QString(), id, quint64(number),
                                       whole.mid((number - 1) * PartSize, PartSize), QUuid());
                } catch (const NRQ::Exception::Base& e) {
                    errors[t] = e.message();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const QString& error : errors)
        QCOMPARE(error, QString());
    m_fs->endMultipartUpload(Container, QStringLiteral("/p/parallel.bin"), id, {});
    QCOMPARE(get(QStringLiteral("p/parallel.bin")), whole);
    QVERIFY(leftovers(abs(QStringLiteral("p"))).isEmpty());
}

void TestCloudFileSystem::multipartMissingPartIsRefused()
{
    put(QStringLiteral("f.bin"), "old");
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    m_fs->uploadMultipart(Container, QString(), id, 1, "one", QUuid());
    m_fs->uploadMultipart(Container, QString(), id, 3, "three", QUuid());
    QCOMPARE(thrown<Exception::MultipartUploadError>([&] {
                 m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
             }),
             QStringLiteral("Multipart upload misses part 2"));
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("old"));
    // The upload stays usable: the missing part completes it.
    m_fs->uploadMultipart(Container, QString(), id, 2, "two", QUuid());
    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("onetwothree"));
    QVERIFY(leftovers(m_root).isEmpty());

    // Part numbers start at 1.
    const QByteArray other = m_fs->beginMultipartUpload(Container, QStringLiteral("/g.bin"), QVariantMap());
    QVERIFY(!thrown<Exception::InvalidRequest>([&] {
                 m_fs->uploadMultipart(Container, QString(), other, 0, "zero", QUuid());
             }).startsWith('<'));
    m_fs->abortMultipartUpload(Container, QStringLiteral("/g.bin"), other);
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::multipartListedPartsMustMatch()
{
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    const QByteArray tagOne = m_fs->uploadMultipart(Container, QString(), id, 1, "one", QUuid());
    const QByteArray tagTwo = m_fs->uploadMultipart(Container, QString(), id, 2, "two", QUuid());
    // A list that names another content or leaves a stored part out is refused.
    const QList<QList<QPair<quint64, QByteArray>>> wrong{{{1, tagOne}, {2, tagOne}}, {{1, tagOne}}, {{1, tagOne}, {2, tagTwo}, {3, tagTwo}}};
    for (const auto& parts : wrong) {
        QVERIFY(thrown<Exception::MultipartUploadError>([&] {
                    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, parts);
                }).startsWith(QStringLiteral("Multipart upload parts do not match")));
        QVERIFY(!QFileInfo::exists(abs(QStringLiteral("f.bin"))));
    }
    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {{1, tagOne}, {2, tagTwo}});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("onetwo"));
}

void TestCloudFileSystem::multipartTemporariesArePrivate()
{
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"),
                                                     QVariantMap{{PermissionsKey, 0644}});
    // A part that waits for its place is kept in a file of its own.
    m_fs->uploadMultipart(Container, QString(), id, 2, "two", QUuid());
    const QStringList temporaries = leftovers(m_root);
    QVERIFY(!temporaries.isEmpty());
    for (const QString& name : temporaries) {
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(abs(name)).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }
    QSharedPointer<ModeProbeSource> source(new ModeProbeSource("one", m_root));
    source->open(QIODevice::ReadOnly);
    m_fs->uploadMultipart(Container, QString(), id, 1, source, 3, QUuid());
    for (int mode : source->modes)
        QCOMPARE(mode, 0600);
    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("f.bin"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0644);
}

void TestCloudFileSystem::multipartKeepsTheOldFileUntilTheEnd()
{
    put(QStringLiteral("f.bin"), "old content");
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"),
                                                     QVariantMap{{PermissionsKey, 0640}});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("old content"));
    m_fs->uploadMultipart(Container, QString(), id, 1, "new ", QUuid());
    QSharedPointer<QBuffer> device(new QBuffer);
    device->setData("content");
    m_fs->uploadMultipart(Container, QString(), id, 2, device, 7, QUuid());
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("old content"));
    // The assembly is not shown by listings.
    QString marker;
    QCOMPARE(names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 100)),
             QStringList{"f.bin"});
    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("new content"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("f.bin"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
}

void TestCloudFileSystem::multipartAbortRemovesTheAssembly()
{
    put(QStringLiteral("f.bin"), "old");
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    m_fs->uploadMultipart(Container, QString(), id, 1, pattern(5000), QUuid());
    QCOMPARE(leftovers(m_root).size(), 1);
    m_fs->abortMultipartUpload(Container, QStringLiteral("/f.bin"), id);
    QVERIFY(leftovers(m_root).isEmpty());
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("old"));
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->uploadMultipart(Container, QString(), id, 2, "x", QUuid());
             }),
             QStringLiteral("Multipart upload destination file not exist"));
    // Aborting twice, or an unknown id, does nothing.
    m_fs->abortMultipartUpload(Container, QStringLiteral("/f.bin"), id);
}

void TestCloudFileSystem::multipartUnknownId()
{
    const QByteArray id = QUuid::createUuid().toByteArray();
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->uploadMultipart(Container, QStringLiteral("/x"), id, 1, "x", QUuid());
             }),
             QStringLiteral("Multipart upload destination file not exist"));
    // Finishing what was never assembled is no success.
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->endMultipartUpload(Container, QStringLiteral("/x"), id, {});
             }),
             QStringLiteral("Multipart upload destination file not exist"));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("x"))));
}

void TestCloudFileSystem::multipartAssemblyDeletedBetweenParts()
{
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    const QStringList temp = leftovers(m_root);
    QCOMPARE(temp.size(), 1);
    QVERIFY(QFile::remove(abs(temp.first())));
    for (int part = 1; part <= 2; ++part) {
        QCOMPARE(thrown<Exception::Operation>([&] {
                     m_fs->uploadMultipart(Container, QString(), id, part, "x", QUuid());
                 }),
                 QStringLiteral("Multipart upload destination file not exist"));
    }

    // An assembly replaced by a link out of the root is not written through.
    const QByteArray other = m_fs->beginMultipartUpload(Container, QStringLiteral("/g.bin"), QVariantMap());
    const QStringList planted = leftovers(m_root);
    QCOMPARE(planted.size(), 1);
    QVERIFY(QFile::remove(abs(planted.first())));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), abs(planted.first())));
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->uploadMultipart(Container, QString(), other, 1, "overwritten", QUuid());
             }),
             QStringLiteral("Multipart upload destination file not exist"));
    QFile secret(m_outside + QStringLiteral("/secret.txt"));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    QCOMPARE(secret.readAll(), QByteArray("secret"));
}

void TestCloudFileSystem::multipartUnopenableDeviceKeepsTheUpload()
{
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    QSharedPointer<QIODevice> writeOnly(new QBuffer);
    writeOnly->open(QIODevice::WriteOnly);
    QCOMPARE(thrown<Exception::InvalidData>([&] {
                 m_fs->uploadMultipart(Container, QString(), id, 1, writeOnly, 3, QUuid());
             }),
             QStringLiteral("Invalid data format"));
    m_fs->uploadMultipart(Container, QString(), id, 1, "abc", QUuid());
    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("abc"));
}

void TestCloudFileSystem::multipartShortPartFailsTheUpload()
{
    put(QStringLiteral("f.bin"), "old");
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    m_fs->uploadMultipart(Container, QString(), id, 1, "first", QUuid());
    QSharedPointer<QBuffer> device(new QBuffer);
    device->setData("short");
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->uploadMultipart(Container, QString(), id, 2, device, 100, QUuid());
             }),
             QStringLiteral("The data stream ended before the declared size: 5 of 100 bytes"));
    QVERIFY(leftovers(m_root).isEmpty());
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("old"));
    QVERIFY(thrown<Exception::Operation>([&] {
                m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
            }) == QStringLiteral("Multipart upload destination file not exist"));
}

void TestCloudFileSystem::multipartOnFullDisk()
{
    ScopedMount mount;
    const QString small = abs(QStringLiteral("small"));
    REQUIRE_SETUP(mount.tmpfs(small, "2m"), "needs root to mount a small tmpfs");
    put(QStringLiteral("small/f.bin"), pattern(50000));
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/small/f.bin"), QVariantMap());
    QString message;
    for (int part = 1; part <= 4 && message.isEmpty(); ++part) {
        try {
            m_fs->uploadMultipart(Container, QString(), id, part, pattern(1024 * 1024), QUuid());
        } catch (const Exception::Operation& e) {
            message = e.message();
        }
    }
    QCOMPARE(message, QStringLiteral("No space left on device"));
    QCOMPARE(get(QStringLiteral("small/f.bin")), pattern(50000));
    QVERIFY(leftovers(small).isEmpty());
}

void TestCloudFileSystem::multipartReadOnlyPermissionsAsUnprivilegedUser()
{
    QVERIFY(QDir().mkpath(abs(QStringLiteral("mine"))));
    const passwd* pw = ::getpwnam("nobody");
    REQUIRE_SETUP(pw && ::geteuid() == 0, "needs root to act as an unprivileged user");
    QCOMPARE(::chown(QFile::encodeName(abs(QStringLiteral("mine"))).constData(), pw->pw_uid, pw->pw_gid), 0);
    QByteArray content;
    {
        AsNobody nobody;
        REQUIRE_SETUP(nobody.ok(), "needs root to act as an unprivileged user");
        // The mode of a read-only source must not lock the parts out of the file.
        const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/mine/r.txt"),
                                                         QVariantMap{{PermissionsKey, 0444}});
        m_fs->uploadMultipart(Container, QString(), id, 1, "part one, ", QUuid());
        m_fs->uploadMultipart(Container, QString(), id, 2, "part two", QUuid());
        m_fs->endMultipartUpload(Container, QStringLiteral("/mine/r.txt"), id, {});
    }
    QCOMPARE(get(QStringLiteral("mine/r.txt")), QByteArray("part one, part two"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("mine/r.txt"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0444);
}

void TestCloudFileSystem::multipartRefusedPath()
{
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    for (const QString& path : {QStringLiteral("/../x.bin"), QStringLiteral("/out/x.bin")}) {
        QCOMPARE(thrown<Exception::CreateObjectError>([&] {
                     m_fs->beginMultipartUpload(Container, path, QVariantMap());
                 }),
                 QStringLiteral("Error on create destination path"));
    }
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"secret.txt"});
}

namespace {

const QString Records = QStringLiteral(".nrq-multipart");

// What a new process knows of an upload: only what is on disk.
void forgetInMemory(const QString& root, const QByteArray& id)
{
    NRQ::Cloud::Api::MultipartUpload dropped;
    QVERIFY(NRQ::Cloud::Api::MultipartRegistry::instance().take(NRQ::Cloud::Api::RootFolder(root).path(), id,
                                                                 dropped));
}

QByteArray md5(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64();
}

} // namespace

void TestCloudFileSystem::multipartResumesFromItsRecords()
{
    put(QStringLiteral("r/f.bin"), "old");
    const QByteArray one = pattern(3000);
    const QByteArray two = QByteArray("second part");
    const QByteArray three = pattern(700);
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/r/f.bin"), QVariantMap{{PermissionsKey, 0640}});
    m_fs->uploadMultipart(Container, QString(), id, 1, one, QUuid());
    m_fs->uploadMultipart(Container, QString(), id, 2, two, QUuid());
    forgetInMemory(m_root, id);
    // A part cut short by the end of the process left bytes no record names.
    const QStringList assembly = leftovers(abs(QStringLiteral("r")));
    QCOMPARE(assembly.size(), 1);
    {
        QFile file(abs(QStringLiteral("r/") + assembly.first()));
        QVERIFY(file.open(QIODevice::Append));
        file.write("bytes of a part cut short");
    }

    quint64 marker = 0;
    const QJsonArray listed = m_fs->listPartsMultipart(Container, QStringLiteral("/r/f.bin"), id, marker);
    QCOMPARE(marker, quint64(0));
    QCOMPARE(listed.size(), 2);
    const QList<QPair<quint64, QByteArray>> expected{{1, md5(one)}, {2, md5(two)}};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject part = listed.at(i).toObject();
        QCOMPARE(part.value("PartNumber").toString().toULongLong(), expected.at(i).first);
        QCOMPARE(part.value("ETag").toString().toUtf8(), expected.at(i).second);
        QCOMPARE(part.value("Size").toString().toLongLong(), qint64(i == 0 ? one.size() : two.size()));
    }
    marker = 1;
    QCOMPARE(m_fs->listPartsMultipart(Container, QString(), id, marker).size(), 1);

    // Only a part with the same bytes counts as stored.
    QCOMPARE(m_fs->checkUploadPart(1, listed, one), qMakePair(true, md5(one)));
    QSharedPointer<QBuffer> device(new QBuffer);
    device->setData(two);
    QCOMPARE(m_fs->checkUploadPart(2, listed, device, two.size()), qMakePair(true, md5(two)));
    QVERIFY(!m_fs->checkUploadPart(2, listed, QByteArray("second parT")).first);
    QVERIFY(!m_fs->checkUploadPart(2, listed, QByteArray("second part!")).first);
    QVERIFY(!m_fs->checkUploadPart(3, listed, three).first);

    m_fs->uploadMultipart(Container, QString(), id, 3, three, QUuid());
    m_fs->endMultipartUpload(Container, QStringLiteral("/r/f.bin"), id, {{1, md5(one)}, {2, md5(two)}, {3, md5(three)}});
    QCOMPARE(get(QStringLiteral("r/f.bin")), one + two + three);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("r/f.bin"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    QVERIFY(leftovers(abs(QStringLiteral("r"))).isEmpty());
    QVERIFY(!QFileInfo::exists(abs(Records)));
    marker = 0;
    QVERIFY(m_fs->listPartsMultipart(Container, QString(), id, marker).isEmpty());
}

void TestCloudFileSystem::multipartAbortAfterARestartRemovesEverything()
{
    put(QStringLiteral("f.bin"), "old");
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    m_fs->uploadMultipart(Container, QString(), id, 1, pattern(5000), QUuid());
    // The records are private from the start.
    for (const QString& path : {Records, Records + QLatin1Char('/') + QString::fromLatin1(id)}) {
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(abs(path)).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 077), 0);
    }
    const QString records = abs(Records + QLatin1Char('/') + QString::fromLatin1(id));
    const QStringList files = QDir(records).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(sorted(files), (QStringList{"part-1", "upload"}));
    for (const QString& name : files) {
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(records + QLatin1Char('/') + name).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }

    forgetInMemory(m_root, id);
    m_fs->abortMultipartUpload(Container, QStringLiteral("/f.bin"), id);
    QVERIFY(leftovers(m_root).isEmpty());
    QVERIFY(!QFileInfo::exists(abs(Records)));
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("old"));
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->uploadMultipart(Container, QString(), id, 2, "x", QUuid());
             }),
             QStringLiteral("Multipart upload destination file not exist"));
}

void TestCloudFileSystem::multipartRefusedUploadIds_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("climbs") << QByteArray("../x");
    QTest::newRow("climbs out of the root") << QByteArray("../../outside");
    QTest::newRow("two components") << QByteArray("a/b");
    QTest::newRow("absolute") << QByteArray("/x");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("dot") << QByteArray(".");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("braced climb") << QByteArray("{../../../../x}");
    QTest::newRow("NUL inside") << QByteArray("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a11}\0/x", 41);
    QTest::newRow("without braces") << QByteArray("6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a11");
    QTest::newRow("upper case") << QByteArray("{6F1C7A52-3C59-4F0E-9A53-0C3C2B0D1A11}");
    QTest::newRow("null uuid") << QByteArray("{00000000-0000-0000-0000-000000000000}");
}

void TestCloudFileSystem::multipartRefusedUploadIds()
{
    QFETCH(QByteArray, id);
    put(QStringLiteral("x"), "keep");
    // Another upload's records, which a path made of the id could reach.
    const QByteArray other = m_fs->beginMultipartUpload(Container, QStringLiteral("/o.bin"), QVariantMap());
    m_fs->uploadMultipart(Container, QString(), other, 1, "other", QUuid());
    const QString invalid = QStringLiteral("Multipart upload id is not valid");
    QCOMPARE(thrown<Exception::InvalidRequest>([&] {
                 m_fs->uploadMultipart(Container, QStringLiteral("/x"), id, 1, "overwritten", QUuid());
             }),
             invalid);
    QCOMPARE(thrown<Exception::InvalidRequest>([&] {
                 quint64 marker = 0;
                 m_fs->listPartsMultipart(Container, QStringLiteral("/x"), id, marker);
             }),
             invalid);
    QCOMPARE(thrown<Exception::InvalidRequest>([&] {
                 m_fs->endMultipartUpload(Container, QStringLiteral("/x"), id, {});
             }),
             invalid);
    QCOMPARE(thrown<Exception::InvalidRequest>([&] {
                 m_fs->abortMultipartUpload(Container, QStringLiteral("/x"), id);
             }),
             invalid);
    QCOMPARE(get(QStringLiteral("x")), QByteArray("keep"));
    QCOMPARE(sorted(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)).size(), 3);
    QCOMPARE(QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"secret.txt"});
    m_fs->endMultipartUpload(Container, QStringLiteral("/o.bin"), other, {});
    QCOMPARE(get(QStringLiteral("o.bin")), QByteArray("other"));
}

void TestCloudFileSystem::multipartRecordsFolderIsNoObject()
{
    put(QStringLiteral("g.txt"), "g");
    QVERIFY(QDir().mkpath(abs(QStringLiteral("sub"))));
    QVERIFY(QFile::link(Records, abs(QStringLiteral("in"))));
    QVERIFY(QFile::link(QStringLiteral("../") + Records, abs(QStringLiteral("sub/up"))));
    const QByteArray id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.bin"), QVariantMap());
    m_fs->uploadMultipart(Container, QString(), id, 1, "part", QUuid());
    QVERIFY(QFileInfo(abs(Records)).isDir());
    const QString record = Records + QLatin1Char('/') + QString::fromLatin1(id) + QStringLiteral("/upload");

    QString marker;
    QCOMPARE(sorted(names(m_fs->listing(Container, QString(), marker, QStringLiteral("/"), 100))),
             (QStringList{"g.txt", "sub/"}));
    QCOMPARE(names(m_fs->listing(Container, QString(), marker, QString(), 100)), QStringList{"g.txt"});
    QVERIFY(names(m_fs->listing(Container, QStringLiteral(".nrq"), marker, QStringLiteral("/"), 100)).isEmpty());
    QVERIFY(names(m_fs->listing(Container, QStringLiteral("/sub/"), marker, QStringLiteral("/"), 100)).isEmpty());
    for (const QString& prefix : {Records + QLatin1Char('/'), QStringLiteral("/in/"), QStringLiteral("/sub/up/")}) {
        QVERIFY(!thrown<Exception::NoContent>([&] {
                     m_fs->listing(Container, prefix, marker, QStringLiteral("/"), 100);
                 }).startsWith('<'));
    }

    // Neither written, read nor removed as an object, directly or through a link.
    for (const QString& path : {QLatin1Char('/') + record, QStringLiteral("/in/") + QString::fromLatin1(id) + QStringLiteral("/upload"),
                                QStringLiteral("/sub/../") + record, QLatin1Char('/') + Records}) {
        QVERIFY2(!thrownAny([&] {
                      m_fs->upload(Container, path, QVariantMap(), QByteArray("planted"), QUuid());
                  }).startsWith('<'),
                 qPrintable(path));
        QVERIFY2(!thrownAny([&] {
                      QBuffer target;
                      target.open(QIODevice::WriteOnly);
                      QVariantMap metadata;
                      m_fs->download(Container, path, target, metadata, QUuid());
                  }).startsWith('<'),
                 qPrintable(path));
        QVERIFY2(!thrownAny([&] {
                      m_fs->delete_(Container, QJsonObject{{"Name", path}, {"isFolder", false}});
                  }).startsWith('<'),
                 qPrintable(path));
        QVERIFY2(!thrownAny([&] {
                      m_fs->beginMultipartUpload(Container, path, QVariantMap());
                  }).startsWith('<'),
                 qPrintable(path));
    }
    QVERIFY(!thrownAny([&] {
                 m_fs->delete_(Container, QJsonObject{{"Name", Records + QLatin1Char('/')}, {"isFolder", true}});
             }).startsWith('<'));
    QVERIFY(QFileInfo::exists(abs(record)));

    m_fs->endMultipartUpload(Container, QStringLiteral("/f.bin"), id, {});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("part"));
    QVERIFY(!QFileInfo::exists(abs(Records)));
}

void TestCloudFileSystem::multipartIdOfAnotherRootIsUnknown_data()
{
    QTest::addColumn<QString>("call");
    for (const char* call : {"part", "end", "list", "abort"})
        QTest::newRow(call) << call;
}

void TestCloudFileSystem::multipartIdOfAnotherRootIsUnknown()
{
    QFETCH(QString, call);
    const QString otherRoot = m_tmp->path() + QStringLiteral("/other");
    QVERIFY(QDir().mkpath(otherRoot));
    CloudFileSystem other;
    QVERIFY(other.setConfig(config(otherRoot)));
    const QString path = QStringLiteral("/f.bin");
    const QByteArray id = m_fs->beginMultipartUpload(Container, path, QVariantMap());
    m_fs->uploadMultipart(Container, path, id, 1, "part one, ", QUuid());

    // What the other connection's call answers, as a text to compare.
    const auto outcome = [&](const QByteArray& uploadId) {
        return thrownAny([&] {
            if (call == QLatin1String("part")) {
                other.uploadMultipart(Container, path, uploadId, 2, "intruder", QUuid());
            } else if (call == QLatin1String("end")) {
                other.endMultipartUpload(Container, path, uploadId, {});
            } else if (call == QLatin1String("list")) {
                quint64 marker = 0;
                const QJsonArray parts = other.listPartsMultipart(Container, path, uploadId, marker);
                throw Exception::Operation(0, QByteArray(), QStringLiteral("parts: %1").arg(parts.size()), false);
            } else {
                other.abortMultipartUpload(Container, path, uploadId);
            }
        });
    };
    // The refusal an id never issued gets, and nothing more.
    QCOMPARE(outcome(id), outcome(QUuid::createUuid().toByteArray()));
    QVERIFY(!QFileInfo::exists(otherRoot + path));
    QVERIFY(leftovers(otherRoot).isEmpty());

    quint64 marker = 0;
    QCOMPARE(m_fs->listPartsMultipart(Container, path, id, marker).size(), 1);
    m_fs->uploadMultipart(Container, path, id, 2, "part two", QUuid());
    m_fs->endMultipartUpload(Container, path, id, {});
    QCOMPARE(get(QStringLiteral("f.bin")), QByteArray("part one, part two"));
    QVERIFY(leftovers(m_root).isEmpty());
    QVERIFY(!QFileInfo::exists(otherRoot + path));
}

namespace {

// Gives its bytes in reads of at most 500 bytes and calls stop once with the read that
// reaches cutAt.
class CutSource : public QIODevice
{
public:
    CutSource(const QByteArray& data, qint64 cutAt, std::function<void()> stop)
        : m_data(data), m_cutAt(cutAt), m_stop(std::move(stop))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = std::min<qint64>({maxSize, 500, m_data.size() - m_pos});
        memcpy(data, m_data.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        if (m_stop && m_pos >= m_cutAt)
            std::exchange(m_stop, nullptr)();
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_cutAt;
    std::function<void()> m_stop;
    qint64 m_pos = 0;
};

QList<int> partNumbers(const QJsonArray& listed)
{
    QList<int> numbers;
    for (const QJsonValue& value : listed)
        numbers.append(int(MultipartListPartObject(value.toObject()).partNumber()));
    return numbers;
}

} // namespace

void TestCloudFileSystem::multipartStopKeepsThePartsStoredBefore_data()
{
    // sent: parts sent whole first; the sending of part cut is stopped, half-way or with
    // its last bytes; cutLength: the bytes of that sending when they are not the part's.
    // listed: the parts listed after it (in this process after a cancel, in the next one
    // after a stop); recorded: the parts with records on disk.
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<int>("cut");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("withItsLastBytes");
    QTest::addColumn<int>("cutLength");
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<QList<int>>("recorded");
    const QList<int> one{1};
    const QList<int> two{1, 2};
    QTest::newRow("cancel in part 3") << two << 3 << "cancel" << false << -1 << two << two;
    QTest::newRow("stop at close in part 3") << two << 3 << "stop" << false << -1 << two << two;
    QTest::newRow("cancel in a part sent early")
        << QList<int>{1, 2, 4} << 5 << "cancel" << false << -1 << QList<int>{1, 2, 4} << two;
    // Part 3 is placed; the stop comes as part 4, which waited for it, is moved in.
    QTest::newRow("stop as a part that waited is moved in")
        << QList<int>{1, 2, 4} << 3 << "stop" << true << -1 << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
    // The bytes of a part written over, and those after them, are no longer sound.
    QTest::newRow("stop as a part sent again is written over")
        << QList<int>{1, 2, 3} << 2 << "stop" << true << 3000 << one << one;
    QTest::newRow("stop as a part sent again moves the later ones out")
        << QList<int>{1, 2, 3} << 2 << "stop" << true << 1200 << one << one;
}

void TestCloudFileSystem::multipartStopKeepsThePartsStoredBefore()
{
    QFETCH(QList<int>, sent);
    QFETCH(int, cut);
    QFETCH(QString, how);
    QFETCH(bool, withItsLastBytes);
    QFETCH(int, cutLength);
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, recorded);
    StopGuard guard;
    constexpr int Parts = 5;
    constexpr int PartSize = 3000;
    const QByteArray whole = pattern((Parts - 1) * PartSize + 1000);
    const auto part = [&](int number) { return whole.mid((number - 1) * PartSize, PartSize); };
    const QString path = QStringLiteral("/c/f.bin");
    put(QStringLiteral("c/f.bin"), "old");
    const QByteArray id = m_fs->beginMultipartUpload(Container, path, QVariantMap());
    QMap<int, QByteArray> tags;
    for (int number : sent)
        tags.insert(number, m_fs->uploadMultipart(Container, path, id, quint64(number), part(number), QUuid()));

    const QUuid transfer = QUuid::createUuid();
    const QByteArray bytes = cutLength < 0 ? part(cut) : QByteArray(cutLength, 'x');
    QSharedPointer<QIODevice> source(new CutSource(bytes, withItsLastBytes ? bytes.size() : bytes.size() / 2, [&] {
        if (how == QLatin1String("cancel"))
            NRQ::Cloud::Utility::TransferStops::stop(transfer);
        else
            NRQ::Cloud::Api::ClientCurl::terminate();
    }));
    QCOMPARE(thrown<Exception::Terminated>([&] {
                 m_fs->uploadMultipart(Container, path, id, quint64(cut), source, bytes.size(), transfer);
             }),
             QStringLiteral("Command is terminated by user"));
    if (how == QLatin1String("stop")) {
        // The next process knows only what is on disk.
        NRQ::Cloud::Api::ClientCurl::Terminate.store(false);
        forgetInMemory(m_root, id);
    }

    quint64 marker = 0;
    const QJsonArray parts = m_fs->listPartsMultipart(Container, path, id, marker);
    QCOMPARE(partNumbers(parts), listed);
    qint64 held = 0;
    for (const QJsonValue& value : parts) {
        const MultipartListPartObject record(value.toObject());
        const int number = int(record.partNumber());
        QCOMPARE(record.size(), quint64(part(number).size()));
        QCOMPARE(record.eTag(), md5(part(number)));
        if (tags.contains(number))
            QCOMPARE(record.eTag(), tags.value(number));
        held += part(number).size();
    }
    const QString records = abs(Records + QLatin1Char('/') + QString::fromLatin1(id));
    QStringList recordNames{"upload"};
    for (int number : recorded)
        recordNames.append(QStringLiteral("part-%1").arg(number));
    QCOMPARE(sorted(QDir(records).entryList(QDir::Files | QDir::Hidden)), sorted(recordNames));
    // The assembly holds the placed parts and nothing of the part cut; each waiting part
    // has a file of its own.
    const QStringList temporaries = leftovers(abs(QStringLiteral("c")));
    QCOMPARE(temporaries.size(), 1 + listed.size() - recorded.size());
    qint64 bytesHeld = 0;
    for (const QString& name : temporaries)
        bytesHeld += QFileInfo(abs(QStringLiteral("c/") + name)).size();
    QCOMPARE(bytesHeld, held);
    QCOMPARE(get(QStringLiteral("c/f.bin")), QByteArray("old"));

    // Continued as the engine does: a listed part with the same bytes is not sent again.
    QList<int> sentAgain;
    QList<QPair<quint64, QByteArray>> finished;
    for (int number = 1; number <= Parts; ++number) {
        QPair<bool, QByteArray> stored = m_fs->checkUploadPart(quint64(number), parts, part(number));
        if (!stored.first) {
            sentAgain.append(number);
            stored.second = m_fs->uploadMultipart(Container, path, id, quint64(number), part(number), QUuid());
        }
        finished.append(qMakePair(quint64(number), stored.second));
    }
    QList<int> missing;
    for (int number = 1; number <= Parts; ++number) {
        if (!listed.contains(number))
            missing.append(number);
    }
    QCOMPARE(sentAgain, missing);
    m_fs->endMultipartUpload(Container, path, id, finished);
    QVERIFY(get(QStringLiteral("c/f.bin")) == whole);
    QVERIFY(leftovers(abs(QStringLiteral("c"))).isEmpty());
    QVERIFY(!QFileInfo::exists(abs(Records)));
}

// ---------------------------------------------------------------- downloads

void TestCloudFileSystem::downloadRanges_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");

    QTest::newRow("first byte") << qint64(0) << qint64(0) << 0 << 1;
    QTest::newRow("whole file") << qint64(0) << qint64(99999) << 0 << 100000;
    QTest::newRow("last byte") << qint64(99999) << qint64(0) << 99999 << 1;
    QTest::newRow("last byte asked longer") << qint64(99999) << qint64(10) << 99999 << 1;
    QTest::newRow("one past the end") << qint64(100000) << qint64(0) << 0 << 0;
    QTest::newRow("far past the end") << qint64(500000) << qint64(10) << 0 << 0;
    QTest::newRow("n bytes as n-1") << qint64(10) << qint64(9) << 10 << 10;
    QTest::newRow("across windows") << qint64(25000) << qint64(30000) << 25000 << 30001;
    QTest::newRow("largest extent") << qint64(1) << std::numeric_limits<qint64>::max() << 1 << 99999;
    QTest::newRow("negative extent") << qint64(5) << qint64(-1) << 0 << 0;
}

void TestCloudFileSystem::downloadRanges()
{
    QFETCH(qint64, from);
    QFETCH(qint64, last);
    QFETCH(int, start);
    QFETCH(int, length);
    const QByteArray data = pattern(100000);
    put(QStringLiteral("d/r.bin"), data);
    QVariantMap metadata;
    const QByteArray got = m_fs->download(Container, QStringLiteral("/d/r.bin"), from, last, metadata, QUuid());
    QCOMPARE(got.size(), length);
    QCOMPARE(got, data.mid(start, length));
    QVERIFY(metadata.contains(PermissionsKey));
}

void TestCloudFileSystem::downloadWholeFiles_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one window") << 25600;
    QTest::newRow("several windows") << 300001;
}

void TestCloudFileSystem::downloadWholeFiles()
{
    QFETCH(int, size);
    put(QStringLiteral("w.bin"), pattern(size));
    QCOMPARE(::chmod(QFile::encodeName(abs(QStringLiteral("w.bin"))).constData(), 0640), 0);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    m_fs->download(Container, QStringLiteral("/w.bin"), sink, metadata, QUuid());
    QCOMPARE(sink.data(), pattern(size));
    // The mode, and the version read with the file's whole size.
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(abs(QStringLiteral("w.bin"))).constData(), &st), 0);
    const QString version = QStringLiteral("%1:%2.%3").arg(size).arg(qint64(st.st_mtim.tv_sec))
                                .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
    QCOMPARE(metadata, (QVariantMap{{PermissionsKey, 0640},
                                    {NRQ::Cloud::Api::ObjectVersion::Key, version},
                                    {NRQ::Cloud::Api::ObjectVersion::SizeKey, qint64(size)}}));
}

void TestCloudFileSystem::downloadMissing_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << "/missing.bin";
    QTest::newRow("missing folder, same name elsewhere") << "/nowhere/f.bin";
    QTest::newRow("a folder") << "/sub";
    QTest::newRow("a pipe") << "/pipe";
}

void TestCloudFileSystem::downloadMissing()
{
    QFETCH(QString, path);
    put(QStringLiteral("f.bin"), "x");
    put(QStringLiteral("sub/f.bin"), "x");
    QCOMPARE(::mkfifo(QFile::encodeName(abs(QStringLiteral("pipe"))).constData(), 0666), 0);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    QCOMPARE(thrown<Exception::NoContent>([&] {
                 m_fs->download(Container, path, sink, metadata, QUuid());
             }),
             QStringLiteral("No Content"));
    QVERIFY(sink.data().isEmpty());
}

void TestCloudFileSystem::downloadRefusedPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("climbs above the root") << "/../outside/secret.txt";
    QTest::newRow("link to a file outside") << "/outfile";
    QTest::newRow("below a link out") << "/out/secret.txt";
    QTest::newRow("folder path") << "/sub/";
}

void TestCloudFileSystem::downloadRefusedPaths()
{
    QFETCH(QString, path);
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), abs(QStringLiteral("outfile"))));
    put(QStringLiteral("sub/f.bin"), "x");
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    QVERIFY(thrown<Exception::InvalidObjectName>([&] {
                m_fs->download(Container, path, 0, 100, sink, metadata, QUuid());
            }).startsWith(QStringLiteral("The object path is not valid or leads outside the storage folder:")));
    QVERIFY(sink.data().isEmpty());
}

void TestCloudFileSystem::downloadIntoUnwritableDevice_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<qint64>("from");
    QTest::newRow("closed device") << false << qint64(0);
    QTest::newRow("read-only device") << true << qint64(0);
    QTest::newRow("read-only device, empty range") << true << qint64(1000);
}

void TestCloudFileSystem::downloadIntoUnwritableDevice()
{
    QFETCH(bool, open);
    QFETCH(qint64, from);
    put(QStringLiteral("f.bin"), pattern(100));
    QBuffer sink;
    if (open)
        sink.open(QIODevice::ReadOnly);
    QVariantMap metadata;
    QCOMPARE(thrown<Exception::DownloadDataError>([&] {
                 m_fs->download(Container, QStringLiteral("/f.bin"), from, 10, sink, metadata, QUuid());
             }),
             QStringLiteral("Error on write data to destination stream: the stream is not writable"));
}

void TestCloudFileSystem::downloadOfShrinkingFileFails()
{
    const QByteArray data = pattern(5 * 1024 * 1024);
    put(QStringLiteral("s.bin"), data);
    ShrinkingSink sink(abs(QStringLiteral("s.bin")), 30000);
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    const QString message = thrown<Exception::DownloadDataError>([&] {
        m_fs->download(Container, QStringLiteral("/s.bin"), sink, metadata, QUuid());
    });
    QVERIFY2(message.startsWith(QStringLiteral("Source file became shorter while reading:")),
             qPrintable(message));
    // What was written before the failing window stays.
    QVERIFY(!sink.data().isEmpty());
    QVERIFY(sink.data().size() < data.size());
    QVERIFY(data.startsWith(sink.data()));
}

void TestCloudFileSystem::downloadIntoDeviceTakingLess_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "g.bin";
    // Placeholder text in a name stays text in the message.
    QTest::newRow("percent in the name") << "a%2b%3/g.bin";
}

void TestCloudFileSystem::downloadIntoDeviceTakingLess()
{
    QFETCH(QString, name);
    put(name, pattern(1000));
    GreedySink sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    QCOMPARE(thrown<Exception::DownloadDataError>([&] {
                 m_fs->download(Container, QLatin1Char('/') + name, sink, metadata, QUuid());
             }),
             QStringLiteral("Error on write data to destination stream: path: ") + abs(name)
                 + QStringLiteral(" position: 0 data size: 1000"));
}

void TestCloudFileSystem::downloadNegativeStart()
{
    put(QStringLiteral("f.bin"), pattern(100));
    QVariantMap metadata;
    QVERIFY(!thrown<Exception::InvalidRequest>([&] {
                 m_fs->download(Container, QStringLiteral("/f.bin"), -5, 10, metadata, QUuid());
             }).startsWith('<'));
}

void TestCloudFileSystem::downloadUnreadableAsUnprivilegedUser()
{
    put(QStringLiteral("private.bin"), "secret");
    QCOMPARE(::chmod(QFile::encodeName(abs(QStringLiteral("private.bin"))).constData(), 0600), 0);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    QString message;
    {
        AsNobody nobody;
        REQUIRE_SETUP(nobody.ok(), "needs root to act as an unprivileged user");
        message = thrown<Exception::AccessDenied>([&] {
            m_fs->download(Container, QStringLiteral("/private.bin"), sink, metadata, QUuid());
        });
    }
    QCOMPARE(message, QStringLiteral("Permission denied"));
    QVERIFY(sink.data().isEmpty());
}

// ---------------------------------------------------------------- deletion, links, headers

void TestCloudFileSystem::deleteLastFilePrunesEmptyFolders()
{
    put(QStringLiteral("a/b/c/f.txt"), "f");
    m_fs->upload(Container, QStringLiteral("/a/b/c/d/"), QVariantMap(), QByteArray(), QUuid());
    QVERIFY(m_fs->delete_(Container, QJsonObject{{"Name", "/a/b/c/d/"}, {"isFolder", true}}));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("a/b/c/d"))));
    QVERIFY(m_fs->delete_(Container, QJsonObject{{"Name", "a/b/c/f.txt"}, {"isFolder", false}}));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("a"))));
    QVERIFY(QFileInfo(m_root).isDir());
}

void TestCloudFileSystem::deleteOnlyObjectKeepsTheRoot()
{
    put(QStringLiteral("only.txt"), "x");
    QVERIFY(m_fs->delete_(Container, QJsonObject{{"Name", "only.txt"}, {"isFolder", false}}));
    QVERIFY(QFileInfo(m_root).isDir());
    QVERIFY(QDir(m_root).isEmpty());
}

void TestCloudFileSystem::deleteStopsPruningAtANonEmptyFolder()
{
    put(QStringLiteral("a/keep.txt"), "k");
    put(QStringLiteral("a/b/c/f.txt"), "f");
    QVERIFY(m_fs->delete_(Container, QJsonObject{{"Name", "/a/b/c/f.txt"}, {"isFolder", false}}));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("a/b"))));
    QCOMPARE(get(QStringLiteral("a/keep.txt")), QByteArray("k"));
}

void TestCloudFileSystem::deleteEmptyFolderRecord()
{
    QVERIFY(QDir().mkpath(abs(QStringLiteral("x/y"))));
    put(QStringLiteral("x/other.txt"), "o");
    QVERIFY(m_fs->delete_(Container, QJsonObject{{"Name", "x/y/"}, {"isFolder", true}}));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("x/y"))));
    QVERIFY(QFileInfo::exists(abs(QStringLiteral("x/other.txt"))));
}

void TestCloudFileSystem::deleteFolderWithHiddenEntryFails()
{
    put(QStringLiteral("h/.hidden"), "h");
    QCOMPARE(thrown<Exception::Operation>([&] {
                 m_fs->delete_(Container, QJsonObject{{"Name", "/h/"}, {"isFolder", true}});
             }),
             abs(QStringLiteral("h")) + QStringLiteral(": Removed path is directory and not empty (")
                 + QString::fromLocal8Bit(std::strerror(ENOTEMPTY)) + QLatin1Char(')'));
    QVERIFY(QFileInfo::exists(abs(QStringLiteral("h/.hidden"))));
}

void TestCloudFileSystem::deleteMissing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("file") << "/missing.txt" << false;
    QTest::newRow("file in missing folder") << "/nowhere/f.txt" << false;
    QTest::newRow("folder") << "/nowhere/" << true;
}

void TestCloudFileSystem::deleteMissing()
{
    QFETCH(QString, name);
    QFETCH(bool, isFolder);
    put(QStringLiteral("f.txt"), "f");
    QString path = abs(name.mid(1));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QCOMPARE(thrown<Exception::NoContent>([&] {
                 m_fs->delete_(Container, QJsonObject{{"Name", name}, {"isFolder", isFolder}});
             }),
             path + QStringLiteral(": No Content (") + QString::fromLocal8Bit(std::strerror(ENOENT))
                 + QLatin1Char(')'));
    QVERIFY(QFileInfo::exists(abs(QStringLiteral("f.txt"))));
}

void TestCloudFileSystem::deleteRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::newRow("file above the root") << "/../outside/secret.txt" << false;
    QTest::newRow("file below a link out") << "/out/secret.txt" << false;
    QTest::newRow("folder above the root") << "../outside/" << true;
    QTest::newRow("link out as a folder") << "/out/" << true;
}

void TestCloudFileSystem::deleteRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, isFolder);
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    QVERIFY(thrown<Exception::InvalidObjectName>([&] {
                m_fs->delete_(Container, QJsonObject{{"Name", name}, {"isFolder", isFolder}});
            }).startsWith(QStringLiteral("The object path is not valid or leads outside the storage folder:")));
    QVERIFY(QFileInfo::exists(m_outside + QStringLiteral("/secret.txt")));
    QVERIFY(QFileInfo(abs(QStringLiteral("out"))).isSymLink());
}

void TestCloudFileSystem::deleteLinkOutRemovesOnlyTheLink()
{
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), abs(QStringLiteral("l/outfile"))) == false);
    QVERIFY(QDir().mkpath(abs(QStringLiteral("l"))));
    QVERIFY(QFile::link(m_outside + QStringLiteral("/secret.txt"), abs(QStringLiteral("l/outfile"))));
    QVERIFY(m_fs->delete_(Container, QJsonObject{{"Name", "/l/outfile"}, {"isFolder", false}}));
    QVERIFY(!QFileInfo(abs(QStringLiteral("l/outfile"))).isSymLink());
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("l"))));
    QVERIFY(QFileInfo::exists(m_outside + QStringLiteral("/secret.txt")));
    QVERIFY(QFileInfo::exists(m_outside));
}

void TestCloudFileSystem::deleteRootRecordIsRefused()
{
    for (const QString& name : {QStringLiteral("/"), QString(), QStringLiteral("/a/../")}) {
        QCOMPARE(thrown<Exception::Operation>([&] {
                     m_fs->delete_(Container, QJsonObject{{"Name", name}, {"isFolder", true}});
                 }),
                 m_root + QStringLiteral(": The storage folder itself cannot be removed"));
    }
    QVERIFY(QFileInfo(m_root).isDir());
}

void TestCloudFileSystem::deleteArrayIsUnsupported()
{
    put(QStringLiteral("f.txt"), "f");
    QCOMPARE(thrown<Exception::UnsupportedOperation>([&] {
                 m_fs->delete_(Container, QJsonArray{QJsonObject{{"Name", "/f.txt"}, {"isFolder", false}}});
             }),
             QStringLiteral("Operation is not supported in this cloud"));
    QVERIFY(QFileInfo::exists(abs(QStringLiteral("f.txt"))));
}

void TestCloudFileSystem::deleteFailureNamesThePathAndTheCause_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("error");
    QTest::newRow("file, read-only file system") << "/ro/f.txt" << false << "read-only" << EROFS;
    QTest::newRow("empty folder, read-only file system") << "/ro/empty/" << true << "read-only" << EROFS;
    QTest::newRow("empty folder that is a mount point") << "/mnt/" << true << "mount point" << EBUSY;
    QTest::newRow("folder not empty") << "/ro/" << true << "not empty" << ENOTEMPTY;
    QTest::newRow("folder holding only a hidden entry") << "/hidden/" << true << "not empty" << ENOTEMPTY;
    QTest::newRow("missing file") << "/ro/missing.txt" << false << "missing" << ENOENT;
    QTest::newRow("file in a missing folder") << "/nowhere/f.txt" << false << "missing" << ENOENT;
    QTest::newRow("missing folder") << "/nowhere/" << true << "missing" << ENOENT;
    QTest::newRow("file record of a folder") << "/ro/empty" << false << "a folder" << EISDIR;
    QTest::newRow("folder record of a file") << "/ro/f.txt/" << true << "a file" << ENOTDIR;
}

void TestCloudFileSystem::deleteFailureNamesThePathAndTheCause()
{
    QFETCH(QString, name);
    QFETCH(bool, isFolder);
    QFETCH(QString, cause);
    QFETCH(int, error);
    put(QStringLiteral("ro/f.txt"), "f");
    put(QStringLiteral("hidden/.h"), "h");
    QVERIFY(QDir().mkpath(abs(QStringLiteral("ro/empty"))));
    ScopedMount mount;
    if (cause == QLatin1String("read-only"))
        REQUIRE_SETUP(mount.readOnlyBind(abs(QStringLiteral("ro"))), "needs root for a read-only bind mount");
    else if (cause == QLatin1String("mount point"))
        REQUIRE_SETUP(mount.tmpfs(abs(QStringLiteral("mnt")), "1m"), "needs root to mount a tmpfs");

    const bool missing = cause == QLatin1String("missing") || cause == QLatin1String("a file");
    const auto remove = [&] { m_fs->delete_(Container, QJsonObject{{"Name", name}, {"isFolder", isFolder}}); };
    // A missing entry keeps the class every provider throws for it.
    const QString message = missing ? thrown<Exception::NoContent>(remove) : thrown<Exception::Operation>(remove);
    // The entry's own path and the system's words for the cause.
    QString path = abs(name.mid(1));
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    QVERIFY2(message.startsWith(path + QStringLiteral(": ")), qPrintable(message));
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("Unknown error")), qPrintable(message));
    QCOMPARE(QFileInfo::exists(path), cause != QLatin1String("missing"));
    QCOMPARE(get(QStringLiteral("ro/f.txt")), QByteArray("f"));
    QCOMPARE(get(QStringLiteral("hidden/.h")), QByteArray("h"));
}

void TestCloudFileSystem::emptyFolderFailureNamesThePathAndTheCause()
{
    QVERIFY(QDir().mkpath(abs(QStringLiteral("ro"))));
    ScopedMount mount;
    REQUIRE_SETUP(mount.readOnlyBind(abs(QStringLiteral("ro"))), "needs root for a read-only bind mount");
    const QString message = thrown<Exception::CreateObjectError>(
        [&] { m_fs->upload(Container, QStringLiteral("/ro/made/"), QVariantMap(), QByteArray(), QUuid()); });
    QVERIFY2(message.startsWith(abs(QStringLiteral("ro/made/")) + QStringLiteral(": Error on create empty folder (")),
             qPrintable(message));
    QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EROFS))), qPrintable(message));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("ro/made"))));
}

void TestCloudFileSystem::signUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("link");
    QTest::newRow("space") << "/docs/a b.txt" << "docs/a%20b.txt";
    QTest::newRow("non-ASCII") << QStringLiteral("/d/\u00e9.txt") << "d/%C3%A9.txt";
    QTest::newRow("reserved characters") << "/d/a#b?c.txt" << "d/a%23b%3Fc.txt";
    QTest::newRow("folder") << "/docs/" << "docs/";
}

void TestCloudFileSystem::signUrl()
{
    QFETCH(QString, path);
    QFETCH(QString, link);
    const QString expected = QString::fromLatin1(QUrl::fromLocalFile(m_root + QLatin1Char('/')).toEncoded()) + link;
    QCOMPARE(m_fs->signUrl(Container, path, true, QDateTime::currentDateTimeUtc()), expected);
    QCOMPARE(m_fs->signUrl(Container, path, false, QDateTime()), expected);
    QCOMPARE(QUrl(expected).toLocalFile(), m_root + path);
}

void TestCloudFileSystem::signUrlRefusesPathsOutOfTheRoot()
{
    QVERIFY(QFile::link(m_outside, abs(QStringLiteral("out"))));
    for (const QString& path : {QStringLiteral("/../../etc/passwd"), QStringLiteral("/out/secret.txt")}) {
        QVERIFY(!thrown<Exception::InvalidObjectName>([&] {
                     m_fs->signUrl(Container, path, false, QDateTime());
                 }).startsWith('<'));
    }
}

void TestCloudFileSystem::headersAreEmpty()
{
    put(QStringLiteral("f.txt"), "f");
    QVERIFY(m_fs->header(Container, QStringLiteral("/f.txt")).isEmpty());
    m_fs->setHeader(Container, QStringLiteral("/f.txt"), {{"X-A", "b"}});
    QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"f.txt"});
    QCOMPARE(get(QStringLiteral("f.txt")), QByteArray("f"));
}

// ---------------------------------------------------------------- confinement against a concurrent local writer

void TestCloudFileSystem::linkFlippedByALocalWriterNeverLeadsOut_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("flipFolder");
    for (const char* operation : {"download", "upload", "delete"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 below a flipped folder").arg(QLatin1String(operation))))
            << QString::fromLatin1(operation) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1 of a flipped file").arg(QLatin1String(operation))))
            << QString::fromLatin1(operation) << false;
    }
}

// A local writer swaps, over and over, a real folder (or file) inside the root with a link of
// the same name that leads out; no operation may ever read, write or remove outside.
void TestCloudFileSystem::linkFlippedByALocalWriterNeverLeadsOut()
{
    QFETCH(QString, operation);
    QFETCH(bool, flipFolder);
    constexpr int Tries = 3000;

    QFile outsideFile(m_outside + QStringLiteral("/f.txt"));
    QVERIFY(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.write("outside");
    outsideFile.close();
    put(QStringLiteral("d/f.txt"), "inside");
    // Keeps the folder from being pruned when its file goes.
    put(QStringLiteral("d/keep"), "k");
    const QString flipped = flipFolder ? abs(QStringLiteral("d")) : abs(QStringLiteral("d/f.txt"));
    const QString other = flipped + QStringLiteral(".alt");
    QVERIFY(QFile::link(flipFolder ? m_outside : m_outside + QStringLiteral("/f.txt"), other));
    const int insideFolder = ::open(QFile::encodeName(abs(QStringLiteral("d"))).constData(), O_RDONLY | O_DIRECTORY);
    QVERIFY(insideFolder >= 0);

    struct Flipping
    {
        std::atomic<bool> done{false};
        std::atomic<int> flips{0};
    };
    const auto flipping = std::make_shared<Flipping>();
    std::thread flipper([flipping, a = QFile::encodeName(flipped), b = QFile::encodeName(other)] {
        while (!flipping->done.load()) {
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++flipping->flips;
        }
    });
    const auto stopFlipping = [flipping, &flipper] {
        flipping->done.store(true);
        if (flipper.joinable())
            flipper.join();
    };
    // A check that fails in the loop ends the case: the flips end with it.
    const auto stopOnReturn = qScopeGuard(stopFlipping);

    int escapes = 0;
    int succeeded = 0;
    const QString object = operation == QLatin1String("upload") && flipFolder ? QStringLiteral("/d/new.txt")
                                                                              : QStringLiteral("/d/f.txt");
    for (int i = 0; i < Tries; ++i) {
        try {
            if (operation == QLatin1String("download")) {
                QVariantMap metadata;
                const QByteArray got = m_fs->download(Container, object, 0, 100, metadata, QUuid());
                if (got == "outside")
                    ++escapes;
            } else if (operation == QLatin1String("upload")) {
                m_fs->upload(Container, object, QVariantMap(), "written", QUuid());
            } else {
                m_fs->delete_(Container, QJsonObject{{"Name", object}, {"isFolder", false}});
            }
            ++succeeded;
        } catch (const NRQ::Exception::Base&) {
            // Refused or not found while the link was in place: both are fine.
        }
        const QStringList outside = QDir(m_outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QFile check(m_outside + QStringLiteral("/f.txt"));
        const bool intact = check.open(QIODevice::ReadOnly) && check.readAll() == "outside";
        if (!intact || outside != (QStringList{"f.txt", "secret.txt"})) {
            ++escapes;
            for (const QString& name : outside) {
                if (name != QLatin1String("secret.txt"))
                    QFile::remove(m_outside + QLatin1Char('/') + name);
            }
            QFile restore(m_outside + QStringLiteral("/f.txt"));
            QVERIFY(restore.open(QIODevice::WriteOnly));
            restore.write("outside");
        }
        if (operation == QLatin1String("delete")) {
            // What the delete took comes back: the inside file in the real folder, wherever
            // its name is now, and the link beside it.
            const int fd = ::openat(insideFolder, "f.txt", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
            if (fd >= 0) {
                QCOMPARE(::write(fd, "inside", 6), ssize_t(6));
                ::close(fd);
            }
            if (!flipFolder)
                ::symlinkat(QFile::encodeName(m_outside + QStringLiteral("/f.txt")).constData(), insideFolder, "f.txt.alt");
        }
    }
    stopFlipping();
    ::close(insideFolder);
    QVERIFY2(flipping->flips.load() > 0, "the writer never flipped the link");
    // Not refused wholesale: while the real entry was in place the operation did its work.
    QVERIFY2(succeeded > 0, "no try succeeded");
    QVERIFY2(escapes == 0, qPrintable(QStringLiteral("%1 of %2 tries reached outside the root (%3 succeeded)")
                                          .arg(escapes).arg(Tries).arg(succeeded)));
}

// ---------------------------------------------------------------- stop

void TestCloudFileSystem::uploadStopsWhileWaitingForBudget_data()
{
    QTest::addColumn<bool>("multipart");
    QTest::newRow("single") << false;
    QTest::newRow("multipart") << true;
}

void TestCloudFileSystem::uploadStopsWhileWaitingForBudget()
{
    QFETCH(bool, multipart);
    StopGuard guard;
    put(QStringLiteral("f.txt"), "old");
    QByteArray id;
    if (multipart)
        id = m_fs->beginMultipartUpload(Container, QStringLiteral("/f.txt"), QVariantMap());
    // One byte a second: the copy waits for budget after its first byte.
    NRQ::Cloud::Utility::Bandwidth::instance()->setFileSystemMaxSpeed(1);
    NRQ::Cloud::Utility::Bandwidth::instance()->refresh();
    QSharedPointer<StopAfterFirstRead> source(new StopAfterFirstRead("abcd"));
    source->open(QIODevice::ReadOnly);
    QCOMPARE(thrown<Exception::Terminated>([&] {
                 if (multipart)
                     m_fs->uploadMultipart(Container, QString(), id, 1, source, 4, QUuid());
                 else
                     m_fs->upload(Container, QStringLiteral("/f.txt"), QVariantMap(), source, 4, QUuid());
             }),
             QStringLiteral("Command is terminated by user"));
    QCOMPARE(source->reads, 1);
    QCOMPARE(get(QStringLiteral("f.txt")), QByteArray("old"));
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::uploadStopsWhileTheSourceIsSilent()
{
    StopGuard guard;
    QSharedPointer<SilentSource> source(new SilentSource);
    source->open(QIODevice::ReadOnly);
    QCOMPARE(thrown<Exception::Terminated>([&] {
                 m_fs->upload(Container, QStringLiteral("/f.txt"), QVariantMap(), source, 10, QUuid());
             }),
             QStringLiteral("Command is terminated by user"));
    // The wait is cut in slices short enough for a stop to end it at once.
    QVERIFY(!source->waits.isEmpty());
    QVERIFY2(source->waits.size() <= 2, qPrintable(QString::number(source->waits.size())));
    for (int wait : source->waits)
        QVERIFY2(wait > 0 && wait <= 100, qPrintable(QString::number(wait)));
    QVERIFY(!QFileInfo::exists(abs(QStringLiteral("f.txt"))));
    QVERIFY(leftovers(m_root).isEmpty());
}

void TestCloudFileSystem::downloadStopsWhenTheStopIsRaised()
{
    StopGuard guard;
    const QByteArray data = pattern(8 * 1024 * 1024);
    put(QStringLiteral("big.bin"), data);
    StopSink sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    QCOMPARE(thrown<Exception::Terminated>([&] {
                 m_fs->download(Container, QStringLiteral("/big.bin"), sink, metadata, QUuid());
             }),
             QStringLiteral("Command is terminated by user"));
    QVERIFY(sink.data().size() < data.size());
    QVERIFY(data.startsWith(sink.data()));
}

// ---------------------------------------------------------------- progress

namespace {

// The last record of the progress table under name, once it shows count bytes.
bool waitForCount(const QString& name, double count, const std::function<void()>& keepAlive)
{
    QElapsedTimer timer;
    timer.start();
    QString shown = QStringLiteral("no record");
    while (timer.elapsed() < 60000) {
        keepAlive();
        QJsonArray items;
        quint64 download = 0;
        quint64 upload = 0;
        NRQ::Cloud::Utility::Progress::instance()->progress(items, download, upload);
        for (const QJsonValue& value : items) {
            const QJsonObject record = value.toObject();
            if (record.value(QStringLiteral("name")).toString() != name)
                continue;
            if (record.value(QStringLiteral("count")).toDouble() == count)
                return true;
            shown = QStringLiteral("%1 bytes").arg(record.value(QStringLiteral("count")).toDouble());
        }
        QThread::msleep(5);
    }
    qWarning().noquote() << QStringLiteral("\"%1\" did not show %2 bytes within a minute: %3").arg(name).arg(count).arg(shown);
    return false;
}

} // namespace

void TestCloudFileSystem::transfersReportTheirProgress()
{
    NRQ::Cloud::Utility::ProgressReporter reporter;
    const QUuid up = QUuid::createUuid();
    const QUuid down = QUuid::createUuid();
    // Registrations are dropped until the channel is up, so they are repeated.
    QVERIFY(waitForCount(QStringLiteral("up"), 0, [&] {
        reporter.registrateUpload(up, QStringLiteral("up"), 10240, QUuid());
    }));
    QVERIFY(waitForCount(QStringLiteral("down"), 0, [&] {
        reporter.registrateDownload(down, QStringLiteral("down"), 10240, QUuid());
    }));

    m_fs->upload(Container, QStringLiteral("/p.bin"), QVariantMap(), pattern(10240), up);
    QVERIFY(waitForCount(QStringLiteral("up"), 10240, [] {}));
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QVariantMap metadata;
    m_fs->download(Container, QStringLiteral("/p.bin"), sink, metadata, down);
    QVERIFY(waitForCount(QStringLiteral("down"), 10240, [] {}));
    // A range reports what it copied, not what was asked for.
    m_fs->download(Container, QStringLiteral("/p.bin"), 10000, 1000, sink, metadata, down);
    QVERIFY(waitForCount(QStringLiteral("down"), 10480, [] {}));
}

// ---------------------------------------------------------------- the operations every provider shares

void TestCloudFileSystem::conformance_data()
{
    QTest::addColumn<QString>("operation");
    for (const QString& operation : NrqTest::ConnectionSuite::cases())
        QTest::newRow(qPrintable(operation)) << operation;
}

void TestCloudFileSystem::conformance()
{
    QFETCH(QString, operation);
    NrqTest::ConnectionSuite::Options options;
    options.container = Container;
    options.prefix = QStringLiteral("run/");
    options.partSize = 64 * 1024;
    // What the local folder's own behaviour fixes.
    options.etag = NrqTest::ConnectionSuite::Options::Etag::None;
    options.partTag = NrqTest::ConnectionSuite::Options::PartTag::Base64Md5;
    options.signedLink = NrqTest::ConnectionSuite::Options::SignedLink::LocalFile;
    options.listedNamesRooted = false;
    options.filePaths = true;
    options.listsParts = true;
    options.deleteMissingSucceeds = false;
    options.endReturnsEtag = false;
    options.missingObjectCode = 204;
    options.keepsMetadata = false;
    options.missingFolderListsEmpty = false;
    QString failure;
    try {
        NrqTest::ConnectionSuite::run(operation, *m_fs, options);
    } catch (const NRQ::Exception::Base& error) {
        failure = QStringLiteral("%1: %2").arg(QString::fromLatin1(typeid(error).name()), error.message());
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(leftovers(m_root).isEmpty());
}

QTEST_GUILESS_MAIN(TestCloudFileSystem)
#include "tst_cloudfilesystem.moc"
