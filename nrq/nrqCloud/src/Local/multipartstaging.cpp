/*
 * Keeps a multipart upload's state as small JSON files under the root's private folder, so that an
 * upload can be picked up again by its id. open yields a descriptor of the upload's folder;
 * writeUpload, writePart, removePart and read work relative to it, while remove starts again from
 * the root and the id. What comes back from disk is checked like foreign input: a bad upload
 * record fails the whole read, a bad part record is passed over. Nothing is held in memory between
 * calls, so open has to cope with folders that a concurrent remove takes away.
 */
#include "Local/multipartstaging.h"

#include "Local/filesystemerrors.h"
#include "Local/folderwalk.h"
#include "Local/rootfolder.h"
#include "Local/uploadtemporary.h"
#include "Log/nrqdebug.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString UploadRecord = QStringLiteral("upload");
const QString PartPrefix = QStringLiteral("part-");
// Records are a few hundred bytes; anything larger was not written here.
constexpr qint64 LargestRecord = 64 * 1024;
constexpr int LargestTag = 64;
// The private folder may be removed by another upload's end between two steps.
constexpr int Attempts = 8;

QString partName(quint64 number)
{
    return PartPrefix + QString::number(number);
}

// The number of a part record's name; 0 for any other name ("part-01", "part-x", ...).
quint64 partNumber(const QString& name)
{
    if (!name.startsWith(PartPrefix))
        return 0;
    // The checks below make the mapping exact in both directions: a name is accepted only if
    // partName would give it back, which read relies on when it rebuilds the file name from the
    // number. "part-12" gives 12, while "part-0" and "part-012" give 0.
    const QString digits = name.mid(PartPrefix.size());
    if (digits.isEmpty() || digits.startsWith(QLatin1Char('0')))
        return 0;
    // toULongLong alone would also take a sign or surrounding blanks, as in "part-+5".
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const quint64 number = digits.toULongLong(&ok);
    // Digits beyond 64 bits, such as 18446744073709551616, fail the conversion and count as no
    // part.
    return ok ? number : 0;
}

// One component of a path below the root, as a walk would have named it.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Writes all bytes to a temporary in the same folder and only then commits it under name, so an
// early return on a write error leaves a record already there as it was.
bool writeRecord(const FolderHandle& folder, const QString& name, const QByteArray& bytes, QString& error)
{
    std::unique_ptr<UploadTemporary> file = UploadTemporary::create(folder, error);
    if (!file)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(file->fd(), bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress sets no errno, so it is reported as a full disk instead
        // of looping forever.
        if (n <= 0) {
            error = LocalErrors::systemError(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += n;
    }
    return file->commit(name, 0600, error);
}

// Fills bytes with the whole record or returns false; after false the content of bytes is not to
// be used. An empty file succeeds here and fails later, as text that is not JSON.
bool readRecord(const FolderHandle& folder, const QString& name, QByteArray& bytes)
{
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the S_ISREG test
    // then turns it away. A link in the last place fails to open.
    const int fd = ::openat(folder.fd(), QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The size limit of 65536 bytes also keeps the cast to int below in range.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= LargestRecord;
    if (ok) {
        bytes.resize(int(st.st_size));
        qint64 done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // End of file before the expected size means that the file shrank meanwhile, and the
            // record is refused rather than used in part.
            ok = n > 0;
            done += ok ? n : 0;
        }
    }
    ::close(fd);
    return ok;
}

// Bad JSON and JSON that is no object both become an empty object, so callers need no separate
// error path: the fields they look up are missing and fail their own checks.
QJsonObject objectOf(const QByteArray& bytes)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    return parsed.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

} // namespace

bool MultipartStaging::isValidId(const QByteArray& id)
{
    // QUuid also parses upper-case text and text without braces. Comparing with its own printed
    // form leaves one spelling per id, so two texts can't stand for the same upload.
    const QUuid uuid(id);
    return !uuid.isNull() && uuid.toByteArray() == id;
}

FolderHandle MultipartStaging::open(const RootFolder& root, const QByteArray& id, bool create, QString& error)
{
    if (!isValidId(id)) {
        error = QObject::tr("Multipart upload id is not valid");
        return FolderHandle();
    }
    const QByteArray privateName = QFile::encodeName(RootFolder::privateFolderName());
    // Each pass starts again at the root, because a handle to a private folder that was removed is
    // of no use for making entries. Only a missing folder during creation leads to another pass;
    // other errors end the call. If a later pass succeeds, error still holds the earlier text, so
    // callers must judge by the returned handle.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        RootFolder::Location location;
        if (root.folder(QString(), RootFolder::Existing, location) != RootFolder::Found) {
            error = LocalErrors::systemError(location.error);
            return FolderHandle();
        }
        const FolderHandle& top = location.folder();
        // EEXIST is the normal case once any upload has made the private folder.
        if (create && ::mkdirat(top.fd(), privateName.constData(), 0700) != 0 && errno != EEXIST) {
            error = LocalErrors::systemError(errno);
            return FolderHandle();
        }
        const FolderHandle staging = top.openFolder(privateName);
        if (!staging.isValid()) {
            error = LocalErrors::systemError(errno);
            if (create && errno == ENOENT)
                continue;
            return FolderHandle();
        }
        // An existing folder for this id is accepted too, so create may be set for an upload that
        // is already there.
        if (create && ::mkdirat(staging.fd(), id.constData(), 0700) != 0 && errno != EEXIST) {
            error = LocalErrors::systemError(errno);
            // Removed (empty) by another upload's end after it was opened: made again.
            if (errno == ENOENT)
                continue;
            return FolderHandle();
        }
        FolderHandle upload = staging.openFolder(id);
        if (!upload.isValid())
            error = LocalErrors::systemError(errno);
        return upload;
    }
    // Reached when every pass lost the race; error holds the text of the last one.
    return FolderHandle();
}

