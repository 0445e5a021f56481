#include "Utility/fileutility.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace NRQ::Utility;

namespace {

// Collects every message while alive, so a test can check what was logged.
class MessageCapture
{
public:
    MessageCapture()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }

    static QStringList of(QtMsgType type)
    {
        QStringList texts;
        for (const auto& message : qAsConst(s_messages)) {
            if (message.first == type)
                texts.append(message.second);
        }
        return texts;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        s_messages.append(qMakePair(type, text));
    }

    static QList<QPair<QtMsgType, QString>> s_messages;
    QtMessageHandler m_previous;
};
QList<QPair<QtMsgType, QString>> MessageCapture::s_messages;

// A small file system of a given type mounted on a fresh folder.
class ScopedMount
{
public:
    ScopedMount(const char* type, const char* options)
    {
        if (!m_dir.isValid())
            return;
        m_ok = ::mount(type, path().toUtf8().constData(), type, 0, options) == 0;
        if (!m_ok)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~ScopedMount()
    {
        if (m_ok)
            ::umount2(path().toUtf8().constData(), MNT_DETACH);
    }

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    QString m_error = QStringLiteral("no folder");
};

bool inCi()
{
    return qgetenv("CI") == "true";
}

} // namespace

// Mounting needs privileges; only a developer's machine may lack them.
#define REQUIRE_MOUNT(m)                                                          \
    do {                                                                          \
        if (!(m).ok()) {                                                          \
            const QByteArray why = ("cannot mount: " + (m).error()).toUtf8();     \
            if (inCi())                                                           \
                QFAIL(why.constData());                                           \
            QSKIP(why.constData());                                               \
        }                                                                         \
    } while (false)

#define REQUIRE_ROOT()                                                            \
    do {                                                                          \
        if (::geteuid() != 0) {                                                   \
            if (inCi())                                                           \
                QFAIL("needs root");                                              \
            QSKIP("needs root");                                                  \
        }                                                                         \
    } while (false)

