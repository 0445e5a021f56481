#include "Log/logmanager.h"
#include "Log/nrqdebug.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>

using NRQ::LogManager;

namespace {

Q_LOGGING_CATEGORY(testLogDebug, "d.nrq.log")

const char kChildScenario[] = "NRQ_LOGMANAGER_CHILD";
const char kChildDir[] = "NRQ_LOGMANAGER_DIR";
const char kChildArg[] = "NRQ_LOGMANAGER_ARG";
const char kChildLevel[] = "NRQ_LOGMANAGER_LEVEL";
const char kDrawingEnd[] = "The app has been shut down unexpectedly, please contact Support. Signal:";

void configure(const QString& dir, LogManager::LogLevel level, const QString& prefix = QStringLiteral("TKV_LOG"))
{
    LogManager& manager = LogManager::instance();
    manager.setLogPath(dir);
    manager.setAppPrefix(prefix);
    manager.setOutToFile(true);
    manager.setOutToStream(false);
    manager.setRawOutput(false);
    manager.setVerbose(false);
    manager.setLogLevel(level);
    manager.reconfigure();
}

QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QStringList logFiles(const QString& dir, const QString& prefix)
{
    return QDir(dir).entryList({QStringLiteral("log_%1*.log").arg(prefix)}, QDir::Files, QDir::Name);
}

// --- child scenarios: run in a fresh process, before QtTest takes main ---------------------------

void childConfigure(bool crashHandler)
{
    LogManager& manager = LogManager::instance();
    manager.setLogPath(QString::fromLocal8Bit(qgetenv(kChildDir)));
    manager.setOutToFile(true);
    manager.setCrashHandler(crashHandler);
    manager.setLogLevel(static_cast<LogManager::LogLevel>(qEnvironmentVariableIntValue(kChildLevel)));
}

int childInterrupt(bool initBeforeApp)
{
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    childConfigure(true);
    if (initBeforeApp)
        LogManager::instance().init();
    QCoreApplication app(argc, argv);
    LogManager::instance().init();
    // Repeated set-up must not add a second interrupt watcher.
    LogManager::instance().reconfigure();
    // A guard so a lost signal ends the child instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    QTimer::singleShot(0, [] { std::raise(SIGINT); });
    const int first = app.exec();
    guard.start(10000);
    QTimer::singleShot(0, [] { std::raise(SIGINT); });
    const int second = app.exec();
    std::printf("first=%d second=%d\n", first, second);
    return 0;
}

int childFatal(int signal)
{
    childConfigure(true);
    const int rollOut = qEnvironmentVariableIntValue("NRQ_LOGMANAGER_ROLL");
    if (rollOut > 0)
        LogManager::setRollOutSizeForTests(static_cast<std::size_t>(rollOut));
    LogManager::instance().init();
    for (int i = 0; i < 40; ++i)
        NRQ::NrqDebug("NRQ").warning() << "filler" << i;
    NRQ::NrqDebug("NRQ").warning() << "before crash";
    if (signal < 0)
        qFatal("fatal probe");
    if (signal == 0) {
        // A real invalid write (to a read-only page), not a raised signal.
        void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED)
            *static_cast<volatile int*>(page) = 1;
    }
    std::raise(signal);
    return 3;
}

int childRaw()
{
    childConfigure(false);
    LogManager& manager = LogManager::instance();
    manager.setRawOutput(true);
    manager.init();
    manager.init();
    manager.reconfigure();
    NRQ::NrqDebug("NRQ").warning() << "echo-probe";
    return 0;
}

int runChildScenario()
{
    const QByteArray scenario = qgetenv(kChildScenario);
    if (scenario.isEmpty())
        return 0;
    int rc = 2;
    if (scenario == "interrupt")
        rc = childInterrupt(qEnvironmentVariableIntValue(kChildArg) != 0);
    else if (scenario == "fatal")
        rc = childFatal(qEnvironmentVariableIntValue(kChildArg));
    else if (scenario == "raw")
        rc = childRaw();
    std::fflush(stdout);
    std::exit(rc);
}

const int g_childScenario = runChildScenario();

struct ChildResult
{
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QString out;
};

