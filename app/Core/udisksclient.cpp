/*
 * Sends unmount and eject requests to UDisks2 from a pool thread, so its blocking D-Bus calls do
 * not hold up the caller. request() resolves the device to a block object, unmounts it and, for an
 * eject, looks up the drive behind it. A failed step ends the request, and no outcome reaches the
 * caller.
 */
#include "Core/udisksclient.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariantMap>
#include <QtConcurrent>

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");

// The UDisks2 block object of a device node; empty when UDisks2 does not know it.
QString blockObject(const QDBusConnection& bus, const QString& device)
{
    QDBusInterface manager(Service, QStringLiteral("/org/freedesktop/UDisks2/Manager"),
                           QStringLiteral("org.freedesktop.UDisks2.Manager"), bus);
    const QDBusReply<QList<QDBusObjectPath>> reply =
        manager.call(QStringLiteral("ResolveDevice"), QVariantMap{{QStringLiteral("path"), device}}, QVariantMap());
    // An error reply and an empty list both give an empty text, at which request() stops.
    if (!reply.isValid() || reply.value().isEmpty())
        return QString();
    return reply.value().first().path();
}

bool unmountBlock(const QDBusConnection& bus, const QString& block)
{
    QDBusInterface filesystem(Service, block, QStringLiteral("org.freedesktop.UDisks2.Filesystem"), bus);
    // A refused unmount, for instance of a busy file system, comes back as an error message and
    // gives false, which also keeps the drive from being ejected.
    return filesystem.call(QStringLiteral("Unmount"), QVariantMap()).type() == QDBusMessage::ReplyMessage;
}

void ejectDrive(const QDBusConnection& bus, const QString& block)
{
    QDBusInterface properties(Service, block, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    const QDBusReply<QDBusVariant> drive =
        properties.call(QStringLiteral("Get"), QStringLiteral("org.freedesktop.UDisks2.Block"),
                        QStringLiteral("Drive"));
    if (!drive.isValid())
        return;
    // The property arrives as an object path wrapped in a variant, so it is unwrapped twice.
    // UDisks2 gives "/" for a block device without a drive, such as a loop device.
    const QString path = drive.value().variant().value<QDBusObjectPath>().path();
    if (path.isEmpty() || path == QLatin1String("/"))
        return;
    QDBusInterface(Service, path, QStringLiteral("org.freedesktop.UDisks2.Drive"), bus)
        .call(QStringLiteral("Eject"), QVariantMap());
}

void request(const QString& device, bool ejectAfter)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return;
    // The device is captured by value because the caller's string may be gone when the task runs.
    QtConcurrent::run([device, ejectAfter]() {
        const QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        const QString block = blockObject(bus, device);
        if (block.isEmpty())
            return;
        if (unmountBlock(bus, block) && ejectAfter)
            ejectDrive(bus, block);
    });
}

} // namespace

void UDisksClient::unmount(const QString& device)
{
    request(device, false);
}

void UDisksClient::eject(const QString& device)
{
    request(device, true);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ
