#include "Log/logmanager.h"

#include "Log/nrqdebug.h"

#include <easylogging++.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace NRQ {

namespace {

constexpr std::size_t kRollOutSize = 2097152;
std::atomic<std::size_t> g_rollOutSize{kRollOutSize};

// Enough for many roll-outs within one second; past that the failure is logged.
constexpr int kMaxRollOutSuffix = 1000;

const char kCrashDrawing[] =
    "  /\\_/\\\n"
    " ( x.x )\n"
    "  > ^ <\n"
    " /     \\\n"
    "(|     |)\n"
    " (__|__)\n";
const char kCrashText[] = "The app has been shut down unexpectedly, please contact Support. Signal:";

// Everything below is read inside signal handlers, so it is lock-free atomics only.
std::atomic<int> g_crashFd{-1};          // kept open on the log file
std::atomic<bool> g_crashToFile{false};
std::atomic<bool> g_crashToStdout{false};
std::atomic<bool> g_crashRaw{false};
std::atomic<bool> g_crashEnabled{true};
std::atomic<long> g_utcOffset{0};        // local time offset taken at init
std::atomic<int> g_interruptRead{-1};
std::atomic<int> g_interruptWrite{-1};
std::atomic_flag g_crashing = ATOMIC_FLAG_INIT;

// Touched only on the application thread.
bool g_sigintSeen = false;
bool g_crashHandlerPrepared = false;
bool g_rawHandlerInstalled = false;

// A failed roll-out is noted here and logged once the back end has reopened its file.
std::mutex g_rollOutNoteMutex;
std::string g_rollOutNote;
std::atomic<bool> g_hasRollOutNote{false};

std::atomic<bool> g_handlerInstalled{false};

// Runs before the easylogging++ storage goes away at unload: later Qt messages
// must not reach a destroyed back end.
struct HandlerGuard
{
    ~HandlerGuard()
    {
        if (g_handlerInstalled.exchange(false)) {
            const QtMessageHandler previous = qInstallMessageHandler(nullptr);
            if (previous != &messageHandler)
                qInstallMessageHandler(previous);
        }
    }
};
HandlerGuard g_handlerGuard;

void dispatch(el::Level level, const std::string& message)
{
    el::base::Writer(level, __FILE__, __LINE__, ELPP_FUNC, el::base::DispatchAction::NormalLog)
            .construct(1, el::base::consts::kDefaultLoggerId)
        << message;
}

void writeRecord(el::Level level, const std::string& message)
{
    dispatch(level, message);
    if (g_hasRollOutNote.exchange(false)) {
        std::string note;
        {
            std::lock_guard<std::mutex> lock(g_rollOutNoteMutex);
            note.swap(g_rollOutNote);
        }
        if (!note.empty())
            dispatch(el::Level::Warning, note);
    }
}

// The same prefix NrqDebug gives, since this line is written from inside the back end's callback.
void noteRollOutFailure(const std::string& from, const std::string& to, int error)
{
    std::string note = "[ NRQ ] [ " + std::to_string(threadId()) + " ] Log roll-out failed, could not rename "
        + from + " to " + to + " : " + std::strerror(error);
    std::lock_guard<std::mutex> lock(g_rollOutNoteMutex);
    if (!g_rollOutNote.empty())
        g_rollOutNote += "\n";
    g_rollOutNote += note;
    g_hasRollOutNote = true;
}

// Never replaces an existing file: an earlier roll-out of the same second must survive.
int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File system without RENAME_NOREPLACE.
    if (::access(to, F_OK) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

// The crash fd keeps its number, so a signal handler never writes through a closed or reused one:
// dup3 swaps the file under it atomically, and a file that cannot be opened becomes /dev/null.
void pointCrashFdAt(const char* path, int flags)
{
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | flags, 0644);
    if (fd < 0)
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    int expected = -1;
    if (g_crashFd.compare_exchange_strong(expected, fd))
        return;
    ::dup3(fd, expected, O_CLOEXEC);
    ::close(fd);
}

void handleInterrupt()
{
    if (!g_sigintSeen) {
        g_sigintSeen = true;
        writeRecord(el::Level::Info, "Quit the application (user request signal):" + std::to_string(SIGINT));
        QCoreApplication::quit();
    } else {
        writeRecord(el::Level::Info, "Application terminated...");
        QCoreApplication::exit(-1);
    }
}

void drainInterrupts()
{
    const int fd = g_interruptRead.load();
    if (fd < 0)
        return;
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            handleInterrupt();
    }
}

