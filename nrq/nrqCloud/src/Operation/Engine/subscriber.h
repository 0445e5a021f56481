#pragma once

#include <QByteArray>

#include <memory>

namespace nn {
class socket;
}

namespace NRQ {
namespace Cloud {

class OperationManager;

/// Set-up of the engine's subscriptions to the command bus. The bus filters on the
/// subscriber's side: every message published waits in every subscriber's queue until
/// it is read, so each queue must hold a long job's worth of traffic; a full queue
/// would drop the stop command or an answer without a word.
class Subscriber
{
public:
    static constexpr int ReceiveBufferBytes = 1 << 30;

    /// Receive limits of a SUB socket, before it connects.
    static void prepare(nn::socket& socket);
    static void subscribe(nn::socket& socket, const QByteArray& prefix);
};

/// Closes an engine thread's subscriber through the manager, however the thread's scope ends.
struct SubscriberCloser
{
    OperationManager* manager;
    std::unique_ptr<nn::socket>& subscriber;
    ~SubscriberCloser();
};

} // namespace Cloud
} // namespace NRQ
