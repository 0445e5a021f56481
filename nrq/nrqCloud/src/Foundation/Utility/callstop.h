#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

class QUrl;

namespace NRQ {
namespace Cloud {
namespace Utility {

/// Ends the requests of one caller and nothing else (ClientCurl::terminate ends every
/// transfer of the process). The caller keeps the stop and raises it from any thread; the
/// thread that makes the requests binds it with a Scope. Once it is raised, that thread's
/// running transfer aborts at its next progress call, a retry pause ends at once and no
/// further attempt begins. It also keeps where the last request went, for the caller's
/// message.
class CallStop
{
    struct State;

public:
    CallStop();

    void raise() const;
    bool isRaised() const;
    /// Scheme, host and port of the last request made under the stop; empty before one.
    QString lastAddress() const;

    /// Binds the stop to the calling thread while it lives; scopes nest.
    class Scope
    {
    public:
        explicit Scope(const CallStop& stop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<State> m_state;
        State* m_outer;
    };

    /// Whether the stop bound to the calling thread is raised; false when none is bound.
    static bool raisedHere();
    /// Notes the address of the request the calling thread sends now.
    static void noteAddress(const QUrl& url);
    /// Sleeps, ending early once the stop bound to the calling thread is raised.
    static void pause(quint32 milliseconds);

private:
    static State*& bound();

    std::shared_ptr<State> m_state;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
