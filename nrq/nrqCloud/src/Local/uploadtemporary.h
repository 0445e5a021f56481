#pragma once

#include "Local/durablerename.h"
#include "Local/folderhandle.h"

#include <QString>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

/// A new file of a unique hidden name beside an upload's destination, which the upload fills
/// and then renames over the destination, so the destination is replaced only by complete
/// content. It is private (mode 0600) from its creation and removed when the holder goes,
/// unless it was committed or kept. Everything happens relative to the folder's descriptor.
class UploadTemporary
{
public:
    /// Creates the file in folder; null, with the system's text in error, when it cannot.
    static std::unique_ptr<UploadTemporary> create(const FolderHandle& folder, QString& error);
    /// Opens a temporary created earlier (by name) for writing; null, errno set, when it is
    /// missing, no regular file, or a link.
    static std::unique_ptr<UploadTemporary> open(const FolderHandle& folder, const QString& name);
    /// Whether a file name is one of an upload temporary, which listings do not show.
    static bool isTemporaryName(const QString& fileName);

    ~UploadTemporary();
    UploadTemporary(const UploadTemporary&) = delete;
    UploadTemporary& operator=(const UploadTemporary&) = delete;

    int fd() const;
    const QString& name() const;

    /// Gives the file its final mode and renames it over destination in the same folder, an
    /// existing destination durably (DurableRename), a new one too when durable says so; false
    /// with the system's text in error (the temporary is then removed, or, when only the
    /// folder's sync failed, in place).
    bool commit(const QString& destination, int mode, QString& error,
                DurableRename::When durable = DurableRename::When::Replacing);
    /// Whether the file stays when the holder goes (a multipart upload between two calls).
    void setKeep(bool keep);

private:
    UploadTemporary(FolderHandle folder, const QString& name, int fd);

    FolderHandle m_folder;
    QString m_name;
    int m_fd;
    bool m_keep = false;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
