#pragma once

class QByteArray;

namespace NRQ {
namespace Cloud {
namespace Api {

/// An open descriptor of a folder of the local-folder storage, closed when the handle goes.
/// Everything below the folder is reached relative to it, never by a path name.
class FolderHandle
{
public:
    FolderHandle() = default;
    /// Takes over fd (which may be -1 for an invalid handle).
    explicit FolderHandle(int fd);
    ~FolderHandle();

    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool isValid() const;
    int fd() const;
    /// Gives the descriptor up to the caller; the handle is invalid afterwards.
    int release();

    /// A second descriptor of the same folder; invalid (errno set) when none can be made.
    FolderHandle duplicate() const;
    /// The sub folder of that name, opened without following a link; invalid (errno set)
    /// when it is missing, no folder, or a link.
    FolderHandle openFolder(const QByteArray& name) const;

private:
    int m_fd = -1;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
