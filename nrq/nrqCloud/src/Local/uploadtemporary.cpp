#include "Local/uploadtemporary.h"

#include "Local/durablerename.h"
#include "Local/filesystemerrors.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString Prefix = QStringLiteral(".nrq-");
const QString Suffix = QStringLiteral(".upload");
constexpr int RandomDigits = 16;
constexpr int NameAttempts = 16;

// Built by concatenation: nothing of a user's folder or file name is ever part of it.
QString randomName()
{
    return Prefix
           + QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(RandomDigits, QLatin1Char('0'))
           + Suffix;
}

} // namespace

UploadTemporary::UploadTemporary(FolderHandle folder, const QString& name, int fd)
    : m_folder(std::move(folder))
    , m_name(name)
    , m_fd(fd)
{
}

std::unique_ptr<UploadTemporary> UploadTemporary::create(const FolderHandle& folder, QString& error)
{
    FolderHandle own = folder.duplicate();
    if (!own.isValid()) {
        error = LocalErrors::systemError(errno);
        return nullptr;
    }
    for (int attempt = 0; attempt < NameAttempts; ++attempt) {
        const QString name = randomName();
        const int fd = ::openat(own.fd(), QFile::encodeName(name).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return std::unique_ptr<UploadTemporary>(new UploadTemporary(std::move(own), name, fd));
        error = LocalErrors::systemError(errno);
        // Whatever holds that name is not ours; any other failure is final.
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

std::unique_ptr<UploadTemporary> UploadTemporary::open(const FolderHandle& folder, const QString& name)
{
    if (!isTemporaryName(name)) {
        errno = ENOENT;
        return nullptr;
    }
    FolderHandle own = folder.duplicate();
    if (!own.isValid())
        return nullptr;
    const int fd = ::openat(own.fd(), QFile::encodeName(name).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = ENOENT;
        return nullptr;
    }
    std::unique_ptr<UploadTemporary> result(new UploadTemporary(std::move(own), name, fd));
    // Opening it does not make it ours to remove.
    result->setKeep(true);
    return result;
}

bool UploadTemporary::isTemporaryName(const QString& fileName)
{
    return fileName.size() == Prefix.size() + RandomDigits + Suffix.size() && fileName.startsWith(Prefix)
           && fileName.endsWith(Suffix);
}

UploadTemporary::~UploadTemporary()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_keep && ::unlinkat(m_folder.fd(), QFile::encodeName(m_name).constData(), 0) != 0 && errno != ENOENT) {
        NrqDebug("NRC").error() << "Error on remove autodeleted file:" << m_name << "error message:"
                                << LocalErrors::systemError(errno);
    }
}

int UploadTemporary::fd() const
{
    return m_fd;
}

const QString& UploadTemporary::name() const
{
    return m_name;
}

bool UploadTemporary::commit(const QString& destination, int mode, QString& error, DurableRename::When durable)
{
    if (::fchmod(m_fd, static_cast<mode_t>(mode)) != 0) {
        NrqDebug("NRC").warning() << "Error on set file permissions:" << "path:" << destination << "message:"
                                  << LocalErrors::systemError(errno);
    }
    const DurableRename::Outcome outcome = DurableRename::rename(
        m_folder.fd(), QFile::encodeName(m_name), QFile::encodeName(destination), m_fd, error, durable);
    // A close that fails says nothing the writes (and the sync) did not.
    ::close(m_fd);
    m_fd = -1;
    // Once renamed, the name is the destination's: nothing of ours is left to remove.
    m_keep = outcome != DurableRename::Outcome::NotRenamed;
    return outcome == DurableRename::Outcome::Renamed;
}

void UploadTemporary::setKeep(bool keep)
{
    m_keep = keep;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
