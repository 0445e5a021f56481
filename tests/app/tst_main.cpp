// The program itself, offscreen in a home of its own: the start-up clean-up (temporary
// files, old logs), the order of start-up and shut-down, the CA bundle and folders it
// makes, and where it places its window and what window state it saves.

#include "skoveltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each instance owns a separate numbered folder below the test's current home, app-1 for the first
// and app-2 for the next, so the logs and window state of one run can't be seen by another. The
// path methods return where the tests expect the program to read and write; the program reaches
// these places only through the variables set in environment().
class AppHome
{
public:
    // Only the two base folders are made here. Whatever the program needs below them it must
    // create itself, unless a test has written a file there beforehand.
    AppHome()
    {
        m_root = SkovelTest::currentHome()->root() + QStringLiteral("/app-%1").arg(++counter());
        QDir().mkpath(home() + QStringLiteral("/.config"));
        QDir().mkpath(temp());
    }

    QString home() const { return m_root + QStringLiteral("/home"); }
    QString temp() const { return m_root + QStringLiteral("/tmp"); }
    QString config() const { return home() + QStringLiteral("/.Pellox/PelloxSkovel"); }
    QString logs() const { return config() + QStringLiteral("/Logs"); }
    QString temporaryFiles() const
    {
        // The folder name holds the effective user id, for instance Pellox-1000 for user 1000. The
        // child process inherits that id, so both sides arrive at the same path.
        return temp() + QStringLiteral("/Pellox-%1/PelloxSkovel/TemporaryFiles").arg(::geteuid());
    }
    // QSettings puts "Unknown Organization" in the path when an application sets no organization
    // name. Setting one in the program would move this file, and the tests would then look in the
    // wrong place.
    QString windowState() const { return home() + QStringLiteral("/.config/Unknown Organization/PelloxSkovel.conf"); }

    QProcessEnvironment environment() const
    {
        // Starting from the real environment keeps PATH and library settings, while insert()
        // replaces the inherited values of the variables below.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        environment.insert(QStringLiteral("TMPDIR"), temp());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return environment;
    }

    void setWindowState(const QString& key, const QVariant& value) const
    {
        // The destructor of this local object writes the file, so the value is on disk before the
        // program is started.
        QSettings state(windowState(), QSettings::IniFormat);
        state.setValue(key, value);
    }

    // A key that was not saved gives an invalid QVariant, which callers see as a null rectangle or
    // false.
    QVariant windowStateValue(const QString& key) const
    {
        QSettings state(windowState(), QSettings::IniFormat);
        return state.value(key);
    }

