#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QTemporaryFile;

namespace NRQ {
namespace Cloud {
namespace Api {

/// The file through which libcurl reads an account's SSH private key (libcurl takes keys
/// only as files): an owner-only file in a private folder (mode 0700, owned by this user),
/// written with the key before a transfer and removed after it, rewritten when the key
/// changes. Files that ended processes left behind are removed on first use.
class KeyHelper
{
public:
    KeyHelper();
    explicit KeyHelper(const QByteArray& key);
    ~KeyHelper();

    /// The folder the key file goes into; "sftp-keys" below it is made private.
    /// Empty: below the user's runtime folder.
    void setFolder(const QString& folder);
    /// The private folder of the key files.
    QString folder() const;

    /// Makes sure the key file holds exactly these bytes; false (logged) when the private
    /// folder or the file cannot be made.
    bool setPrivateKey(const QByteArray& key);
    /// The key file's full name; empty while there is none.
    QString pathToPrivateKey() const;
    /// Removes the key file, once the transfer that read it is over.
    void remove();

    /// Removes key files of processes that no longer run from a private folder.
    static void removeStale(const QString& folder);
    /// Creates the folder when missing; true when it is a real folder of this user that
    /// nobody else can enter (its mode is narrowed to 0700 when wider).
    static bool makePrivateFolder(const QString& folder);

    KeyHelper(const KeyHelper&) = delete;
    KeyHelper& operator=(const KeyHelper&) = delete;

private:
    QString m_base;
    std::unique_ptr<QTemporaryFile> m_file;
    QByteArray m_written;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
