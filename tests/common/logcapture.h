#pragma once

// Keeps every log line of the process, so that a test can look for a line or for a
// secret that must never be written.

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace NrqTest {

class LogCapture
{
public:
    static void install()
    {
        // Every level, so that a secret in a debug line would be seen.
        QLoggingCategory::setFilterRules(QStringLiteral("*.nrq.log=true\nd.nrq.log=true\n0.nrq.log=true\n1.nrq.log=true"));
        previous() = qInstallMessageHandler(&LogCapture::handler);
    }
    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        return store();
    }
    static QStringList matching(const QString& text) { return lines().filter(text); }
    static void clear()
    {
        QMutexLocker lock(&mutex());
        store().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            QMutexLocker lock(&mutex());
            store() << message;
        }
        // Only warnings and failures reach the test's output, and only when asked for.
        if (previous() && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
            && qEnvironmentVariableIsSet("NRQ_TEST_VERBOSE"))
            previous()(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex instance;
        return instance;
    }
    static QStringList& store()
    {
        static QStringList instance;
        return instance;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler instance = nullptr;
        return instance;
    }
};

} // namespace NrqTest