// Runs when a QCoreApplication exists (now, or from its constructor later).
void watchInterrupts()
{
    QCoreApplication* app = QCoreApplication::instance();
    const int fd = g_interruptRead.load();
    if (app == nullptr || fd < 0)
        return;
    auto watch = [app, fd]() {
        // Interrupts that came while no application ran behave as a quit with nothing to quit.
        drainInterrupts();
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, []() { drainInterrupts(); });
    };
    if (QThread::currentThread() == app->thread())
        watch();
    else
        QMetaObject::invokeMethod(app, watch, Qt::QueuedConnection);
}

// --- signal context: only async-signal-safe calls below -------------------------------------

struct SignalBuffer
{
    char data[1024];
    std::size_t size = 0;

    void add(const char* text)
    {
        while (*text != '\0' && size < sizeof data)
            data[size++] = *text++;
    }
    void addNumber(unsigned long value, int width = 0)
    {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && count < static_cast<int>(sizeof digits));
        while (count < width && count < static_cast<int>(sizeof digits))
            digits[count++] = '0';
        while (count > 0 && size < sizeof data)
            data[size++] = digits[--count];
    }
};

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The back end's "%Y-%M-%d %H:%m:%s,%g" with six sub-second digits, without localtime().
void addDateTime(SignalBuffer& out)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long seconds = static_cast<long long>(now.tv_sec) + g_utcOffset.load();
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    out.addNumber(static_cast<unsigned long>(year), 4);
    out.add("-");
    out.addNumber(static_cast<unsigned long>(month), 2);
    out.add("-");
    out.addNumber(static_cast<unsigned long>(day), 2);
    out.add(" ");
    out.addNumber(static_cast<unsigned long>(rest / 3600), 2);
    out.add(":");
    out.addNumber(static_cast<unsigned long>(rest / 60 % 60), 2);
    out.add(":");
    out.addNumber(static_cast<unsigned long>(rest % 60), 2);
    out.add(",");
    out.addNumber(static_cast<unsigned long>(now.tv_nsec / 1000), 6);
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGSEGV: return "SIGSEGV";
    default: return nullptr;
    }
}

// Writes one record to the configured targets; messageStart marks where the raw echo begins.
void emitCrashRecord(const SignalBuffer& record, std::size_t messageStart, void* const* frames, int frameCount)
{
    const int fileFd = g_crashToFile.load() ? g_crashFd.load() : -1;
    const int targets[] = {fileFd, g_crashToStdout.load() ? STDOUT_FILENO : -1};
    for (int fd : targets) {
        if (fd < 0)
            continue;
        writeAll(fd, record.data, record.size);
        if (frames != nullptr)
            ::backtrace_symbols_fd(frames, frameCount, fd);
    }
    if (g_crashRaw.load()) {
        writeAll(STDOUT_FILENO, record.data + messageStart, record.size - messageStart);
        if (frames != nullptr)
            ::backtrace_symbols_fd(frames, frameCount, STDOUT_FILENO);
    }
}

void writeCrashRecords(int signal)
{
    if (!g_crashEnabled.load())
        return;

    SignalBuffer record;
    addDateTime(record);
    record.add(" [ERROR]: ");
    std::size_t messageStart = record.size;
    record.add("\n");
    record.add(kCrashDrawing);
    record.add(kCrashText);
    record.addNumber(static_cast<unsigned long>(signal));
    record.add("\n");
    emitCrashRecord(record, messageStart, nullptr, 0);

    SignalBuffer reason;
    addDateTime(reason);
    reason.add(" [FATAL]: ");
    messageStart = reason.size;
    reason.add("CRASH HANDLED; ");
    if (const char* name = signalName(signal)) {
        reason.add("Application has crashed due to [");
        reason.add(name);
        reason.add("] signal");
    } else {
        reason.add("Application has crashed due to unknown signal [");
        reason.addNumber(static_cast<unsigned long>(signal));
        reason.add("]");
    }
    reason.add("\n    ======= Backtrace: =========\n");
    void* frames[64];
    // backtrace() was called once at installation, so the unwinder is loaded and it does not allocate.
    const int frameCount = ::backtrace(frames, 64);
    emitCrashRecord(reason, messageStart, frames, frameCount);
}