class TestFileUtility : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
    }

    // ---- preallocateFile ----

    void preallocateReservesWithoutGrowing_data()
    {
        QTest::addColumn<int>("existing");
        QTest::addColumn<quint64>("size");
        QTest::newRow("empty file") << 0 << quint64(1024 * 1024);
        QTest::newRow("file with data") << 5000 << quint64(1024 * 1024);
        QTest::newRow("one byte") << 0 << quint64(1);
    }
    void preallocateReservesWithoutGrowing()
    {
        QFETCH(int, existing);
        QFETCH(quint64, size);
        const QByteArray content(existing, 'q');
        const int fd = createFile(m_dir->filePath("part"), content);
        QVERIFY(fd >= 0);

        errno = 0;
        QVERIFY(preallocateFile(fd, size));
        ::fsync(fd);
        struct stat st;
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(existing));
        QVERIFY2(qint64(st.st_blocks) * 512 >= qint64(existing) + qint64(size),
                 qPrintable(QString::number(qint64(st.st_blocks) * 512)));
        ::close(fd);

        QFile file(m_dir->filePath("part"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }

    // Each call reserves after the data written so far, as ordered appends need.
    void preallocateCountsFromTheEnd()
    {
        const qint64 part = 256 * 1024;
        const int fd = createFile(m_dir->filePath("appends"), QByteArray());
        QVERIFY(fd >= 0);
        QVERIFY(preallocateFile(fd, quint64(part)));
        const std::vector<char> data(size_t(part), 'a');
        QCOMPARE(qint64(::write(fd, data.data(), data.size())), part);
        QVERIFY(preallocateFile(fd, quint64(part)));
        ::fsync(fd);
        struct stat st;
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(qint64(st.st_size), part);
        QVERIFY(qint64(st.st_blocks) * 512 >= 2 * part);
        ::close(fd);
    }

    void preallocateZeroBytes()
    {
        const int fd = createFile(m_dir->filePath("empty"), QByteArray());
        QVERIFY(fd >= 0);
        QVERIFY(preallocateFile(fd, 0));
        struct stat st;
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(0));
        ::close(fd);
    }

    void preallocateBadDescriptor_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expectedErrno");
        QTest::newRow("negative") << "negative" << EBADF;
        QTest::newRow("closed") << "closed" << EBADF;
        QTest::newRow("read-only") << "read-only" << EBADF;
        QTest::newRow("pipe") << "pipe" << ESPIPE;
    }
    void preallocateBadDescriptor()
    {
        QFETCH(QString, kind);
        QFETCH(int, expectedErrno);
        const QString path = m_dir->filePath("file");
        int fd = -1;
        int pipeFds[2] = {-1, -1};
        if (kind == "closed") {
            fd = createFile(path, QByteArray());
            ::close(fd);
        } else if (kind == "read-only") {
            ::close(createFile(path, QByteArray()));
            fd = ::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(fd >= 0);
        } else if (kind == "pipe") {
            QCOMPARE(::pipe(pipeFds), 0);
            fd = pipeFds[1];
        }

        MessageCapture capture;
        errno = 0;
        const bool result = preallocateFile(fd, 4096);
        const int error = errno;
        QVERIFY(!result);
        QCOMPARE(error, expectedErrno);
        QCOMPARE(MessageCapture::of(QtWarningMsg), QStringList());

        if (kind == "read-only")
            ::close(fd);
        if (kind == "pipe") {
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
    }

    void preallocateBeyondAnyFileSize()
    {
        const int fd = createFile(m_dir->filePath("huge"), QByteArray("x"));
        QVERIFY(fd >= 0);
        errno = 0;
        QVERIFY(!preallocateFile(fd, std::numeric_limits<quint64>::max()));
        QVERIFY(errno != 0);
        struct stat st;
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(1));
        ::close(fd);
    }

    void preallocateOnFullDisk()
    {
        ScopedMount disk("tmpfs", "size=1m");
        REQUIRE_MOUNT(disk);
        const int fd = createFile(disk.filePath("part"), QByteArray("abc"));
        QVERIFY(fd >= 0);

        MessageCapture capture;
        errno = 0;
        const bool result = preallocateFile(fd, 4 * 1024 * 1024);
        const int error = errno;
        QVERIFY(!result);
        QCOMPARE(error, ENOSPC);
        QCOMPARE(MessageCapture::of(QtWarningMsg), QStringList());
        struct stat st;
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(3));

        // What fits is still reserved.
        QVERIFY(preallocateFile(fd, 256 * 1024));
        ::close(fd);
    }

    void preallocateUnsupportedFileSystem()
    {
        // ramfs keeps pages in memory and has no fallocate.
        ScopedMount disk("ramfs", nullptr);
        REQUIRE_MOUNT(disk);
        const int fd = createFile(disk.filePath("part"), QByteArray());
        QVERIFY(fd >= 0);

        MessageCapture capture;
        QVERIFY(preallocateFile(fd, 4096));
        const QStringList warnings = MessageCapture::of(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(QRegularExpression(R"(^\[ NRQ \] \[ \d+ \] Operation file prealocate not supported for this filesystem$)")
                     .match(warnings.first())
                     .hasMatch(),
                 qPrintable(warnings.first()));
        struct stat st;
        QCOMPARE(::fstat(fd, &st), 0);
        QCOMPARE(qint64(st.st_size), qint64(0));
        ::close(fd);
    }

    // ---- validateFileType ----

    void validateFileType_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("error");
        const QString untouched = QStringLiteral("untouched");
        QTest::newRow("regular file") << "file" << 2 << untouched;
        QTest::newRow("folder") << "folder" << 2 << untouched;
        QTest::newRow("link to file") << "link-to-file" << 2 << untouched;
        QTest::newRow("link to folder") << "link-to-folder" << 2 << untouched;
        QTest::newRow("fifo") << "fifo" << 1 << "File is not intended for backup because it's a FIFO/pipe.";
        QTest::newRow("character device") << "chardev" << 1
                                          << "File is not intended for backup because it's a character device.";
        QTest::newRow("block device") << "blockdev" << 1
                                      << "File is not intended for backup because it's a block device.";
        QTest::newRow("socket") << "socket" << 1 << "File is not intended for backup because it's a socket.";
        QTest::newRow("dangling link") << "dangling" << 0 << QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("missing") << "missing" << 0 << QString::fromLocal8Bit(std::strerror(ENOENT));
        QTest::newRow("below a file") << "below-file" << 0 << QString::fromLocal8Bit(std::strerror(ENOTDIR));
    }
    void validateFileType()
    {
        QFETCH(QString, kind);
        QFETCH(int, expected);
        QFETCH(QString, error);
        const QString path = makeObject(kind);
        if (path.isEmpty() && kind == "blockdev" && !inCi())
            QSKIP("cannot make a block device node here");
        QVERIFY(!path.isEmpty());

        MessageCapture capture;
        QString text = QStringLiteral("untouched");
        QCOMPARE(NRQ::Utility::validateFileType(path, text), expected);
        QCOMPARE(text, error);

        const QStringList errors = MessageCapture::of(QtCriticalMsg);
        if (expected == 0) {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().endsWith("on init file stat: " + path + " message: " + error),
                     qPrintable(errors.first()));
        } else {
            QCOMPARE(errors, QStringList());
        }
    }

    // ---- lastModified / symlincLastModified ----

    void lastModified_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("noFollow");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("file") << "file" << false << kTargetTime;
        QTest::newRow("file, no-follow") << "file" << true << kTargetTime;
        QTest::newRow("link followed") << "link" << false << kTargetTime;
        QTest::newRow("link itself") << "link" << true << kLinkTime;
        QTest::newRow("dangling link itself") << "dangling" << true << kLinkTime;
        QTest::newRow("before 1970") << "old" << false << qint64(-86400 * 400);
    }
    void lastModified()
    {
        QFETCH(QString, kind);
        QFETCH(bool, noFollow);
        QFETCH(qint64, expected);
        const QString path = makeTimedObject(kind);
        QVERIFY(!path.isEmpty());

        const QDateTime result = NRQ::Utility::lastModified(QFileInfo(path), noFollow);
        QVERIFY(result.isValid());
        QCOMPARE(result.toSecsSinceEpoch(), expected);
        QCOMPARE(result.timeSpec(), Qt::LocalTime);
    }

    void lastModifiedRelativePath()
    {
        const QString path = makeTimedObject("file");
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir->path()));
        const QDateTime result = NRQ::Utility::lastModified(QFileInfo(QFileInfo(path).fileName()), false);
        QDir::setCurrent(saved);
        QCOMPARE(result.toSecsSinceEpoch(), kTargetTime);
    }

    void lastModifiedFailure_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("noFollow");
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("missing, no-follow") << "missing" << true;
        QTest::newRow("dangling link followed") << "dangling" << false;
    }
    void lastModifiedFailure()
    {
        QFETCH(QString, kind);
        QFETCH(bool, noFollow);
        const QString path = makeTimedObject(kind);

        MessageCapture capture;
        QVERIFY(!NRQ::Utility::lastModified(QFileInfo(path), noFollow).isValid());
        const QStringList errors = MessageCapture::of(QtCriticalMsg);
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.at(0).endsWith("on init file stat: " + path), qPrintable(errors.at(0)));
        QVERIFY2(errors.at(1).endsWith("Error message: " + QString::fromLocal8Bit(std::strerror(ENOENT))),
                 qPrintable(errors.at(1)));
    }

    void symlincLastModified_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("link") << "link" << true << kLinkTime;
        QTest::newRow("dangling link") << "dangling" << true << kLinkTime;
        QTest::newRow("regular file") << "file" << false << qint64(0);
        QTest::newRow("missing") << "missing" << false << qint64(0);
    }
    void symlincLastModified()
    {
        QFETCH(QString, kind);
        QFETCH(bool, valid);
        QFETCH(qint64, expected);
        const QString path = makeTimedObject(kind);

        MessageCapture capture;
        const QDateTime result = NRQ::Utility::symlincLastModified(QFileInfo(path));
        QCOMPARE(result.isValid(), valid);
        const QStringList errors = MessageCapture::of(QtCriticalMsg);
        if (valid) {
            QCOMPARE(result.toSecsSinceEpoch(), expected);
            QCOMPARE(errors, QStringList());
        } else {
            QCOMPARE(errors.size(), 1);
            QVERIFY2(errors.first().endsWith("file is not symlinc, path: " + path), qPrintable(errors.first()));
        }
    }

    // ---- changeOwnershipForPath ----

    void changeOwnership_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("unchanged");
        QTest::newRow("file three levels down") << "a/b/file" << QStringList{"a", "a/b", "a/b/file"} << QStringList{};
        QTest::newRow("folder") << "a/b" << QStringList{"a", "a/b"} << QStringList{"a/b/file"};
        QTest::newRow("folder with trailing slash") << "a/b/" << QStringList{"a", "a/b"} << QStringList{"a/b/file"};
        QTest::newRow("dot-dot inside") << "a/b/../b/file" << QStringList{"a", "a/b", "a/b/file"} << QStringList{};
        QTest::newRow("first level") << "a" << QStringList{"a"} << QStringList{"a/b", "a/b/file"};
    }
    void changeOwnership()
    {
        REQUIRE_ROOT();
        QFETCH(QString, target);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, unchanged);
        // The temporary folder belongs to another user; what the process
        // created below it is handed to that user.
        const QString top = m_dir->path();
        QCOMPARE(::chown(top.toUtf8().constData(), kUid, kGid), 0);
        QVERIFY(QDir(top).mkpath("a/b"));
        QVERIFY(touch(top + "/a/b/file"));
        const auto parentBefore = ownerOf(QFileInfo(top).absolutePath());

        QVERIFY(changeOwnershipForPath(top + "/" + target));
        for (const QString& entry : changed)
            QCOMPARE(ownerOf(top + "/" + entry), qMakePair(kUid, kGid));
        for (const QString& entry : unchanged)
            QCOMPARE(ownerOf(top + "/" + entry), qMakePair(::geteuid(), ::getegid()));
        QCOMPARE(ownerOf(top), qMakePair(kUid, kGid));
        QCOMPARE(ownerOf(QFileInfo(top).absolutePath()), parentBefore);
    }

    void changeOwnershipRelativePath()
    {
        REQUIRE_ROOT();
        const QString top = m_dir->path();
        QCOMPARE(::chown(top.toUtf8().constData(), kUid, kGid), 0);
        QVERIFY(QDir(top).mkpath("a"));
        QVERIFY(touch(top + "/a/file"));
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(top + "/a"));
        const bool result = changeOwnershipForPath("file");
        QDir::setCurrent(saved);
        QVERIFY(result);
        QCOMPARE(ownerOf(top + "/a/file"), qMakePair(kUid, kGid));
        QCOMPARE(ownerOf(top + "/a"), qMakePair(kUid, kGid));
    }

    // A link among the entries is handed over itself; its target, which may
    // lie anywhere, keeps its owner.
    void changeOwnershipLeavesLinkTargets()
    {
        REQUIRE_ROOT();
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString victim = outside.filePath("victim");
        QVERIFY(touch(victim));
        const QString top = m_dir->path();
        QCOMPARE(::chown(top.toUtf8().constData(), kUid, kGid), 0);
        const QString link = top + "/link";
        QVERIFY(QFile::link(victim, link));

        QVERIFY(changeOwnershipForPath(link));
        QCOMPARE(ownerOf(link), qMakePair(kUid, kGid));
        QCOMPARE(ownerOf(victim), qMakePair(::geteuid(), ::getegid()));
    }

    void changeOwnershipUpToRoot()
    {
        // Every folder up to / has the path's owner: nothing to do.
        const QString path = m_dir->filePath("file");
        QVERIFY(touch(path));
        const uid_t owner = ownerOf(path).first;
        for (QString folder = m_dir->path();; folder = QFileInfo(folder).absolutePath()) {
            if (ownerOf(folder).first != owner)
                QSKIP("the temporary folder has an ancestor of another owner");
            if (folder == "/")
                break;
        }
        const auto before = ownerOf(path);
        QVERIFY(changeOwnershipForPath(path));
        QCOMPARE(ownerOf(path), before);
    }

    void changeOwnershipMissingPath()
    {
        const QString path = m_dir->filePath("missing/file");
        MessageCapture capture;
        QVERIFY(!changeOwnershipForPath(path));
        const QStringList warnings = MessageCapture::of(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains("Error on change owner for path:"), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().endsWith(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(warnings.first()));
    }

    // The first failing entry ends the walk with a warning naming it.
    void changeOwnershipStopsAtFirstFailure()
    {
        REQUIRE_ROOT();
        ScopedMount disk("tmpfs", "size=1m");
        REQUIRE_MOUNT(disk);
        const QString top = disk.filePath("home");
        QVERIFY(QDir().mkpath(top + "/a"));
        QVERIFY(touch(top + "/a/file"));
        QCOMPARE(::chown(top.toUtf8().constData(), kUid, kGid), 0);
        QCOMPARE(::mount(nullptr, disk.path().toUtf8().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

        MessageCapture capture;
        QVERIFY(!changeOwnershipForPath(top + "/a/file"));
        const QStringList warnings = MessageCapture::of(QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().endsWith("Error on change owner for path: " + top + "/a message: "
                                           + QString::fromLocal8Bit(std::strerror(EROFS))),
                 qPrintable(warnings.first()));
        QCOMPARE(ownerOf(top + "/a/file"), qMakePair(::geteuid(), ::getegid()));
    }

private:
    static constexpr qint64 kTargetTime = 1000000000;
    static constexpr qint64 kLinkTime = 1500000000;
    static constexpr uid_t kUid = 4242;
    static constexpr gid_t kGid = 4343;

    static int createFile(const QString& path, const QByteArray& content)
    {
        const int fd = ::open(path.toUtf8().constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && !content.isEmpty() && ::write(fd, content.constData(), size_t(content.size())) != content.size()) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool touch(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly);
    }

    static QPair<uid_t, gid_t> ownerOf(const QString& path)
    {
        struct stat st;
        if (::lstat(path.toUtf8().constData(), &st) != 0)
            return qMakePair(uid_t(-1), gid_t(-1));
        return qMakePair(st.st_uid, st.st_gid);
    }

    static bool setTime(const QString& path, qint64 seconds, bool noFollow)
    {
        struct timespec times[2];
        times[0].tv_sec = time_t(seconds);
        times[0].tv_nsec = 0;
        times[1] = times[0];
        return ::utimensat(AT_FDCWD, path.toUtf8().constData(), times, noFollow ? AT_SYMLINK_NOFOLLOW : 0) == 0;
    }

    QString makeObject(const QString& kind)
    {
        const QString path = m_dir->filePath(kind);
        const QString target = m_dir->filePath("target");
        const QString folder = m_dir->filePath("target-folder");
        if (kind == "file" || kind == "old") {
            if (!touch(path))
                return {};
        } else if (kind == "folder") {
            if (!QDir().mkdir(path))
                return {};
        } else if (kind == "link-to-file" || kind == "link") {
            if (!touch(target) || !QFile::link(target, path))
                return {};
        } else if (kind == "link-to-folder") {
            if (!QDir().mkdir(folder) || !QFile::link(folder, path))
                return {};
        } else if (kind == "dangling") {
            if (!QFile::link(m_dir->filePath("nowhere"), path))
                return {};
        } else if (kind == "fifo") {
            if (::mkfifo(path.toUtf8().constData(), 0600) != 0)
                return {};
        } else if (kind == "chardev") {
            return QStringLiteral("/dev/null");
        } else if (kind == "blockdev") {
            // loop device numbers; the node need not have a device behind it.
            if (::mknod(path.toUtf8().constData(), S_IFBLK | 0600, makedev(7, 200)) != 0)
                return {};
        } else if (kind == "socket") {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            struct sockaddr_un address;
            std::memset(&address, 0, sizeof address);
            address.sun_family = AF_UNIX;
            const QByteArray name = path.toUtf8();
            if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
                return {};
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (!bound)
                return {};
        } else if (kind == "missing") {
            // nothing made
        } else if (kind == "below-file") {
            if (!touch(m_dir->filePath("plain")))
                return {};
            return m_dir->filePath("plain/child");
        } else {
            return {};
        }
        return path;
    }

    QString makeTimedObject(const QString& kind)
    {
        const QString path = makeObject(kind);
        if (path.isEmpty())
            return {};
        if (kind == "file" && !setTime(path, kTargetTime, false))
            return {};
        if (kind == "old" && !setTime(path, -86400 * 400, false))
            return {};
        if (kind == "link") {
            if (!setTime(m_dir->filePath("target"), kTargetTime, false) || !setTime(path, kLinkTime, true))
                return {};
        }
        if (kind == "dangling" && !setTime(path, kLinkTime, true))
            return {};
        return path;
    }

    QScopedPointer<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestFileUtility)
#include "tst_fileutility.moc"