    // Reads the whole log anew on each call. A log that can't be opened yet gives an empty list,
    // which lets runOnce() poll from the moment the program starts.
    QStringList logLines() const
    {
        QFile file(logs() + QStringLiteral("/log_PelloxSkovel.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    static int& counter()
    {
        static int n = 0;
        return n;
    }

    QString m_root;
};

// Makes the parent folders first, so a test can name a file deep in a home that is still empty. An
// existing file is cut to the new data, and a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& data = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the program, waits until its window is shown, asks it to quit as Ctrl+C does and
// waits for its end; false with the reason on any failure.
bool runOnce(const AppHome& home, QString* failure)
{
    const QString program = qEnvironmentVariable("NRQ_APP_BINARY");
    if (program.isEmpty()) {
        *failure = QStringLiteral("NRQ_APP_BINARY is not set: run this test through ctest");
        return false;
    }
    QProcess app;
    app.setProcessEnvironment(home.environment());
    // With both channels merged, readAll() in the failure messages also holds what the program
    // wrote to standard error.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(program, QStringList());
    if (!app.waitForStarted(10000)) {
        *failure = app.errorString();
        return false;
    }
    const auto shown = [&home] { return !home.logLines().filter(QStringLiteral("Main window shown")).isEmpty(); };
    // What ended the wait is told apart below.
    (void)QTest::qWaitFor([&] { return shown() || app.state() != QProcess::Running; }, 120000);
    // The end of the process is checked before the log, because a program can log its window and
    // then crash; that must be reported as an early end.
    if (app.state() != QProcess::Running) {
        *failure = QStringLiteral("the program ended early: ") + QString::fromLocal8Bit(app.readAll());
        return false;
    }
    if (!shown()) {
        app.kill();
        app.waitForFinished();
        *failure = QStringLiteral("the program logged no shown window within 120 s; its log ends: ")
                   + home.logLines().mid(qMax(0, home.logLines().size() - 20)).join(QLatin1Char('\n'));
        return false;
    }
    ::kill(pid_t(app.processId()), SIGINT);
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished();
        *failure = QStringLiteral("the program did not quit");
        return false;
    }
    // A program that does not handle SIGINT is ended by the signal, which QProcess reports as
    // CrashExit. A normal exit with code 0 therefore means that it caught the signal and shut down
    // by itself.
    if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0) {
        *failure = QStringLiteral("exit code %1: %2").arg(app.exitCode()).arg(QString::fromLocal8Bit(app.readAll()));
        return false;
    }
    return true;
}

// Leaves the parsing of relative times such as "10 days ago" to the touch command. execute()
// returns a negative value if the command can't be started or crashes, so that is false too.
bool touch(const QString& path, const QString& when)
{
    return QProcess::execute(QStringLiteral("touch"), {QStringLiteral("-d"), when, path}) == 0;
}

// The mask drops the file type and keeps the permission and special bits: a folder with st_mode
// 040700 gives 0700. A failed stat gives -1, which no real mode equals.
int modeOf(const QString& path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Each test prepares files in a fresh AppHome, lets runOnce() take the program through a full
// start and quit, and checks the disk only after the process has ended. The tests share no state,
// so their order does not matter.
class TestMain : public QObject
{
    Q_OBJECT

private slots:
    void firstStartAndQuit()
    {
        const AppHome home;
        // Left over from an earlier run.
        QVERIFY(writeFile(home.temporaryFiles() + QStringLiteral("/object.part_1")));
        QVERIFY(writeFile(home.temporaryFiles() + QStringLiteral("/sub/object.part_2")));
        QVERIFY(writeFile(home.logs() + QStringLiteral("/old.log")));
        QVERIFY(touch(home.logs() + QStringLiteral("/old.log"), QStringLiteral("10 days ago")));
        QVERIFY(writeFile(home.logs() + QStringLiteral("/recent.log")));

        QString failure;
        QVERIFY2(runOnce(home, &failure), qPrintable(failure));

        QVERIFY(!QFileInfo::exists(home.temporaryFiles() + QStringLiteral("/object.part_1")));
        QVERIFY(!QFileInfo::exists(home.temporaryFiles() + QStringLiteral("/sub")));
        QVERIFY(!QFileInfo::exists(home.logs() + QStringLiteral("/old.log")));
        QVERIFY(QFileInfo::exists(home.logs() + QStringLiteral("/recent.log")));

        const QStringList steps{QStringLiteral("Application started"), QStringLiteral("Main window shown"),
                                QStringLiteral("Event loop ended"),    QStringLiteral("Background work stopped"),
                                QStringLiteral("Volume watcher stopped"), QStringLiteral("Thread pool drained"),
                                QStringLiteral("Main window destroyed")};
        // Collects the steps in the order of the log. The comparison below then fails on a
        // missing, swapped or repeated step: a second "Main window shown" would give eight entries
        // against seven.
        QStringList seen;
        for (const QString& line : home.logLines()) {
            for (const QString& step : steps) {
                if (line.contains(step))
                    seen << step;
            }
        }
        QCOMPARE(seen, steps);

        // Writing the old logs above already created this folder with the mode the umask gives, so
        // the program has to restrict an existing folder as well.
        QCOMPARE(modeOf(home.config()), 0700);
        QCOMPARE(fileBytes(home.config() + QStringLiteral("/Certs/.cacerts.pem")),
                 fileBytes(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")));
        QVERIFY(QFileInfo::exists(home.config() + QStringLiteral("/settings.json")));

        // No saved geometry: the constructed size, centred on the default screen.
        const QRect saved = home.windowStateValue(QStringLiteral("Rect")).toRect();
        QCOMPARE(saved.size(), QSize(1000, 600));
        const QRect screen(0, 0, 800, 600);
        // The centre of the 800 x 600 screen is (399, 299). A 1000 pixel wide window centred there
        // starts at x = -100, so a negative left edge is expected. The tolerance of 8 is for the x
        // and y offsets added together.
        QVERIFY2((saved.center() - screen.center()).manhattanLength() <= 8,
                 qPrintable(QStringLiteral("%1,%2").arg(saved.center().x()).arg(saved.center().y())));
        QCOMPARE(home.windowStateValue(QStringLiteral("FullScreen")).toBool(), false);
    }

    void placement_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("kept");
        // This rectangle reaches to x = 1299 and y = 779, beyond the 800 x 600 screen, and must
        // still be kept.
        QTest::newRow("valid") << QRect(100, 80, 1200, 700) << true;
        // From these corners the width is 100 - 500 + 1 = -399, which makes the rectangle invalid;
        // in the next row the height is -799.
        QTest::newRow("left after right") << QRect(QPoint(500, 40), QPoint(100, 800)) << false;
        QTest::newRow("top below bottom") << QRect(QPoint(10, 900), QPoint(1200, 100)) << false;
    }

    void placement()
    {
        QFETCH(QRect, stored);
        QFETCH(bool, kept);
        const AppHome home;
        home.setWindowState(QStringLiteral("Rect"), stored);
        QString failure;
        QVERIFY2(runOnce(home, &failure), qPrintable(failure));
        const QRect saved = home.windowStateValue(QStringLiteral("Rect")).toRect();
        // A kept rectangle must come back unchanged. A rejected one falls back to the constructed
        // size, and only that size is compared here.
        if (kept)
            QCOMPARE(saved, stored);
        else
            QCOMPARE(saved.size(), QSize(1000, 600));
    }

    void fullScreen()
    {
        const AppHome home;
        home.setWindowState(QStringLiteral("Rect"), QRect(100, 80, 1200, 700));
        home.setWindowState(QStringLiteral("FullScreen"), true);
        QString failure;
        QVERIFY2(runOnce(home, &failure), qPrintable(failure));
        // The flag was already true before the run, so it is the changed rectangle below that
        // shows the program saved its state again.
        QCOMPARE(home.windowStateValue(QStringLiteral("FullScreen")).toBool(), true);
        // The full-screen geometry is what is saved.
        QVERIFY(home.windowStateValue(QStringLiteral("Rect")).toRect() != QRect(100, 80, 1200, 700));
    }

    void staleBundleIsReplaced()
    {
        const AppHome home;
        // A bundle with other content must not keep the program from putting the system's bundle
        // in its place.
        QVERIFY(writeFile(home.config() + QStringLiteral("/Certs/.cacerts.pem"), "stale"));
        QString failure;
        QVERIFY2(runOnce(home, &failure), qPrintable(failure));
        QCOMPARE(fileBytes(home.config() + QStringLiteral("/Certs/.cacerts.pem")),
                 fileBytes(QStringLiteral("/etc/ssl/certs/ca-certificates.crt")));
    }
};

SKOVEL_TEST_MAIN(TestMain)

#include "tst_main.moc"
