/*
 * Writes zip archives through minizip, one entry at a time. open() must succeed before addFile(),
 * which derives the entry's name from its path below a root, starts the entry with time and Unix
 * mode, streams the file in blocks and closes the entry. State is held in a ZipImpl behind a
 * shared pointer; when the last holder lets go, its destructor closes the archive.
 */
#include "Core/IssueReport/ziparchive.h"

#include "Core/IssueReport/zipfileentry.h"
#include "Log/nrqdebug.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <zip.h>

namespace QMiniZip {

namespace {

constexpr int BufferSize = 16384;
// "Version made by": Unix, so readers take the mode from the external attributes.
constexpr uLong VersionMadeByUnix = (3 << 8) | 20;
// General-purpose flag bit 11: the entry name is UTF-8.
constexpr uLong Utf8NameFlag = 0x800;

// The Unix mode of Qt's permission flags.
uLong unixMode(int permissions, bool folder)
{
    // Qt keeps a hexadecimal digit each for owner, current user, group and others; the current
    // user's digit is ignored. So 0x6644 yields 0644, and with the file type 0100644.
    static const struct {
        int flag;
        uLong bit;
    } bits[] = {{0x4000, S_IRUSR}, {0x2000, S_IWUSR}, {0x1000, S_IXUSR}, {0x40, S_IRGRP}, {0x20, S_IWGRP},
                {0x10, S_IXGRP},   {0x4, S_IROTH},    {0x2, S_IWOTH},    {0x1, S_IXOTH}};
    uLong mode = folder ? S_IFDIR : S_IFREG;
    for (const auto& b : bits)
        if (permissions & b.flag)
            mode |= b.bit;
    return mode;
}

// The entry name below root, or an empty text when the file is not below it.
QString entryName(const QString& absolutePath, const QString& root, bool folder)
{
    if (root.isEmpty())
        return QString();
    // With the root /t/bundle, /t/bundle/log/a.txt becomes log/a.txt, while /t/x becomes ../x and
    // is refused below. The root itself gets no name either.
    QString name = QDir(root).relativeFilePath(absolutePath);
    if (name.isEmpty() || QDir::isAbsolutePath(name))
        return QString();
    const QStringList sections = name.split(QLatin1Char('/'));
    for (const QString& section : sections)
        if (section.isEmpty() || section == QLatin1String(".") || section == QLatin1String(".."))
            return QString();
    // The trailing slash is how a zip archive marks a folder entry.
    if (folder)
        name += QLatin1Char('/');
    return name;
}

} // namespace

class ZipImpl
{
public:
    explicit ZipImpl(Zip* owner)
        : owner(owner)
    {
    }

    ~ZipImpl()
    {
        // Also reached when open() was never called or failed; there is no handle to close then.
        if (!open) {
            NRQ::NrqDebug("SKV").warning() << "Zip" << name << "not open";
            return;
        }
        // zipClose() writes the central directory, so the archive cannot be read properly before
        // this has run.
        const int code = zipClose(handle, nullptr);
        if (code != ZIP_OK)
            NRQ::NrqDebug("SKV").warning() << "Error in closing" << name << "code:" << code;
    }

    ZipImpl(const ZipImpl&) = delete;
    ZipImpl& operator=(const ZipImpl&) = delete;

