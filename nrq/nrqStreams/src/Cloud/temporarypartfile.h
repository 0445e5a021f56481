#pragma once

#include <QString>

class QTemporaryFile;

namespace NRQ {
namespace Stream {
namespace Cloud {

/// The temporary files that prepared cloud streams download into.
class TemporaryPartFile
{
public:
    /// A temporary file open for reading and writing with disk space for length bytes
    /// reserved (fileTemplate empty: the default template); null with error set when
    /// it cannot be made, opened or reserved.
    static QTemporaryFile* create(const QString& fileTemplate, quint64 length, QString* error);
    /// Empties an earlier file for a new download and reserves length bytes again.
    static bool restart(QTemporaryFile& file, quint64 length, QString* error);
};

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