[[noreturn]] void dieBySignal(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
    ::abort();
}

} // namespace

void crashHandler(int signal)
{
    if (signal == SIGINT) {
        // The records and the quit run on the event loop; here only the self-pipe is touched.
        const int savedErrno = errno;
        const int fd = g_interruptWrite.load();
        if (fd >= 0) {
            const char byte = static_cast<char>(signal);
            const ssize_t written = ::write(fd, &byte, 1);
            (void)written;
        }
        errno = savedErrno;
        return;
    }
    if (!g_crashing.test_and_set())
        writeCrashRecords(signal);
    else
        ::sleep(1); // another thread is writing its crash records; let it finish first
    dieBySignal(signal);
}

// --- LogHandler ---------------------------------------------------------------------------

/// Raw echo of every record's message text to standard output.
class LogHandler : public el::LogDispatchCallback
{
protected:
    void handle(const el::LogDispatchData* data) override
    {
        if (data == nullptr || data->logMessage() == nullptr)
            return;
        std::cout << data->logMessage()->message() << '\n' << std::flush;
    }
};

// --- free functions ---------------------------------------------------------------------------

QString logFormat(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Q_UNUSED(type)
    if (!LogManager::instance().m_verbose.load())
        return text;
    // One multi-argument arg(), so a "%2" inside the text stays as it is.
    return QStringLiteral("%1\n\tFunction: %2\n\tCategory: %3\n\tLine: %4")
        .arg(text, QString::fromLatin1(context.function), QString::fromLatin1(context.category),
             QString::number(context.line));
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    el::Level level = el::Level::Unknown;
    switch (type) {
    case QtDebugMsg:
        level = el::Level::Debug;
        break;
    case QtInfoMsg:
        level = el::Level::Info;
        break;
    case QtWarningMsg:
        if (text.startsWith(QLatin1String("libpng")))
            return;
        level = el::Level::Warning;
        break;
    case QtCriticalMsg:
        level = el::Level::Error;
        break;
    case QtFatalMsg:
        level = el::Level::Fatal;
        break;
    default:
        return;
    }
    writeRecord(level, logFormat(type, context, text).toUtf8().toStdString());
    if (type == QtFatalMsg)
        std::abort();
}