    Zip* owner;
    bool open = false;
    int mode = Zip::Create;
    QString name;
    zipFile handle = nullptr;
    int error = Zip::NoError;
    int level = Z_DEFAULT_COMPRESSION;
};

Zip::Zip()
    : m_impl(std::make_shared<ZipImpl>(this))
{
}

Zip::Zip(const QString& name)
    : Zip()
{
    m_impl->name = name;
}

// The mode and name are checked before the disk is touched, so a wrong call does not cost an
// existing archive. A second open() on an open archive fails and leaves it usable.
bool Zip::open(int mode)
{
    m_impl->error = NoError;
    if (m_impl->open) {
        NRQ::NrqDebug("SKV").warning() << "Zip" << m_impl->name << "already open";
        return false;
    }
    int status = APPEND_STATUS_CREATE;
    if (mode == Append) {
        status = QFile::exists(m_impl->name) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATEAFTER;
    } else if (mode != Create) {
        NRQ::NrqDebug("SKV").warning() << "Mode " << mode << " not implemented";
        m_impl->error = BadMode;
        return false;
    }
    if (m_impl->name.isEmpty()) {
        NRQ::NrqDebug("SKV").warning() << "Zip name not set";
        m_impl->error = NoName;
        return false;
    }
    // Create replaces an old archive: it is removed first, and if that fails nothing is opened.
    if (mode == Create && QFileInfo::exists(m_impl->name) && !QFile::remove(m_impl->name)) {
        NRQ::NrqDebug("SKV").warning() << "Can not delete the file" << m_impl->name;
        m_impl->error = CannotDelete;
        return false;
    }
    m_impl->handle = zipOpen(QFile::encodeName(m_impl->name).constData(), status);
    if (!m_impl->handle) {
        NRQ::NrqDebug("SKV").warning() << "Error opening file" << m_impl->name;
        return false;
    }
    m_impl->mode = mode;
    m_impl->open = true;
    return true;
}

// A false result can leave an empty or partial entry behind, so the caller should treat the
// archive as incomplete.
bool Zip::addFile(const FileEntry& entry, const QString& root)
{
    if (!m_impl->open) {
        NRQ::NrqDebug("SKV").warning() << "Zip" << m_impl->name << "not open";
        return false;
    }
    const bool folder = entry.isDir();
    const QString name = entryName(entry.absoluteFilePath(), root, folder);
    if (name.isEmpty()) {
        NRQ::NrqDebug("SKV").warning() << "Not below the archive root:" << entry.absoluteFilePath() << "root:" << root;
        return false;
    }

    // Zip time fields carry no time zone and are read as local time.
    const QDateTime time = entry.dateTime().toLocalTime();
    zip_fileinfo info = {};
    info.tmz_date.tm_sec = static_cast<uInt>(time.time().second());
    info.tmz_date.tm_min = static_cast<uInt>(time.time().minute());
    info.tmz_date.tm_hour = static_cast<uInt>(time.time().hour());
    info.tmz_date.tm_mday = static_cast<uInt>(time.date().day());
    // Qt counts months from 1 and minizip from 0, so December goes from 12 to 11. The year is
    // passed in full.
    info.tmz_date.tm_mon = static_cast<uInt>(time.date().month() - 1);
    info.tmz_date.tm_year = static_cast<uInt>(time.date().year());
    // Zero tells minizip to work out the date from the fields above.
    info.dosDate = 0;
    info.internal_fa = 0;
    // The Unix mode sits in the upper 16 bits, so 0100644 gives 0x81A40000; 0x10 is the DOS
    // directory flag.
    info.external_fa = unixMode(entry.permissions(), folder) << 16 | (folder ? 0x10 : 0);

    // Level 0 stores the data without compression.
    const int method = m_impl->level == 0 ? 0 : Z_DEFLATED;
    // The negative window size asks for raw deflate data without a zlib header, as zip requires.
    // The last argument turns Zip64 off, which holds an entry to the 4 GiB limit.
    int code = zipOpenNewFileInZip4_64(m_impl->handle, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, method, m_impl->level, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr,
                                       0, VersionMadeByUnix, Utf8NameFlag, 0);
    if (code != ZIP_OK) {
        NRQ::NrqDebug("SKV").warning() << "Error in opening" << m_impl->name << "in zipfile, code:" << code;
        return false;
    }

    bool copied = true;
    if (!folder) {
        QFile source(entry.absoluteFilePath());
        if (!source.open(QIODevice::ReadOnly)) {
            NRQ::NrqDebug("SKV").warning() << "Error in opening" << entry.absoluteFilePath() << "for reading";
            // The entry was already started above, so it is closed here and stays in the archive
            // without data.
            zipCloseFileInZip(m_impl->handle);
            return false;
        }
        QByteArray buffer(BufferSize, Qt::Uninitialized);
        while (!source.atEnd()) {
            const qint64 got = source.read(buffer.data(), BufferSize);
            if (got < 0) {
                NRQ::NrqDebug("SKV").warning() << "Error in reading" << entry.absoluteFilePath() << "message:"
                                               << source.errorString();
                copied = false;
                break;
            }
            // Ends the loop if the source yields no more data though atEnd() has not said so.
            if (got == 0)
                break;
            // One read returns at most BufferSize bytes, so the cast loses nothing.
            if (zipWriteInFileInZip(m_impl->handle, buffer.constData(), static_cast<unsigned>(got)) != ZIP_OK) {
                NRQ::NrqDebug("SKV").warning() << "Error in writing" << m_impl->name << "in the zipfile";
                copied = false;
                break;
            }
        }
    }

    // Runs after a failed copy too, so the entry is finished; the failure is then reported through
    // copied.
    code = zipCloseFileInZip(m_impl->handle);
    if (code != ZIP_OK) {
        NRQ::NrqDebug("SKV").warning() << "Error in closing" << m_impl->name << "in the zipfile, code:" << code;
        return false;
    }
    return copied;
}

QString Zip::name() const
{
    return m_impl->name;
}

void Zip::setName(const QString& name)
{
    // Used by the next open(); an archive already open keeps its file, though log messages show
    // the new name.
    m_impl->name = name;
}

int Zip::mode() const
{
    return m_impl->mode;
}

void* Zip::handle() const
{
    // Null until open() succeeds. It stays owned by the ZipImpl, so a caller must not close it.
    return m_impl->handle;
}

int Zip::level() const
{
    return m_impl->level;
}

void Zip::setLevel(int level)
{
    // Applies to entries added afterwards; the value is passed to zlib unchecked.
    m_impl->level = level;
}

int Zip::error() const
{
    return m_impl->error;
}

} // namespace QMiniZip
