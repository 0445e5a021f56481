#pragma once

#include <QByteArray>
#include <QtGlobal>

class QIODevice;

namespace NRQ {
namespace Stream {

/// Reads from sources that may hand out fewer bytes than asked, or none for a
/// while (a cipher filter holds back a block, a sequential device delivers in
/// pieces), without spinning on a source that never ends.
class SourceReader
{
public:
    SourceReader() = delete;

    /// At least one byte, or 0 only when the device is at its end. Throws
    /// ErrorOperation when a read fails or the device stops delivering.
    static qint64 readSome(QIODevice& device, char* data, qint64 size);

    /// Exactly size bytes unless the device ends first; throws like readSome.
    static qint64 readFully(QIODevice& device, char* data, qint64 size);

    /// Everything up to the device's end; throws ErrorOperation as readSome
    /// does and when the data would exceed limit bytes.
    static QByteArray readToEnd(QIODevice& device, qint64 limit);
};

} // namespace Stream
} // namespace NRQ