ChildResult runChild(const QString& dir, const QString& scenario, int arg, int level = LogManager::Low,
                     int rollOut = 0, const QString& timeZone = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!timeZone.isEmpty())
        env.insert(QStringLiteral("TZ"), timeZone);
    env.insert(QString::fromLatin1(kChildScenario), scenario);
    env.insert(QString::fromLatin1(kChildDir), dir);
    env.insert(QString::fromLatin1(kChildArg), QString::number(arg));
    env.insert(QString::fromLatin1(kChildLevel), QString::number(level));
    env.insert(QStringLiteral("NRQ_LOGMANAGER_ROLL"), QString::number(rollOut));
    // Crashes are expected here; no core files.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":disable_coredump=1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    ChildResult result;
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        return result;
    }
    result.status = child.exitStatus();
    result.exitCode = child.exitCode();
    result.out = QString::fromUtf8(child.readAllStandardOutput());
    return result;
}

} // namespace

class TestLogManager : public QObject
{
    Q_OBJECT

private:
    QString m_dir;
    QScopedPointer<QTemporaryDir> m_temp;

    QString logPath(const QString& prefix = QStringLiteral("TKV_LOG")) const
    {
        return m_dir + QStringLiteral("/log_") + prefix + QStringLiteral(".log");
    }

private slots:
    void init()
    {
        m_temp.reset(new QTemporaryDir);
        QVERIFY(m_temp->isValid());
        m_dir = m_temp->path();
    }

    void cleanup()
    {
        LogManager::setRollOutSizeForTests(2097152);
        LogManager& manager = LogManager::instance();
        manager.setOutToFile(false);
        manager.setVerbose(false);
        manager.setLogLevel(LogManager::Low);
        manager.reconfigure();
        m_temp.reset();
    }

    void filterByLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("tag");

