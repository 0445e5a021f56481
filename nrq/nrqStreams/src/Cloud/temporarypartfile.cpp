/*
 * Creates and recycles temporary files whose disk space is claimed before a download writes to
 * them. Both entry points end in reserve(), so a lack of space can show before the transfer
 * starts. A failed create() deletes its file, while a failed restart() leaves the file with the
 * caller.
 */
#include "Cloud/temporarypartfile.h"

#include "Log/nrqdebug.h"
#include "Utility/fileutility.h"

#include <QObject>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

namespace NRQ {
namespace Stream {
namespace Cloud {

namespace {

bool reserve(QTemporaryFile& file, quint64 length, QString* error)
{
    if (NRQ::Utility::preallocateFile(file.handle(), length))
        return true;
    // Taken before the logging below, which may change errno.
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    NrqDebug("NRS").error() << "on preallocate file" << file.fileName() << reason;
    *error = QObject::tr("Error on preallocate the temporary file %1: %2").arg(file.fileName(), reason);
    return false;
}

} // namespace

QTemporaryFile* TemporaryPartFile::create(const QString& fileTemplate, quint64 length, QString* error)
{
    auto* file = fileTemplate.isEmpty() ? new QTemporaryFile : new QTemporaryFile(fileTemplate);
    // Opening comes first because reserve() needs the handle of an open file.
    if (!file->open()) {
        *error = QObject::tr("Error on create a temporary file: %1").arg(file->errorString());
        NrqDebug("NRS").error() << "on create temporary file:" << file->errorString();
        delete file;
        return nullptr;
    }
    if (!reserve(*file, length, error)) {
        delete file;
        return nullptr;
    }
    // No parent is set, so the caller must delete the file object, which by QTemporaryFile's
    // default also removes the file from disk.
    return file;
}

bool TemporaryPartFile::restart(QTemporaryFile& file, quint64 length, QString* error)
{
    if (!file.resize(0) || !file.seek(0)) {
        *error = QObject::tr("Error on empty the temporary file %1: %2").arg(file.fileName(), file.errorString());
        NrqDebug("NRS").error() << "on empty temporary file" << file.fileName() << file.errorString();
        return false;
    }
    return reserve(file, length, error);
}

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
