#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstddef>

class QMessageLogContext;

namespace NRQ {

/// Qt message handler: every Qt message becomes a record of the "default" logger.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
/// The record text of a Qt message, with function, category and line when verbose.
QString logFormat(QtMsgType type, const QMessageLogContext& context, const QString& text);
/// Signal handler for SIGFPE, SIGILL, SIGSEGV and SIGINT.
void crashHandler(int signal);
/// Called by the back end before it starts a fresh log file: keeps the full one under a time-stamped name.
void logsRollout(const char* fileName, std::size_t size);

/// The process-wide switchboard of logging: filter rules, the log file with its
/// roll-out, the Qt message handler and the crash handler, applied by init().
class LogManager
{
public:
    enum LogLevel {
        Disable = 0,
        Low = 1,
        High = 2,
        Debug = 3
    };

    static LogManager& instance();

    void setAppPrefix(const QString& prefix);
    void setOutToFile(bool on);
    void setOutToStream(bool on);
    void setVerbose(bool on);
    void setRawOutput(bool on);
    void setCrashHandler(bool on);
    void setDebug(bool on);
    void setLogPath(const QString& path);

    bool isDebug() const;

    void setLogLevel(LogLevel level);

    bool init();
    bool reconfigure();

    /// Size in bytes at which the log file is rolled out; 2097152 unless a test
    /// lowers it. Takes effect at the next init().
    static void setRollOutSizeForTests(std::size_t bytes);

    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;

private:
    friend QString logFormat(QtMsgType type, const QMessageLogContext& context, const QString& text);

    LogManager() = default;

    QString logFileName() const;

    bool m_initialized = false;
    bool m_outToFile = false;
    bool m_outToStream = false;
    bool m_rawOutput = false;
    QString m_appPrefix = QStringLiteral("TKV_LOG");
    // Read by the message handler on any thread.
    std::atomic<bool> m_verbose{false};
    bool m_crashHandler = false;
    bool m_debug = false;
    char m_infoLevel = '0';
    QString m_logPath;
    bool m_enabled = true;
};

} // namespace NRQ
