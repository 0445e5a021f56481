#pragma once

#include <QSharedPointer>

class QIODevice;

namespace NRQ {
namespace Stream {
namespace FileContainer {

/// Tells which container version a device holds from its first bytes.
class CheckVersion
{
public:
    CheckVersion() = delete;

    /// 2 or 1 when the device starts with the container signature and that
    /// version, else 0. Needs no password. Consumes nothing: a random-access
    /// device is read from position 0 and left there, a sequential one is
    /// only peeked at.
    static int check(QSharedPointer<QIODevice> device);
};

} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
