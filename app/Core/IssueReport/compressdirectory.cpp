/*
 * Walks a folder and streams each regular file into a new archive, stopping at the first that
 * cannot be added. The local Zip finishes the archive when it goes out of scope, so the file is to
 * be read after the return.
 */
#include "Core/IssueReport/compressdirectory.h"

#include "Core/IssueReport/ziparchive.h"
#include "Core/IssueReport/zipfileentry.h"

#include <QDirIterator>
#include <QFileInfo>

namespace QMiniZip {

bool compressDirectory(const QString& archivePath, const QString& folder, bool recursive)
{
    Zip zip(archivePath);
    if (!zip.open(Zip::Create))
        return false;
    // Links are not followed: a link in the folder must not pull outside files in.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    // Both paths are absolute, so /t/bundle/log/a.txt below /t/bundle is named log/a.txt.
    const QString root = QFileInfo(folder).absoluteFilePath();
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        if (!zip.addFile(FileEntry(info.absoluteFilePath()), root))
            return false;
    }
    return true;
}

} // namespace QMiniZip
