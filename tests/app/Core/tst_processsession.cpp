// A process's liveness as the user's other processes see it: a child that holds its
// session is seen running until it ends, by SIGKILL or by returning, and then its lock
// file goes; this process's own id, empty and malformed ids are never another running
// process, and an ended one is seen ended by two readers that look at once; the start
// removes the files of ended sessions and keeps those of running ones, and empties the
// temporary-files folder only when no other window of the user runs, and not when the
// sessions folder cannot tell (a file stands in its place); its log gives the reason the
// files are kept: another window, or the sessions folder and why it is unusable. The
// sessions folder is private (0700) like the application's other folders, whatever the
// umask and however an earlier run left it, and one of another user's is not used.

#include "Core/apppaths.h"
#include "Core/processsession.h"
#include "Core/startup.h"

#include "skoveltest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

using NRQ::Skovel::Core::ProcessSession;

namespace {

// Role "hold": prints its session id and holds it until its standard input ends.
// Role "start": what a start does before the window.
int childMain(const QString& role)
{
    if (role == QLatin1String("start")) {
        NRQ::Skovel::Core::StartUp::beforeWindow();
        return 0;
    }
    if (role != QLatin1String("hold"))
        return 2;
    std::printf("session %s\n", qPrintable(ProcessSession::currentId()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QString lockFileOf(const QString& id)
{
    return ProcessSession::folderPath() + QLatin1Char('/') + QUuid(id).toString(QUuid::WithoutBraces)
           + QStringLiteral(".lock");
}

} // namespace

class ProcessSessionTest : public QObject
{
    Q_OBJECT

private slots:
    void runningChildIsSeenUntilItEnds_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("returned") << false;
    }

    void runningChildIsSeenUntilItEnds()
    {
        QFETCH(bool, killed);
        QProcess child;
        QString failure;
        const QString id = startHolder(child, &failure);
        QVERIFY2(!id.isEmpty(), qPrintable(failure));
        QVERIFY(ProcessSession::isOtherRunning(id));
        // Asked again: a reader's look leaves a running session as it was.
        QVERIFY(QFileInfo::exists(lockFileOf(id)));
        QVERIFY(ProcessSession::isOtherRunning(id));
        if (killed)
            ::kill(pid_t(child.processId()), SIGKILL);
        else
            child.closeWriteChannel();
        QVERIFY2(waitForEnd(child, &failure), qPrintable(failure));
        QCOMPARE(child.exitStatus() == QProcess::CrashExit, killed);
        QVERIFY(!ProcessSession::isOtherRunning(id));
        // The reader removed the ended session's file.
        QVERIFY(!QFileInfo::exists(lockFileOf(id)));
        QVERIFY(!ProcessSession::isOtherRunning(id));
    }

    void idsThatNameNoOtherProcess_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("this process") << ProcessSession::currentId();
        QTest::newRow("empty") << QString();
        QTest::newRow("not an id") << QStringLiteral("../../accounts");
        QTest::newRow("never seen") << QUuid::createUuid().toString();
    }

    void idsThatNameNoOtherProcess()
    {
        QFETCH(QString, id);
        QVERIFY(!ProcessSession::isOtherRunning(id));
    }

    // Each reader takes a lock of its own to look: the other's must not read as the
    // owner's. Two threads look at many ended sessions, starting each look together.
    void endedSessionIsEndedForTwoReadersAtOnce()
    {
        constexpr int Sessions = 1000;
        // This process's own session makes the folder.
        QVERIFY(ProcessSession::isHeld());
        QStringList ids;
        for (int i = 0; i < Sessions; ++i) {
            ids << QUuid::createUuid().toString();
            QFile file(lockFileOf(ids.last()));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        std::atomic<int> arrived{0};
        std::atomic<int> seenRunning{0};
        const auto reader = [&] {
            for (int i = 0; i < Sessions; ++i) {
                // Both readers reach session i before either looks at it.
                ++arrived;
                while (arrived.load() < 2 * (i + 1)) {
                }
                if (ProcessSession::isOtherRunning(ids.at(i)))
                    ++seenRunning;
            }
        };
        std::thread other(reader);
        reader();
        other.join();
        QCOMPARE(seenRunning.load(), 0);
        for (const QString& id : qAsConst(ids))
            QVERIFY2(!QFileInfo::exists(lockFileOf(id)), qPrintable(lockFileOf(id)));
    }

    void startRemovesOnlyEndedSessions()
    {
        QProcess child;
        QString failure;
        const QString running = startHolder(child, &failure);
        QVERIFY2(!running.isEmpty(), qPrintable(failure));
        // Files that ended sessions left: one that took its name, one cut off before.
        const QString ended = lockFileOf(QUuid::createUuid().toString());
        const QString unnamed = ProcessSession::folderPath() + QStringLiteral("/.") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                + QStringLiteral(".new");
        for (const QString& path : {ended, unnamed}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ProcessSession::start();
        QVERIFY(!QFileInfo::exists(ended));
        QVERIFY(!QFileInfo::exists(unnamed));
        QVERIFY(QFileInfo::exists(lockFileOf(running)));
        QVERIFY(QFileInfo::exists(lockFileOf(ProcessSession::currentId())));
        QVERIFY(ProcessSession::isOtherRunning(running));
        child.closeWriteChannel();
        QVERIFY2(waitForEnd(child, &failure), qPrintable(failure));
    }

    void startKeepsTheTemporaryFilesOfARunningWindow_data()
    {
        QTest::addColumn<bool>("otherWindow");
        QTest::addColumn<bool>("unusable");
        // What the start's log gives as the reason the files are kept, if any.
        QTest::addColumn<QString>("cause");
        QTest::newRow("another window runs") << true << false << QStringLiteral("Another window is running");
        QTest::newRow("no other window") << false << false << QString();
        QTest::newRow("no sessions folder can be made") << false << true << QStringLiteral("No session lock");
    }

    void startKeepsTheTemporaryFilesOfARunningWindow()
    {
        QFETCH(bool, otherWindow);
        QFETCH(bool, unusable);
        QFETCH(QString, cause);
        // A profile of its own, so that this process's session is no other window there.
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(profile.path()));
        const auto restore = qScopeGuard([&home] { qputenv("HOME", home); });
        QProcess holder;
        QString failure;
        if (otherWindow)
            QVERIFY2(!startHolder(holder, &failure).isEmpty(), qPrintable(failure));
        const QString temporary = NRQ::Skovel::Core::AppPaths().temporaryFilesPath();
        QVERIFY(!temporary.isEmpty());
        const QString inUse = temporary + QStringLiteral("in-use.bin");
        {
            QFile file(inUse);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("bytes of a running transfer") > 0);
        }
        if (unusable) {
            QVERIFY(QDir().mkpath(QFileInfo(ProcessSession::folderPath()).path()));
            QFile blocker(ProcessSession::folderPath());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(SkovelTest::runChild(QStringLiteral("start")), 0);
        QCOMPARE(QFileInfo::exists(inUse), otherWindow || unusable);
        const QString log = startLog();
        for (const QString& told : {QStringLiteral("Another window is running"), QStringLiteral("No session lock")})
            QVERIFY2(log.contains(told) == (told == cause), qPrintable(log));
        // The folder and why it cannot hold the locks, and what the window then cannot do.
        if (unusable)
            QVERIFY2(log.contains(QStringLiteral("the sessions folder %1 could not be made: it is not a folder")
                                      .arg(ProcessSession::folderPath()))
                         && log.contains(QStringLiteral("cannot be continued after a crash")),
                     qPrintable(log));
        if (unusable)
            QVERIFY(QFile::remove(ProcessSession::folderPath()));
        if (otherWindow) {
            holder.closeWriteChannel();
            QVERIFY2(waitForEnd(holder, &failure), qPrintable(failure));
        }
        QFile::remove(inUse);
    }

    void startMakesTheSessionsFolderPrivate_data()
    {
        // How the sessions folder stands before the start: -1 missing, else its mode.
        QTest::addColumn<int>("earlierMode");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("missing") << -1 << false;
        QTest::newRow("made 0755 by an earlier run") << 0755 << false;
        QTest::newRow("another user's") << 0700 << true;
    }

    void startMakesTheSessionsFolderPrivate()
    {
        QFETCH(int, earlierMode);
        QFETCH(bool, foreign);
        if (foreign && ::geteuid() != 0) {
            // CI runs as root: there the case must run, never skip.
            if (qgetenv("CI") == "true")
                QFAIL("needs root to give the folder to another user");
            QSKIP("needs root to give the folder to another user");
        }
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(profile.path()));
        // The common umask, which alone would give a new folder 0755.
        const mode_t umask = ::umask(022);
        const auto restore = qScopeGuard([&home, umask] {
            qputenv("HOME", home);
            ::umask(umask);
        });
        const QString sessions = ProcessSession::folderPath();
        if (earlierMode >= 0) {
            QVERIFY(QDir().mkpath(sessions));
            QCOMPARE(::chmod(QFile::encodeName(sessions).constData(), mode_t(earlierMode)), 0);
            if (foreign)
                QCOMPARE(::chown(QFile::encodeName(sessions).constData(), 65534, 65534), 0);
        }

        QCOMPARE(SkovelTest::runChild(QStringLiteral("start")), 0);

        const QString log = startLog();
        QCOMPARE(log.contains(QStringLiteral("No session lock")), foreign);
        if (foreign) {
            QVERIFY2(log.contains(QStringLiteral("the sessions folder %1 could not be made: it belongs to another user")
                                      .arg(sessions)),
                     qPrintable(log));
            // Left as its owner has it, and no lock file of the start's in it.
            QCOMPARE(modeOf(sessions), earlierMode);
            QCOMPARE(QDir(sessions).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        // Every folder below ~/.Pellox, the sessions folder among them.
        const QString top = profile.path() + QStringLiteral("/.Pellox");
        QStringList wider;
        QDirIterator it(top, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        QStringList folders{top};
        while (it.hasNext())
            folders << it.next();
        QVERIFY2(folders.contains(sessions), qPrintable(folders.join(QLatin1Char(' '))));
        for (const QString& folder : qAsConst(folders)) {
            if (modeOf(folder) != 0700)
                wider << QStringLiteral("%1 (%2)").arg(folder).arg(modeOf(folder), 0, 8);
        }
        QVERIFY2(wider.isEmpty(), qPrintable(wider.join(QLatin1Char(' '))));
    }

private:
    // What the starts in the current profile wrote to their log files.
    static QString startLog()
    {
        const QDir logs(NRQ::Skovel::Core::AppPaths().logPath());
        QString text;
        for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

    // Starts a child that holds its session; its id once it has it, or empty and why in failure.
    static QString startHolder(QProcess& child, QString* failure)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), QStringLiteral("hold"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForStarted(60000)) {
            *failure = QStringLiteral("the holder did not start: ") + child.errorString();
            return QString();
        }
        QByteArray output;
        while (!output.contains('\n')) {
            if (!child.waitForReadyRead(120000)) {
                *failure = QStringLiteral("the holder printed no session line (%1); it printed \"%2\", on its "
                                          "error output \"%3\"")
                               .arg(child.state() == QProcess::NotRunning ? QStringLiteral("it ended")
                                                                          : QStringLiteral("within 120 s"),
                                    QString::fromLocal8Bit(output),
                                    QString::fromLocal8Bit(child.readAllStandardError().right(2000)));
                return QString();
            }
            output += child.readAllStandardOutput();
        }
        const QByteArray line = output.left(output.indexOf('\n'));
        if (!line.startsWith("session ")) {
            *failure = QStringLiteral("the holder's first line is no session line: ") + QString::fromLocal8Bit(line);
            return QString();
        }
        return QString::fromLatin1(line.mid(8));
    }

    // The child has ended; how it did not in failure.
    static bool waitForEnd(QProcess& child, QString* failure)
    {
        if (child.waitForFinished(120000))
            return true;
        *failure = QStringLiteral("the holder did not end within 120 s; on its error output: \"%1\"")
                       .arg(QString::fromLocal8Bit(child.readAllStandardError().right(2000)));
        return false;
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(ProcessSessionTest, childMain)
#include "tst_processsession.moc"
