#pragma once

// The thread a test relay serves on: a server made on that thread listens on 127.0.0.1 on a
// port of its own and runs its event loop there, so that it relays while the test's thread
// waits inside the code under test.
//
//   NrqTest::RelayThread<MyServer> thread;
//   QVERIFY(thread.start([=] { return std::make_unique<MyServer>(targetPort); }));
//   ... "127.0.0.1:" + QString::number(thread.port()) ...

#include <QEventLoop>
#include <QHostAddress>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <functional>
#include <memory>

namespace NrqTest {

template <typename Server>
class RelayThread
{
public:
    using Factory = std::function<std::unique_ptr<Server>()>;

    RelayThread() = default;
    RelayThread(const RelayThread&) = delete;
    RelayThread& operator=(const RelayThread&) = delete;
    ~RelayThread() { stop(); }

    /// Stops a server that runs, then starts one from makeServer; false if it cannot listen.
    bool start(const Factory& makeServer)
    {
        stop();
        m_port = 0;
        // The thread's own: its release may still run as this frame ends.
        const auto ready = std::make_shared<QSemaphore>();
        m_thread = QThread::create([this, makeServer, ready]() {
            const std::unique_ptr<Server> server = makeServer();
            QEventLoop loop;
            if (server->listen(QHostAddress::LocalHost, 0)) {
                m_port = server->serverPort();
                m_loop = &loop;
                m_server = server.get();
            }
            ready->release();
            if (m_port != 0)
                loop.exec();
        });
        m_thread->start();
        ready->acquire();
        if (m_port == 0) {
            m_thread->wait();
            delete m_thread;
            m_thread = nullptr;
            return false;
        }
        return true;
    }

    /// Ends the server and every connection through it; port() keeps the number it had, so
    /// that a client can find nothing there.
    void stop()
    {
        if (!m_thread)
            return;
        if (m_loop)
            QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        m_loop = nullptr;
        m_server = nullptr;
    }

    /// Runs call with the server on its own thread, later; nothing if none runs.
    void post(const std::function<void(Server&)>& call)
    {
        if (Server* server = m_server)
            QMetaObject::invokeMethod(
                server, [server, call] { call(*server); }, Qt::QueuedConnection);
    }

    quint16 port() const { return m_port; }

private:
    QThread* m_thread = nullptr;
    QEventLoop* m_loop = nullptr;
    Server* m_server = nullptr;
    quint16 m_port = 0;
};

} // namespace NrqTest
