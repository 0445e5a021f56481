#pragma once

#include <QString>

#include <memory>

namespace QMiniZip {

class FileEntry;
class ZipImpl;

/// A zip archive being written through minizip. Copies share one open archive, which is
/// finished when the last of them goes away. Failures are logged and answered with false.
class Zip
{
public:
    enum Mode { Create = 1, Append = 2 };
    enum Error { NoError = 0, CannotDelete = 1, NoName = 127, BadMode = 128 };

    Zip();
    explicit Zip(const QString& name);

    /// Opens the archive: Create replaces a file at the path, Append adds to it.
    bool open(int mode);
    /// Adds the file (or an empty folder entry) under its path relative to root. A name
    /// outside root, or with "." or ".." sections, is refused.
    bool addFile(const FileEntry& entry, const QString& root);

    QString name() const;
    void setName(const QString& name);
    int mode() const;
    /// The minizip handle; null until opened.
    void* handle() const;
    int level() const;
    /// zlib's compression level; 0 stores entries without compression.
    void setLevel(int level);
    int error() const;

private:
    std::shared_ptr<ZipImpl> m_impl;
};

} // namespace QMiniZip
