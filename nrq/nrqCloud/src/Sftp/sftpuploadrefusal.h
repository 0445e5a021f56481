#pragma once

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Explains an SFTP server's refusal of an upload by what servers on other systems
/// refuse: paths of 260 characters or more, characters forbidden in names, reserved
/// device names. Call it from the handler of the caught exception.
class SftpUploadRefusal
{
public:
    /// For a caught Exception::FileNotFound (libcurl's 78): a forbidden-character error
    /// naming the caught path or, when that is empty, fallbackPath.
    [[noreturn]] static void fileNotFound(const QString& caughtPath, const QString& fallbackPath);
    /// For a caught Exception::ClientRuntimeError: a CreateDestinationFileError when the
    /// SSH-layer refusal (79) has an explanation, else the caught exception unchanged.
    [[noreturn]] static void sshRefusal(int code, const QString& message, const QString& path);

    /// Whether a part of the path (split at "/") is a reserved device name, in any case.
    static bool hasReservedName(const QString& path);
    /// Whether the path holds one of ? % * : | " < >.
    static bool hasForbiddenChar(const QString& path);
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
