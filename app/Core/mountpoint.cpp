#include "Core/mountpoint.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QPointer>

namespace NRQ {
namespace Skovel {
namespace Core {

MountPoint::MountPoint()
    : m_id(QUuid::createUuid())
{
}

MountPoint::MountPoint(const QUuid& id, const QString& name, const QString& path, const QString& host,
                       const Flags& flags)
    : m_id(id)
    , m_name(name)
    , m_path(path)
    , m_host(host)
    , m_flags(flags)
{
}

const QUuid& MountPoint::id() const
{
    return m_id;
}

const QString& MountPoint::name() const
{
    return m_name;
}

const QString& MountPoint::path() const
{
    return m_path;
}

const QString& MountPoint::host() const
{
    return m_host;
}

bool MountPoint::isRemovable() const
{
    return m_flags.removable;
}

bool MountPoint::isWritable() const
{
    return m_flags.writable;
}

bool MountPoint::isEjectable() const
{
    return m_flags.ejectable;
}

bool MountPoint::isNetwork() const
{
    return m_flags.network;
}

bool MountPoint::isInternal() const
{
    return m_flags.internal;
}

bool MountPoint::isReady() const
{
    if (!m_flags.network)
        return true;
    return QHostInfo::fromName(m_host).error() == QHostInfo::NoError;
}

void MountPoint::whenReady(QObject* context, std::function<void(bool ready)> answer) const
{
    if (!m_flags.network) {
        answer(true);
        return;
    }
    // Qt delivers even an immediate result (an empty name, an address) through the
    // receiver's event loop, so the caller always returns first. Qt 5 leaks the functor of
    // a lookup whose receiver is destroyed first (a tab closed meanwhile): on the GUI
    // thread the application receives the answer and the context only guards it.
    QObject* receiver = context;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        if (context && context->thread() == application->thread())
            receiver = application;
    }
    const QPointer<QObject> guard(context);
    QHostInfo::lookupHost(m_host, receiver, [guard, answer = std::move(answer)](const QHostInfo& info) {
        if (guard)
            answer(info.error() == QHostInfo::NoError);
    });
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
