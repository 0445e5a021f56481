/*
 * Sets up the receiving side of the command channel: buffer and size limits first, then prefix
 * filters, and a closer that returns the socket to the manager on scope exit.
 */
#include "Operation/Engine/subscriber.h"

#include "Operation/Engine/operationmanager.h"

#include "Foundation/nn.hpp"

#include <nanomsg/pubsub.h>

namespace NRQ {
namespace Cloud {

void Subscriber::prepare(nn::socket& socket)
{
    int bytes = ReceiveBufferBytes;
    socket.setsockopt(NN_SOL_SOCKET, NN_RCVBUF, &bytes, sizeof bytes);
    // Minus one lifts nanomsg's default limit on message size.
    int unlimited = -1;
    socket.setsockopt(NN_SOL_SOCKET, NN_RCVMAXSIZE, &unlimited, sizeof unlimited);
}

void Subscriber::subscribe(nn::socket& socket, const QByteArray& prefix)
{
    socket.setsockopt(NN_SUB, NN_SUB_SUBSCRIBE, prefix.constData(), static_cast<size_t>(prefix.size()));
}

SubscriberCloser::~SubscriberCloser()
{
    manager->closeSubscriber(subscriber);
}

} // namespace Cloud
} // namespace NRQ