bool MultipartStaging::writeUpload(const FolderHandle& folder, const MultipartUpload& upload, QString& error)
{
    const QJsonObject record{{QStringLiteral("folder"), QJsonArray::fromStringList(upload.folder)},
                             {QStringLiteral("destination"), upload.destination},
                             {QStringLiteral("assembly"), upload.assembly},
                             {QStringLiteral("mode"), upload.mode}};
    return writeRecord(folder, UploadRecord, QJsonDocument(record).toJson(QJsonDocument::Compact), error);
}

// upload is assigned only after the whole upload record has passed its checks, so it is unchanged
// when this returns false. parts is emptied in either case.
bool MultipartStaging::read(const FolderHandle& folder, MultipartUpload& upload, QMap<quint64, Part>& parts)
{
    parts.clear();
    QByteArray bytes;
    if (!readRecord(folder, UploadRecord, bytes))
        return false;
    const QJsonObject record = objectOf(bytes);
    QStringList names;
    for (const QJsonValue& value : record.value(QStringLiteral("folder")).toArray()) {
        if (!value.isString() || !isPlainName(value.toString()))
            return false;
        names.append(value.toString());
    }
    const QString destination = record.value(QStringLiteral("destination")).toString();
    const QString assembly = record.value(QStringLiteral("assembly")).toString();
    // A mode that is missing or no whole number becomes -1 and is refused by the range check
    // below.
    const int mode = record.value(QStringLiteral("mode")).toInt(-1);
    // Whatever the record says, it names a file below the root and outside the private folder.
    const QString first = names.isEmpty() ? destination : names.first();
    // For folder ["a", "b"] and destination "c" the name compared with the private folder is "a";
    // for an empty folder list it is "c", as the file then lies directly in the root.
    if (!isPlainName(destination) || first == RootFolder::privateFolderName()
        || !UploadTemporary::isTemporaryName(assembly) || mode < 0 || mode > 07777)
        return false;
    upload.folder = names;
    upload.destination = destination;
    upload.assembly = assembly;
    upload.mode = mode;

    // The walk gets a duplicate because readRecord still needs folder inside the loop.
    FolderWalk walk(folder.duplicate(), false);
    while (walk.next()) {
        const quint64 number = partNumber(QFile::decodeName(walk.name()));
        // Skips the upload record, temporaries and foreign files, whose names give 0. A part
        // record that was removed since it was listed fails to open and is skipped as well.
        if (number == 0 || !S_ISREG(walk.status().st_mode) || !readRecord(folder, partName(number), bytes))
            continue;
        const QJsonObject part = objectOf(bytes);
        bool ok = false;
        // A size stored as a JSON number gives an empty string here, so that part is dropped.
        const qint64 size = part.value(QStringLiteral("size")).toString().toLongLong(&ok);
        const QByteArray tag = part.value(QStringLiteral("tag")).toString().toUtf8();
        if (ok && size >= 0 && !tag.isEmpty() && tag.size() <= LargestTag)
            parts.insert(number, Part{size, tag});
    }
    return true;
}

bool MultipartStaging::writePart(const FolderHandle& folder, quint64 number, const Part& part, QString& error)
{
    // The size goes out as text because JSON numbers are read as doubles, exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    const QJsonObject record{{QStringLiteral("size"), QString::number(part.size)},
                             {QStringLiteral("tag"), QString::fromUtf8(part.tag)}};
    return writeRecord(folder, partName(number), QJsonDocument(record).toJson(QJsonDocument::Compact), error);
}

bool MultipartStaging::removePart(const FolderHandle& folder, quint64 number, QString& error)
{
    if (::unlinkat(folder.fd(), QFile::encodeName(partName(number)).constData(), 0) == 0 || errno == ENOENT)
        return true;
    error = LocalErrors::systemError(errno);
    return false;
}

// Works as far as it can and reports nothing to the caller: an id that is not valid or a folder
// that is already gone just ends it, so it can be called again for the same upload.
void MultipartStaging::remove(const RootFolder& root, const QByteArray& id)
{
    if (!isValidId(id))
        return;
    RootFolder::Location location;
    if (root.folder(QString(), RootFolder::Existing, location) != RootFolder::Found)
        return;
    const QByteArray privateName = QFile::encodeName(RootFolder::privateFolderName());
    const FolderHandle staging = location.folder().openFolder(privateName);
    if (!staging.isValid())
        return;
    const FolderHandle upload = staging.openFolder(id);
    if (upload.isValid()) {
        // Names are gathered before the first unlink, since changing a folder while reading it
        // leaves open which entries the reading still returns.
        QList<QByteArray> names;
        FolderWalk walk(upload.duplicate(), false);
        while (walk.next()) {
            if (!S_ISDIR(walk.status().st_mode))
                names.append(walk.name());
        }
        for (const QByteArray& name : qAsConst(names))
            ::unlinkat(upload.fd(), name.constData(), 0);
        // A folder can only be removed when empty. A subfolder, which the loop above leaves out,
        // or a record written meanwhile keeps it in place and leads to the warning.
        if (::unlinkat(staging.fd(), id.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            NrqDebug("NRC").warning() << "Error on remove multipart upload records:" << id
                                      << LocalErrors::systemError(errno);
    }
    // Another upload may still use it: then it is not empty and stays.
    ::unlinkat(location.folder().fd(), privateName.constData(), AT_REMOVEDIR);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
