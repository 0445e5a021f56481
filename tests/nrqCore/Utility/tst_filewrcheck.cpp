#include "Utility/filewrcheck.h"

#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool inCi()
{
    return qgetenv("CI") == "true";
}

// Holds one kind of lock on a file for the life of the object.
class Lock
{
public:
    Lock(const QByteArray& path, const QString& kind)
    {
        m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return;
        if (kind == "none") {
            m_ok = true;
        } else if (kind == "posix write" || kind == "posix read" || kind == "posix write range") {
            struct flock lock = {};
            lock.l_type = kind == "posix read" ? F_RDLCK : F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = kind == "posix write range" ? 100 : 0;
            lock.l_len = kind == "posix write range" ? 10 : 0;
            m_ok = ::fcntl(m_fd, F_SETLK, &lock) == 0;
        } else if (kind == "ofd write") {
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            m_ok = ::fcntl(m_fd, F_OFD_SETLK, &lock) == 0;
        } else if (kind == "flock exclusive") {
            m_ok = ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
        } else if (kind == "flock shared") {
            m_ok = ::flock(m_fd, LOCK_SH | LOCK_NB) == 0;
        }
    }
    ~Lock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace

class TestFileWrCheck : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_file = m_dir->filePath("data").toUtf8();
        m_other = m_dir->filePath("other").toUtf8();
        QVERIFY(touch(m_file));
        QVERIFY(touch(m_other));
    }

    void lockKinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("onOtherFile");
        QTest::addColumn<int>("expected");
        QTest::newRow("no lock") << "none" << false << 0;
        QTest::newRow("posix write lock") << "posix write" << false << 1;
        QTest::newRow("posix write lock on a range") << "posix write range" << false << 1;
        QTest::newRow("posix read lock") << "posix read" << false << 0;
        QTest::newRow("open file description write lock") << "ofd write" << false << 1;
        QTest::newRow("exclusive flock") << "flock exclusive" << false << 1;
        QTest::newRow("shared flock") << "flock shared" << false << 0;
        QTest::newRow("write lock on another file") << "posix write" << true << 0;
    }
    void lockKinds()
    {
        QFETCH(QString, kind);
        QFETCH(bool, onOtherFile);
        QFETCH(int, expected);
        Lock lock(onOtherFile ? m_other : m_file, kind);
        QVERIFY(lock.ok());
        QCOMPARE(file_wr_check_name(m_file.constData()), expected);

        struct stat st;
        QCOMPARE(::stat(m_file.constData(), &st), 0);
        QCOMPARE(file_wr_check_ino(st.st_ino), expected);
    }

    void lockReleased()
    {
        {
            Lock lock(m_file, "posix write");
            QVERIFY(lock.ok());
            QCOMPARE(file_wr_check_name(m_file.constData()), 1);
        }
        QCOMPARE(file_wr_check_name(m_file.constData()), 0);
    }

    // A lock that another process waits for is listed twice; the waiting
    // entry must not count, the held one must.
    void waitingLockSkipped()
    {
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        // The child holds a read lock; the parent then asks for a write
        // lock and waits, so the table shows a waiting write lock only.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const int fd = ::open(m_file.constData(), O_RDONLY);
            struct flock lock = {};
            lock.l_type = F_RDLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
                ::_exit(1);
            char c = 'r';
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            ::sleep(30);
            ::_exit(0);
        }
        char c = 0;
        QCOMPARE(::read(ready[0], &c, 1), ssize_t(1));
        ::close(ready[0]);
        ::close(ready[1]);

        const pid_t waiter = ::fork();
        QVERIFY(waiter >= 0);
        if (waiter == 0) {
            const int fd = ::open(m_file.constData(), O_RDWR);
            struct flock lock = {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            ::fcntl(fd, F_SETLKW, &lock);
            ::_exit(0);
        }
        // Once the waiter is queued the table has "->" for it.
        bool waiting = false;
        QElapsedTimer timer;
        timer.start();
        while (!waiting && timer.elapsed() < 60000) {
            QFile locks("/proc/locks");
            if (locks.open(QIODevice::ReadOnly))
                waiting = locks.readAll().contains("->");
            if (!waiting)
                QTest::qWait(10);
        }
        const int result = file_wr_check_name(m_file.constData());
        ::kill(waiter, SIGKILL);
        ::kill(child, SIGKILL);
        ::waitpid(waiter, nullptr, 0);
        ::waitpid(child, nullptr, 0);
        QVERIFY2(waiting, "no queued lock (\"->\") in /proc/locks within a minute");
        QCOMPARE(result, 0);
    }

    void missingPath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("missing file") << QByteArray("/nonexistent/for/sure");
        QTest::newRow("empty path") << QByteArray("");
    }
    void missingPath()
    {
        QFETCH(QByteArray, path);
        QCOMPARE(file_wr_check_name(path.constData()), -1);
    }

    void nullPath()
    {
        QCOMPARE(file_wr_check_name(nullptr), -1);
    }

    // Without a lock table the probe cannot tell and says so.
    void noLockTable()
    {
        int status = 0;
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // A private mount namespace in which /proc has no lock table.
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") != 0)
                ::_exit(100);
            ::_exit(file_wr_check_name(m_file.constData()) + 10);
        }
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 100) {
            if (inCi())
                QFAIL("cannot hide /proc in a private mount namespace");
            QSKIP("cannot hide /proc in a private mount namespace");
        }
        QCOMPARE(WEXITSTATUS(status) - 10, -2);
    }

private:
    static bool touch(const QByteArray& path)
    {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    QScopedPointer<QTemporaryDir> m_dir;
    QByteArray m_file;
    QByteArray m_other;
};

QTEST_GUILESS_MAIN(TestFileWrCheck)
#include "tst_filewrcheck.moc"
