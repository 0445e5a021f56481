/*
 * Replaces a caught upload failure with an error that points at the destination path. Both entry
 * points end by throwing; sshRefusal() tries length, characters and names in that order, so a path
 * with two problems is reported for the first. Its bare throw needs an exception being handled, as
 * outside a handler it ends the program.
 */
#include "Sftp/sftpuploadrefusal.h"

#include "Foundation/Exception/exception.h"

#include <QRegExp>
#include <QStringList>

#include <curl/curl.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

constexpr int MaxPathLength = 260;

// Four fixed names plus COM1 to COM9 and LPT1 to LPT9 make 22 entries, built once on the first
// call.
const QStringList& reservedNames()
{
    static const QStringList names = [] {
        QStringList list{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"), QStringLiteral("NUL")};
        for (int i = 1; i <= 9; ++i) {
            list << QStringLiteral("COM%1").arg(i);
            list << QStringLiteral("LPT%1").arg(i);
        }
        return list;
    }();
    return names;
}

} // namespace

void SftpUploadRefusal::fileNotFound(const QString& caughtPath, const QString& fallbackPath)
{
    throw Exception::CreateDestinationFileError(QByteArray(), QStringLiteral("Using forbiden char in file name"),
                                                caughtPath.isEmpty() ? fallbackPath : caughtPath);
}

bool SftpUploadRefusal::hasForbiddenChar(const QString& path)
{
    static const QRegExp forbidden(QStringLiteral("[\\?%*:|\"<>]"));
    return forbidden.indexIn(path) >= 0;
}

bool SftpUploadRefusal::hasReservedName(const QString& path)
{
    // A part must equal a reserved name as a whole: "a/nul/b" matches, "a/nul.txt" does not.
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (reservedNames().contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void SftpUploadRefusal::sshRefusal(int code, const QString& message, const QString& path)
{
    if (code != CURLE_SSH)
        throw;
    // Length counts only together with this code in the message; without it even a path of 300
    // characters goes on to the next two checks.
    if (message.contains(QLatin1String("(5/-31)"), Qt::CaseInsensitive) && path.size() >= MaxPathLength)
        throw Exception::CreateDestinationFileError(QByteArray(), QStringLiteral("Max path length must be less then 260"),
                                                    path);
    if (hasForbiddenChar(path))
        throw Exception::CreateDestinationFileError(QByteArray(), QStringLiteral("Using forbiden char in path"), path);
    if (hasReservedName(path))
        throw Exception::CreateDestinationFileError(QByteArray(), QStringLiteral("Using forbiden name in path"), path);
    throw;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
