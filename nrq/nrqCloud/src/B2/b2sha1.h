#pragma once

#include <QByteArray>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

/// SHA-1 of the next size bytes of the device as 40 lower-case hex digits; the device is
/// put back where it stood. Empty when the device holds fewer bytes, cannot be read or
/// cannot be put back (a one-way device), so a body is never sent with a wrong digest.
QByteArray b2Sha1Hex(QIODevice& device, qint64 size);

/// SHA-1 of bytes as 40 lower-case hex digits.
QByteArray b2Sha1Hex(const QByteArray& bytes);

} // namespace Api
} // namespace Cloud
} // namespace NRQ
