#pragma once

#include <QString>

namespace QMiniZip {

/// Writes a new archive at archivePath with every file below folder (also hidden ones),
/// named by its path relative to folder; folders and symbolic links get no entry. True
/// when every file was added; on false the archive holds the files added before.
bool compressDirectory(const QString& archivePath, const QString& folder, bool recursive);

} // namespace QMiniZip
