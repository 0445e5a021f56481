#pragma once

#include "Local/folderhandle.h"
#include "Local/multipartregistry.h"

#include <QByteArray>
#include <QMap>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

class RootFolder;

/// The records on disk that let a local-folder multipart upload outlive its process. The
/// root's private folder (RootFolder::privateFolderName) holds one folder per upload named by
/// its id, with the upload's record ("upload": where the assembly lies, the destination, its
/// mode) and one record per part placed in the assembly ("part-<n>": size and tag). Each
/// record is written to a private temporary and renamed into place, so it is whole or absent.
/// Folders are 0700, files 0600; everything is reached by descriptor without following links.
class MultipartStaging
{
public:
    /// A part record: size and tag of part n as placed in the assembly.
    struct Part
    {
        qint64 size = 0;
        QByteArray tag;
    };

    /// Whether an id is one this storage issues (a braced lower-case uuid); no other text
    /// ever names a folder.
    static bool isValidId(const QByteArray& id);

    /// Opens the upload's folder, creating it (and the private folder) when create is set.
    /// Invalid, with the system's text in error, when it cannot.
    static FolderHandle open(const RootFolder& root, const QByteArray& id, bool create, QString& error);

    static bool writeUpload(const FolderHandle& folder, const MultipartUpload& upload, QString& error);
    /// Reads the upload's record (rootPath is left alone) and its part records; false when
    /// the upload record is missing or not valid.
    static bool read(const FolderHandle& folder, MultipartUpload& upload, QMap<quint64, Part>& parts);

    static bool writePart(const FolderHandle& folder, quint64 number, const Part& part, QString& error);
    /// True when the record is gone afterwards (also when there was none).
    static bool removePart(const FolderHandle& folder, quint64 number, QString& error);

    /// Removes the upload's folder with its records, and the private folder once it is empty.
    static void remove(const RootFolder& root, const QByteArray& id);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
