#pragma once

// Keeps the messages written while it is installed, from whichever thread writes them:
// the engine's threads log while a test looks at what one call wrote. Fatal messages
// still end the process.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace NrqTest {

class MessageCapture
{
public:
    MessageCapture()
    {
        {
            QMutexLocker lock(&mutex());
            store().clear();
        }
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture() { stop(); }

    /// Puts the former handler back; a thread still inside handler() finishes safely.
    void stop()
    {
        if (!m_installed)
            return;
        qInstallMessageHandler(m_previous);
        m_installed = false;
    }

    /// Every message kept, one a line.
    static QString text()
    {
        QMutexLocker lock(&mutex());
        return store().join(QLatin1Char('\n'));
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            QMutexLocker lock(&mutex());
            store().append(message);
        }
        if (type == QtFatalMsg)
            qt_message_output(type, context, message);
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

    QtMessageHandler m_previous = nullptr;
    bool m_installed = true;
};

} // namespace NrqTest