        const char* kinds[] = {"debug", "info", "infoH", "warning", "critical"};
        const char* tags[] = {"[DEBUG]: ", "[INFO]: ", "[INFO]: ", "[WARNING]: ", "[ERROR]: "};
        // Which kinds each level writes: debug, info, infoH, warning, critical.
        const struct
        {
            int level;
            bool written[5];
        } levels[] = {
            {0, {false, false, false, false, false}},
            {1, {false, true, false, true, true}},
            {2, {false, true, true, true, true}},
            {3, {true, true, true, true, true}},
            {42, {false, true, false, true, true}},
        };
        for (const auto& row : levels) {
            for (int kind = 0; kind < 5; ++kind) {
                QTest::addRow("level %d %s", row.level, kinds[kind])
                    << row.level << kind << (row.written[kind] ? QString::fromLatin1(tags[kind]) : QString());
            }
        }
    }
    void filterByLevel()
    {
        QFETCH(int, level);
        QFETCH(int, kind);
        QFETCH(QString, tag);
        configure(m_dir, static_cast<LogManager::LogLevel>(level));

        NRQ::NrqDebug log("NRQ");
        switch (kind) {
        case 0: log.debug() << "probe"; break;
        case 1: log.info() << "probe"; break;
        case 2: log.infoH() << "probe"; break;
        case 3: log.warning() << "probe"; break;
        default: log.critical() << "probe"; break;
        }
        NRQ::NrqDebug("NRQ").warning() << "marker";

        const QString text = readFile(logPath());
        const QRegularExpression line(QStringLiteral("\\] \\[ \\d+ \\] probe\\n"));
        if (tag.isEmpty()) {
            QVERIFY2(!text.contains(line), qPrintable(text));
        } else {
            QVERIFY2(text.contains(QRegularExpression(QRegularExpression::escape(tag) + QStringLiteral(
                         "\\[ NRQ \\] \\[ \\d+ \\] probe\\n"))),
                     qPrintable(text));
        }
        // The marker proves the file was written at all, except where logging is off.
        QCOMPARE(text.contains(QStringLiteral("marker")), level != 0);
    }

    void levelZeroWritesNoLineAtAll()
    {
        configure(m_dir, LogManager::Disable);
        NRQ::NrqDebug("NRQ").debug() << "a";
        NRQ::NrqDebug("NRQ").info() << "b";
        NRQ::NrqDebug("NRQ").warning() << "c";
        NRQ::NrqDebug("NRQ").critical() << "d";
        qDebug() << "plain";
        qWarning() << "plain";
        QCOMPARE(readFile(logPath()), QString());
    }

    void lineFormat()
    {
        configure(m_dir, LogManager::Low);
        NRQ::NrqDebug("NRC").warning() << "Disk full";
        const QStringList lines = readFile(logPath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QRegularExpression form(QStringLiteral(
            "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2},\\d{6} \\[WARNING\\]: \\[ NRC \\] \\[ \\d+ \\] Disk full$"));
        QVERIFY2(form.match(lines.first()).hasMatch(), qPrintable(lines.first()));
        // Local time of the record, to the minute it was written in.
        const QDateTime stamp = QDateTime::fromString(lines.first().left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY(stamp.isValid());
        QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 60);
    }

    void recordTextVerbatim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("format specifiers") << "%datetime %level %msg %% %v";
        QTest::newRow("non-ASCII") << QStringLiteral("Grüße ✓ € 日本");
        QTest::newRow("quotes and backslash") << "say \"hi\" C:\\path";
    }
    void recordTextVerbatim()
    {
        QFETCH(QString, text);
        configure(m_dir, LogManager::Low);
        NRQ::NrqDebug("NRQ").warning() << text;
        QVERIFY2(readFile(logPath()).endsWith(QStringLiteral("] ") + text + QLatin1Char('\n')),
                 qPrintable(readFile(logPath())));
    }

    void libpngWarnings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        QTest::newRow("libpng") << "libpng warning: iCCP: known incorrect sRGB profile" << false;
        QTest::newRow("png") << "png warning" << true;
        QTest::newRow("upper case") << "LIBPNG warning" << true;
        QTest::newRow("libpng inside") << "from libpng" << true;
    }
    void libpngWarnings()
    {
        QFETCH(QString, text);
        QFETCH(bool, written);
        configure(m_dir, LogManager::Low);
        qWarning().noquote() << text;
        QCOMPARE(readFile(logPath()).contains(text), written);
    }

    void verboseFormat_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no function")
            << true << "x" << QByteArray() << QByteArray("d.nrq.log") << 0
            << "x\n\tFunction: \n\tCategory: d.nrq.log\n\tLine: 0";
        QTest::newRow("all fields")
            << true << "upload failed" << QByteArray("void Upload::run()") << QByteArray("default") << 42
            << "upload failed\n\tFunction: void Upload::run()\n\tCategory: default\n\tLine: 42";
        QTest::newRow("placeholders in text")
            << true << "50%2 done %1" << QByteArray("f") << QByteArray("c") << 7
            << "50%2 done %1\n\tFunction: f\n\tCategory: c\n\tLine: 7";
        QTest::newRow("not verbose")
            << false << "x" << QByteArray("f") << QByteArray("c") << 7 << "x";
    }
    void verboseFormat()
    {
        QFETCH(bool, verbose);
        QFETCH(QString, text);
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, category);
        QFETCH(int, line);
        QFETCH(QString, expected);
        LogManager::instance().setVerbose(verbose);
        const QMessageLogContext context(nullptr, line, function.isNull() ? nullptr : function.constData(),
                                         category.isNull() ? nullptr : category.constData());
        QCOMPARE(NRQ::logFormat(QtDebugMsg, context, text), expected);
        LogManager::instance().setVerbose(false);
    }

    void verboseRecordInFile()
    {
        configure(m_dir, LogManager::Debug);
        LogManager::instance().setVerbose(true);
        QMessageLogger(nullptr, 0, nullptr).debug(testLogDebug).noquote() << "x";
        LogManager::instance().setVerbose(false);
        QVERIFY2(readFile(logPath()).endsWith(
                     QStringLiteral("[DEBUG]: x\n\tFunction: \n\tCategory: d.nrq.log\n\tLine: 0\n")),
                 qPrintable(readFile(logPath())));
    }

    void rollOutKeepsEveryLine_data()
    {
        QTest::addColumn<int>("rollOut");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("folder");
        // A few roll-outs, and many within the same second.
        QTest::newRow("few") << 2000 << 100 << QString();
        QTest::newRow("many") << 200 << 400 << QString();
        QTest::newRow("non-ASCII folder") << 1000 << 100 << QStringLiteral("Protokolle für Jürgen");
    }
    void rollOutKeepsEveryLine()
    {
        QFETCH(int, rollOut);
        QFETCH(int, lines);
        QFETCH(QString, folder);
        if (!folder.isEmpty()) {
            QVERIFY(QDir(m_dir).mkdir(folder));
            m_dir += QLatin1Char('/') + folder;
        }
        LogManager::setRollOutSizeForTests(static_cast<std::size_t>(rollOut));
        configure(m_dir, LogManager::Low);
        for (int i = 0; i < lines; ++i)
            NRQ::NrqDebug("NRQ").warning() << QStringLiteral("line-%1").arg(i, 4, 10, QLatin1Char('0'));

        const QStringList files = logFiles(m_dir, QStringLiteral("TKV_LOG"));
        QVERIFY2(files.size() > 2, qPrintable(files.join(QLatin1Char(' '))));
        QVERIFY(files.contains(QStringLiteral("log_TKV_LOG.log")));
        const QRegularExpression rolledName(QStringLiteral("^log_TKV_LOG_\\d{14}(_\\d+)?\\.log$"));
        QString all;
        for (const QString& name : files) {
            if (name != QLatin1String("log_TKV_LOG.log"))
                QVERIFY2(rolledName.match(name).hasMatch(), qPrintable(name));
            all += readFile(m_dir + QLatin1Char('/') + name);
        }
        for (int i = 0; i < lines; ++i) {
            const QString probe = QStringLiteral("] line-%1\n").arg(i, 4, 10, QLatin1Char('0'));
            QVERIFY2(all.count(probe) == 1, qPrintable(probe));
        }
    }

    void failedRollOutIsLogged()
    {
        // Roll-out appends a time stamp, which takes this name past the file-name limit.
        const QString prefix(240, QLatin1Char('p'));
        // Larger than the note itself, which names both long paths.
        LogManager::setRollOutSizeForTests(1500);
        configure(m_dir, LogManager::Low, prefix);
        for (int i = 0; i < 60; ++i)
            NRQ::NrqDebug("NRQ").warning() << "line" << i;
        QCOMPARE(logFiles(m_dir, prefix).size(), 1);
        const QString text = readFile(logPath(prefix));
        QVERIFY2(text.contains(QStringLiteral("[WARNING]: [ NRQ ] [ ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Log roll-out failed, could not rename ")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("File name too long")), qPrintable(text));
    }

    void initTwiceWritesOnce()
    {
        configure(m_dir, LogManager::Low);
        QVERIFY(LogManager::instance().init());
        QVERIFY(LogManager::instance().init());
        NRQ::NrqDebug("NRQ").warning() << "once";
        QCOMPARE(readFile(logPath()).count(QStringLiteral("once")), 1);
    }

    void rawEchoIsInstalledOnce()
    {
        const ChildResult child = runChild(m_dir, QStringLiteral("raw"), 0);
        QCOMPARE(child.status, QProcess::NormalExit);
        QCOMPARE(child.exitCode, 0);
        // The message text alone, once, although init ran three times.
        const QRegularExpression echo(QStringLiteral("^\\[ NRQ \\] \\[ \\d+ \\] echo-probe$"),
                                      QRegularExpression::MultilineOption);
        QCOMPARE(child.out.count(echo), 1);
        QCOMPARE(child.out.count(QStringLiteral("echo-probe")), 1);
        QCOMPARE(readFile(logPath()).count(QStringLiteral("echo-probe")), 1);
    }

    void reconfigureAppliesLevelAtOnce()
    {
        configure(m_dir, LogManager::Low);
        NRQ::NrqDebug("NRQ").debug() << "hidden";
        LogManager& manager = LogManager::instance();
        manager.setLogLevel(LogManager::Debug);
        QVERIFY(manager.isDebug());
        // init alone is a no-op while initialized.
        manager.init();
        NRQ::NrqDebug("NRQ").debug() << "still hidden";
        QVERIFY(manager.reconfigure());
        NRQ::NrqDebug("NRQ").debug() << "shown";
        const QString text = readFile(logPath());
        QVERIFY(!text.contains(QStringLiteral("hidden")));
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\[DEBUG\\]: \\[ NRQ \\] \\[ \\d+ \\] shown\\n"))),
                 qPrintable(text));
        QVERIFY(QLoggingCategory("1.nrq.log").isInfoEnabled());
    }

    void interruptQuitsThenExits_data()
    {
        QTest::addColumn<bool>("initBeforeApp");
        QTest::newRow("application first") << false;
        QTest::newRow("logging first") << true;
    }
    void interruptQuitsThenExits()
    {
        QFETCH(bool, initBeforeApp);
        const ChildResult child = runChild(m_dir, QStringLiteral("interrupt"), initBeforeApp ? 1 : 0);
        QCOMPARE(child.status, QProcess::NormalExit);
        QCOMPARE(child.exitCode, 0);
        QCOMPARE(child.out, QStringLiteral("first=0 second=-1\n"));
        const QString text = readFile(logPath());
        const QString quitRecord = QStringLiteral("[INFO]: Quit the application (user request signal):2\n");
        const QString terminatedRecord = QStringLiteral("[INFO]: Application terminated...\n");
        QCOMPARE(text.count(quitRecord), 1);
        QCOMPARE(text.count(terminatedRecord), 1);
        QVERIFY2(text.indexOf(terminatedRecord) > text.indexOf(quitRecord), qPrintable(text));
    }

    void fatalSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("rollOut");
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QString>("timeZone");
        QTest::newRow("SIGSEGV") << int(SIGSEGV) << 1 << 0 << true << QString();
        QTest::newRow("SIGFPE") << int(SIGFPE) << 1 << 0 << true << QString();
        QTest::newRow("SIGILL") << int(SIGILL) << 1 << 0 << true << QString();
        QTest::newRow("invalid write") << 0 << 1 << 0 << true << QString();
        QTest::newRow("after roll-outs") << int(SIGSEGV) << 1 << 500 << true << QString();
        // The crash record's local time is computed by hand; it must agree with the back end's.
        QTest::newRow("half-hour zone") << int(SIGSEGV) << 1 << 0 << true << QStringLiteral("IST-5:30");
        QTest::newRow("west of UTC") << int(SIGSEGV) << 1 << 0 << true << QStringLiteral("EST+5");
        QTest::newRow("SIGABRT not handled") << int(SIGABRT) << 1 << 0 << false << QString();
        QTest::newRow("qFatal") << -1 << 1 << 0 << false << QString();
        QTest::newRow("logging off") << int(SIGSEGV) << 0 << 0 << false << QString();
    }
    void fatalSignal()
    {
        QFETCH(int, signal);
        QFETCH(int, level);
        QFETCH(int, rollOut);
        QFETCH(bool, recorded);
        QFETCH(QString, timeZone);
        const ChildResult child = runChild(m_dir, QStringLiteral("fatal"), signal, level, rollOut, timeZone);
        QCOMPARE(child.status, QProcess::CrashExit);

        const QString text = readFile(logPath());
        if (!recorded) {
            QVERIFY2(!text.contains(QString::fromLatin1(kDrawingEnd)), qPrintable(text));
            if (signal < 0)
                QVERIFY2(text.contains(QStringLiteral("[FATAL]: fatal probe\n")), qPrintable(text));
            return;
        }
        const int expectedSignal = signal == 0 ? SIGSEGV : signal;
        const int before = text.indexOf(QStringLiteral("] before crash\n"));
        const QRegularExpression record(
            QStringLiteral("(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}),\\d{6} \\[ERROR\\]: \\n(.*\\n){6}")
            + QRegularExpression::escape(QString::fromLatin1(kDrawingEnd) + QString::number(expectedSignal))
            + QStringLiteral("\\n"));
        const QRegularExpressionMatch match = record.match(text);
        QVERIFY2(before >= 0 && match.hasMatch() && match.capturedStart() > before, qPrintable(text));
        const QDateTime beforeStamp = QDateTime::fromString(
            text.mid(text.lastIndexOf(QLatin1Char('\n'), before) + 1, 19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        const QDateTime crashStamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        QVERIFY(beforeStamp.isValid() && crashStamp.isValid());
        QVERIFY2(beforeStamp.secsTo(crashStamp) >= 0 && beforeStamp.secsTo(crashStamp) < 5,
                 qPrintable(match.captured(1)));
        const char* name = expectedSignal == SIGSEGV ? "SIGSEGV" : expectedSignal == SIGFPE ? "SIGFPE" : "SIGILL";
        QVERIFY2(text.contains(QStringLiteral("[FATAL]: CRASH HANDLED; Application has crashed due to [%1] signal\n")
                                   .arg(QLatin1String(name))),
                 qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestLogManager)
#include "tst_logmanager.moc"
