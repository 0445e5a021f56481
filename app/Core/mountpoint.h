#pragma once

#include <QString>
#include <QUuid>

#include <functional>

class QObject;

namespace NRQ {
namespace Skovel {
namespace Core {

/// One mounted volume as the panes and transfers see it; never changed once registered.
/// A volume gets a fresh id each time it is registered: saved state finds it by path.
class MountPoint
{
public:
    struct Flags
    {
        bool removable = false;
        bool writable = false;
        bool ejectable = false;
        bool network = false;
        bool internal = false;
    };

    MountPoint();
    MountPoint(const QUuid& id, const QString& name, const QString& path, const QString& host, const Flags& flags);

    const QUuid& id() const;
    const QString& name() const;
    const QString& path() const;
    const QString& host() const;
    bool isRemovable() const;
    bool isWritable() const;
    bool isEjectable() const;
    bool isNetwork() const;
    bool isInternal() const;
    /// A network volume is ready when its host name resolves (a synchronous lookup, which
    /// may block for long: not for the GUI thread); any other volume always is.
    bool isReady() const;
    /// The same answer without blocking: a network volume's host is looked up in the
    /// background and answer runs in context's thread once it is known (never when
    /// context is gone by then, never before this call returns); any other volume is
    /// answered true at once, within the call.
    void whenReady(QObject* context, std::function<void(bool ready)> answer) const;

private:
    QUuid m_id;
    QString m_name;
    QString m_path;
    QString m_host;
    Flags m_flags;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
