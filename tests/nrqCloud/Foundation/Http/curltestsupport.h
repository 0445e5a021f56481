#pragma once

// Helpers shared by the tests that drive libcurl handles of the request runners.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <curlpp/Easy.hpp>
#include <curlpp/Exception.hpp>

namespace NrqTest {

/// Once installed, keeps every message of the process and hands each on, so that
/// QTest still sees it (ignoreMessage and its own output keep working).
class PassOnLog
{
public:
    static void install() { previous() = qInstallMessageHandler(&PassOnLog::handler); }

    static QStringList lines()
    {
        QMutexLocker lock(&mutex());
        return store();
    }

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
        if (previous())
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

/// The libcurl result of a transfer, failures included.
inline CURLcode performCode(curlpp::Easy& easy)
{
    try {
        easy.perform();
        return CURLE_OK;
    } catch (const curlpp::LibcurlRuntimeError& error) {
        return error.whatCode();
    }
}

} // namespace NrqTest
