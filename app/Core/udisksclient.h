#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// Unmount and eject requests to UDisks2 on the system bus. Each request runs on the
/// global thread pool and is not awaited; without a bus or a device it does nothing.
class UDisksClient
{
public:
    /// Unmounts the file system of the block device ("/dev/sdb1").
    static void unmount(const QString& device);
    /// Unmounts the file system of the block device, then ejects the drive that holds it.
    static void eject(const QString& device);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
