/*
 * Passes the thread count and the stop on to the library's operation manager when its header is
 * found at compile time. Otherwise the count is kept in an atomic, and stopping only terminates
 * the HTTP client's transfers.
 */
#include "Core/transferengine.h"

#include "Foundation/Http/clientcurl.h"

#if __has_include("Operation/Engine/operationmanager.h")
#include "Operation/Engine/operationmanager.h"
#define SKOVEL_HAS_ENGINE 1
#else
#define SKOVEL_HAS_ENGINE 0
#endif

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

#if !SKOVEL_HAS_ENGINE
std::atomic<int> g_threadCount{5};
#endif

} // namespace

void TransferEngine::setThreadCount(int count)
{
#if SKOVEL_HAS_ENGINE
    Cloud::OperationManager::setThreadCount(count);
#else
    // A count of 0 or -3 is stored as 1, so threadCount() never returns less than that here.
    g_threadCount.store(count > 0 ? count : 1);
#endif
}

int TransferEngine::threadCount()
{
#if SKOVEL_HAS_ENGINE
    return Cloud::OperationManager::instance().threadCount();
#else
    return g_threadCount.load();
#endif
}

void TransferEngine::stop()
{
#if SKOVEL_HAS_ENGINE
    Cloud::OperationManager::instance().stop();
#endif
    // Also ends the one-shot provider calls, which run outside the engine.
    Cloud::Api::ClientCurl::terminate();
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
