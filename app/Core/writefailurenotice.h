#pragma once

#include <QString>

namespace NRQ {
namespace Skovel {
namespace Core {

/// Tells the window, once per file and run, that one of the files that keep its records
/// (the journal, the resume records, the kept aborts) cannot be written: the failure counts
/// with the run's errors (the status bar's count, the error list), where the user sees it,
/// not in the log alone.
class WriteFailureNotice
{
public:
    /// path: the file; reason: why it could not be written; consequence: what the user
    /// loses by it, one sentence. Any thread; holds no lock of the caller's files.
    static void report(const QString& path, const QString& reason, const QString& consequence);
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
