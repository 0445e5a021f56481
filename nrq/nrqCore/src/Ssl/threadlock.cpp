#include "Ssl/threadlock.h"

namespace NRQ {
namespace Core {
namespace Ssl {

int CRYPTO_thread_setup()
{
    // OpenSSL 1.1 and later ignore the locking callbacks and lock on their own.
    return 0;
}

void CRYPTO_thread_cleanup()
{
}

ThreadLock::ThreadLock()
{
    CRYPTO_thread_setup();
}

ThreadLock::~ThreadLock()
{
    CRYPTO_thread_cleanup();
}

} // namespace Ssl
} // namespace Core
} // namespace NRQ
