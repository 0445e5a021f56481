#pragma once

namespace NRQ {
namespace Core {
namespace Ssl {

/// Installs OpenSSL's thread-safety set-up once per process. OpenSSL 3 locks
/// internally, so the set-up and clean-up have nothing left to do.
int CRYPTO_thread_setup();
void CRYPTO_thread_cleanup();

class ThreadLock
{
public:
    ThreadLock();
    ~ThreadLock();

    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    static void init()
    {
        static ThreadLock lock;
        (void)lock;
    }
};

} // namespace Ssl
} // namespace Core
} // namespace NRQ
