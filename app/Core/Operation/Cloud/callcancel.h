#pragma once

#include "Foundation/Utility/callstop.h"

#include <QObject>
#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {
namespace Cloud {

/// A caller's end of its CloudCall runs: raised on the waiting thread (a window that
/// closed), it ends the wait at once and the request of the call with it. A run that
/// reaches its deadline raises it too, so a later run under it does not begin. Keeps
/// where the last request went, for the caller's message.
class CallCancel : public QObject
{
    Q_OBJECT

public:
    explicit CallCancel(QObject* parent = nullptr);

    bool isRaised() const;
    /// Scheme, host and port of the last request of its runs; empty before one.
    QString lastAddress() const;
    /// What the thread that runs a call binds.
    const ::NRQ::Cloud::Utility::CallStop& stop() const;

public slots:
    void raise();

signals:
    /// Once, at the first raise().
    void raised();

private:
    ::NRQ::Cloud::Utility::CallStop m_stop;
};

} // namespace Cloud
} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
