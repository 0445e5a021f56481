#pragma once

#include "Foundation/Progress/progressreporter.h"

#include <QMutex>
#include <QSharedPointer>

#include <memory>

class QByteArray;

namespace nn {
class socket;
}

namespace NRQ {
namespace Cloud {
namespace Utility {

/// The one push socket of the process, shared by every reporter.
class ProgressReporter::Private
{
public:
    /// Throws nn::exception when the socket cannot be made or connected.
    Private();
    ~Private();

    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;

    static QSharedPointer<Private> instance();

    /// Sends without waiting; a message that would block is dropped.
    void send(const QByteArray& message);

    /// Held by every send. nanomsg's in-process transport does not survive a
    /// send racing the close of its peer, so the consumer closes under it.
    QMutex& mutex();

private:
    QMutex m_mutex;
    std::unique_ptr<nn::socket> m_socket;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
