// A process's liveness as the user's other processes see it: a child that holds its
// session is seen running until it ends, by SIGKILL or by returning, and then its lock
// file goes; this process's own id, empty and malformed ids are never another running
// process; the start removes the files of ended sessions and keeps those of running ones.

#include "Core/processsession.h"

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

using NRQ::Skovel::Core::ProcessSession;

namespace {

// Role "hold": prints its session id and holds it until its standard input ends.
int childMain(const QString& role)
{
    if (role != QLatin1String("hold"))
        return 2;
    std::printf("session %s\n", qPrintable(ProcessSession::currentId()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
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
        const QString id = startHolder(child);
        QVERIFY(!id.isEmpty());
        QVERIFY(ProcessSession::isOtherRunning(id));
        // Asked again: a reader's look leaves a running session as it was.
        QVERIFY(QFileInfo::exists(lockFileOf(id)));
        QVERIFY(ProcessSession::isOtherRunning(id));
        if (killed)
            ::kill(pid_t(child.processId()), SIGKILL);
        else
            child.closeWriteChannel();
        QVERIFY(child.waitForFinished(30000));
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

    void startRemovesOnlyEndedSessions()
    {
        QProcess child;
        const QString running = startHolder(child);
        QVERIFY(!running.isEmpty());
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
        QVERIFY(child.waitForFinished(30000));
    }

private:
    // Starts a child that holds its session; its id once it has it.
    static QString startHolder(QProcess& child)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(SkovelTest::childVariable()), QStringLiteral("hold"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        if (!child.waitForStarted(10000))
            return QString();
        QByteArray output;
        while (!output.contains('\n')) {
            if (!child.waitForReadyRead(30000))
                return QString();
            output += child.readAllStandardOutput();
        }
        const QByteArray line = output.left(output.indexOf('\n'));
        return line.startsWith("session ") ? QString::fromLatin1(line.mid(8)) : QString();
    }
};

SKOVEL_TEST_MAIN_WITH_CHILD(ProcessSessionTest, childMain)
#include "tst_processsession.moc"
