// Single uploads of the local-folder storage: a temporary beside the destination is
// preallocated, filled by the throttled copy and renamed over the destination.

#include "Local/cloudfilesystem.h"

#include "Foundation/Exception/exception.h"
#include "Local/filemode.h"
#include "Local/filesystemerrors.h"
#include "Local/listingobjectfilesystem.h"
#include "Local/throttledcopy.h"
#include "Local/uploaddestination.h"
#include "Local/uploadtemporary.h"
#include "Log/nrqdebug.h"
#include "Utility/fileutility.h"

#include <QBuffer>
#include <QObject>

#include <cerrno>

namespace NRQ {
namespace Cloud {
namespace Api {

// Runs the in-memory bytes through the device overload, so both kinds of source share the same
// checks and the same copy.
QJsonObject CloudFileSystem::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                    const QByteArray& data, const QUuid& id)
{
    QSharedPointer<QBuffer> buffer(new QBuffer);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    return upload(container, path, metadata, buffer.staticCast<QIODevice>(), data.size(), id);
}

// A path ending in a slash creates folders and ignores device and size. Otherwise the bytes go to
// a temporary in the destination's own folder, and the commit at the end puts it in place, so a
// failure before that leaves an existing file untouched.
QJsonObject CloudFileSystem::upload(const QString& container, const QString& path, const QVariantMap& metadata,
                                    QSharedPointer<QIODevice> device, qint64 size, const QUuid& id)
{
    Q_UNUSED(container)
    const RootFolder root = this->root();
    const int mode = FileMode::fromMetadata(metadata);

    if (path.endsWith(QLatin1Char('/'))) {
        RootFolder::Location location;
        if (root.folder(path, RootFolder::CreateFolders, location) != RootFolder::Found) {
            NrqDebug("NRC").error() << "Error on create empty folder:" << "destination:" << root.folderPath()
                                    << "create path:" << path << "error:" << location.error;
            const QString text = QObject::tr("Error on create empty folder");
            // A refused path has no system error: nothing of the path is told.
            throw Exception::CreateObjectError(
                QByteArray(), location.error == 0
                                  ? text
                                  : LocalErrors::pathFailure(root.folderPath() + path, text, location.error));
        }
        return makeListingObject(path, 0, QDateTime::currentDateTimeUtc(), true).json();
    }

    // Checked before the size is cast to an unsigned type below, where -1 would turn into a huge
    // length.
    if (size < 0)
        throw Exception::CreateObjectError(QByteArray(),
                                           QObject::tr("Invalid data size: %1").arg(QString::number(size)));
    const RootFolder::Location location = UploadDestination::resolve(root, path);
    const QString destination = root.displayPath(location);
    QString error;
    // The file lies in the folder it will be renamed in, because a rename cannot cross file
    // systems.
    const std::unique_ptr<UploadTemporary> temporary = UploadTemporary::create(location.folder(), error);
    if (!temporary)
        LocalErrors::throwDestinationFile(destination, error);

    // An empty file needs neither space nor a source: the device may then be null.
    if (size != 0) {
        // Space for the whole file is reserved first, so a full disk can show up before the source
        // is read.
        if (!::NRQ::Utility::preallocateFile(temporary->fd(), static_cast<quint64>(size))) {
            // errno is turned into text at once, before logging can change it.
            const QString text = LocalErrors::systemError(errno);
            NrqDebug("NRC").error() << "Error on prealocate file:" << destination << "message:" << text;
            throw Exception::CreateObjectError(QByteArray(), text);
        }
        if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly)) || !device->isReadable())
            throw Exception::CreateObjectError(QByteArray(), QObject::tr("Error open data stream"));

        // Copies size bytes to offset 0 and needs no checksum, hence the null pointer. Both
        // failures leave by an exception and drop the temporary; Done goes on to the commit.
        switch (ThrottledCopy(id).copy(*device, temporary->fd(), 0, size, nullptr, error)) {
        case ThrottledCopy::Result::Done:
            break;
        case ThrottledCopy::Result::SourceFailed:
            NrqDebug("NRC").error() << "Error on read data stream:" << destination << "message:" << error;
            throw Exception::CreateObjectError(QByteArray(), error);
        case ThrottledCopy::Result::WriteFailed:
            NrqDebug("NRC").error() << "Error on write data to file:" << destination << "message:" << error;
            // A write failure may come without a text, so a general one stands in.
            throw Exception::CreateObjectError(
                QByteArray(), LocalErrors::orDefault(error, QObject::tr("Error on write data to file")));
        }
    }

    // Named: a failed rename or sync leaves the old file, or the new one in an unsynced folder.
    if (!temporary->commit(location.entry, mode, error, placement()))
        LocalErrors::throwDestinationFile(destination, QStringLiteral("%1: %2").arg(destination, error));
    // The record repeats the path as the caller sent it and the size announced, without asking the
    // file system again.
    return makeListingObject(path, static_cast<quint64>(size), QDateTime::currentDateTimeUtc(), false).json();
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