void logsRollout(const char* fileName, std::size_t size)
{
    Q_UNUSED(size)
    // The name is used as the bytes the back end holds, so non-ASCII folders roll out too.
    const std::string from(fileName);
    const std::string stem = from.size() >= 4 ? from.substr(0, from.size() - 4) : from;
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")).toStdString();

    std::string target;
    int error = EEXIST;
    for (int n = 0; n < kMaxRollOutSuffix && error == EEXIST; ++n) {
        target = stem + "_" + stamp + (n == 0 ? std::string() : "_" + std::to_string(n)) + ".log";
        error = renameNoReplace(from.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    if (error != 0) {
        noteRollOutFailure(from, target, error);
        return;
    }
    // The back end reopens the file under its name; the crash fd follows it there.
    if (g_crashFd.load() >= 0)
        pointCrashFdAt(from.c_str(), O_CREAT);
}

// --- LogManager -------------------------------------------------------------------------------

LogManager& LogManager::instance()
{
    static LogManager manager;
    return manager;
}

void LogManager::setAppPrefix(const QString& prefix)
{
    m_appPrefix = prefix;
}

void LogManager::setOutToFile(bool on)
{
    m_outToFile = on;
}

void LogManager::setOutToStream(bool on)
{
    m_outToStream = on;
}

void LogManager::setVerbose(bool on)
{
    m_verbose = on;
}

void LogManager::setRawOutput(bool on)
{
    m_rawOutput = on;
}

void LogManager::setCrashHandler(bool on)
{
    m_crashHandler = on;
}

void LogManager::setDebug(bool on)
{
    m_debug = on;
}

void LogManager::setLogPath(const QString& path)
{
    m_logPath = path;
}

bool LogManager::isDebug() const
{
    return m_debug;
}

void LogManager::setLogLevel(LogLevel level)
{
    m_enabled = true;
    m_debug = false;
    switch (level) {
    case Disable:
        m_enabled = false;
        break;
    case Low:
        m_infoLevel = '0';
        break;
    case High:
        m_infoLevel = '1';
        break;
    case Debug:
        m_debug = true;
        m_infoLevel = '1';
        break;
    default:
        m_infoLevel = '0';
        break;
    }
}

void LogManager::setRollOutSizeForTests(std::size_t bytes)
{
    g_rollOutSize = bytes;
}

QString LogManager::logFileName() const
{
    return QStringLiteral("%1/log_%2.log").arg(m_logPath, m_appPrefix);
}

bool LogManager::init()
{
    if (m_initialized)
        return true;

    QString rules = m_debug ? QStringLiteral("d.nrq.log.debug=true") : QStringLiteral("d.nrq.log.debug=false");
    rules += m_infoLevel == '1' ? QStringLiteral("\n1.nrq.log.info=true") : QStringLiteral("\n1.nrq.log.info=false");
    QLoggingCategory::setFilterRules(rules);

    const std::string fileName = logFileName().toUtf8().toStdString();
    const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    el::Configurations configuration;
    configuration.setToDefault();
    configuration.setGlobally(el::ConfigurationType::Filename, fileName);
    configuration.setGlobally(el::ConfigurationType::PerformanceTracking, "true");
    configuration.setGlobally(el::ConfigurationType::MaxLogFileSize, std::to_string(g_rollOutSize.load()));
    configuration.setGlobally(el::ConfigurationType::SubsecondPrecision, "6");
    configuration.setGlobally(el::ConfigurationType::ToFile, flag(m_outToFile));
    configuration.setGlobally(el::ConfigurationType::ToStandardOutput, flag(m_outToStream));
    configuration.setGlobally(el::ConfigurationType::Enabled, flag(m_enabled));
    configuration.setGlobally(el::ConfigurationType::Format, "%datetime [%level]: %msg");
    {
        el::base::threading::ScopedLock lock(ELPP->registeredLoggers()->lock());
        el::Loggers::setDefaultConfigurations(configuration, true);
    }

    el::Loggers::addFlag(el::LoggingFlag::StrictLogFileSizeCheck);
    el::Loggers::addFlag(el::LoggingFlag::ColoredTerminalOutput);
    el::Helpers::installPreRollOutCallback(logsRollout);
    qInstallMessageHandler(messageHandler);
    g_handlerInstalled = true;
    if (m_rawOutput) {
        el::Helpers::installLogDispatchCallback<LogHandler>("RawLogHandler");
        g_rawHandlerInstalled = true;
    }

    // What the fatal-signal path mirrors of the back end's targets.
    g_crashEnabled = m_enabled;
    g_crashToFile = m_outToFile;
    g_crashToStdout = m_outToStream;
    g_crashRaw = g_rawHandlerInstalled && m_enabled;
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (::localtime_r(&now, &local) != nullptr)
            g_utcOffset = local.tm_gmtoff;
    }

    if (m_crashHandler) {
        if (!g_crashHandlerPrepared) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
                g_interruptRead = fds[0];
                g_interruptWrite = fds[1];
            } else {
                NrqDebug("NRQ").warning() << "Interrupt signal pipe could not be created:" << std::strerror(errno);
            }
            void* frame[1];
            ::backtrace(frame, 1);
            // Called at once when an application exists, and by every application constructed later.
            qAddPreRoutine(watchInterrupts);
            g_crashHandlerPrepared = true;
        }
        el::Helpers::setCrashHandler(crashHandler);
        // Without the pipe SIGINT could not reach the event loop; it keeps its default action then.
        if (g_interruptWrite.load() < 0)
            std::signal(SIGINT, SIG_DFL);
    }
    if (g_crashHandlerPrepared && m_outToFile)
        pointCrashFdAt(fileName.c_str(), 0);

    m_initialized = true;
    return true;
}

bool LogManager::reconfigure()
{
    m_initialized = false;
    return init();
}

} // namespace NRQ
