/*
 * Turns error numbers into text and raises the exceptions for refused paths and for destinations
 * that cannot be created. Each throwing helper logs first, so the log holds the path even where
 * the exception's text leaves it out.
 */
#include "Local/filesystemerrors.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QObject>

#include <cstring>

namespace NRQ {
namespace Cloud {
namespace Api {
namespace LocalErrors {

QString systemError(int code)
{
    char buffer[256];
    // This strerror_r returns the text's address, which need not be buffer, so the result is used
    // and not the array.
    return QString::fromLocal8Bit(::strerror_r(code, buffer, sizeof buffer));
}

QString orDefault(const QString& text, const QString& fallback)
{
    return text.isEmpty() ? fallback : text;
}

QString pathFailure(const QString& path, const QString& text, int error)
{
    // One arg call fills all three places at once, so a "%1" inside a path is not replaced again.
    return QObject::tr("%1: %2 (%3)").arg(path, text, systemError(error));
}

void throwOutside(const QString& path)
{
    NrqDebug("NRC").error() << "Path refused, not valid or outside the storage folder:" << path;
    throw Exception::InvalidObjectName(
        QByteArray(),
        QObject::tr("The object path is not valid or leads outside the storage folder:") + QLatin1Char(' ') + path);
}

void throwDestinationPath(const QString& root, const QString& path)
{
    NrqDebug("NRC").error() << "Error on create destination path:" << "destination:" << root << "create path:"
                            << path;
    throw Exception::CreateObjectError(QByteArray(), QObject::tr("Error on create destination path"));
}

void throwDestinationFile(const QString& file, const QString& error)
{
    const QString message = QObject::tr("Error on create destination file:") + QLatin1Char(' ') + error;
    NrqDebug("NRC").error() << message << "file:" << file;
    // The file's name goes to the log only; the caller sees the reason.
    throw Exception::CreateObjectError(QByteArray(), message);
}

} // namespace LocalErrors
} // namespace Api
} // namespace Cloud
} // namespace NRQ
