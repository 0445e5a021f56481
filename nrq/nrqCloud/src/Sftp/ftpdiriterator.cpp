/*
 * Walks a remote folder through a queue whose last element is the next entry. The constructor
 * lists the start folder, next() takes an entry and may list the folder it names, and parsePaths()
 * puts new entries at the front, behind those already waiting. Call hasNext() before next() or
 * marker(), since it drops invalid entries and reports an empty queue. The storage pointer is
 * borrowed and can be exchanged without disturbing the queue.
 */
#include "Sftp/ftpdiriterator.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"
#include "Sftp/storageftpprivate.h"

#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QChar Slash = QLatin1Char('/');

QString withoutLeadingSlash(const QString& text)
{
    return text.startsWith(Slash) ? text.mid(1) : text;
}

} // namespace

QString FTPDirIterator::makeKey(const QUrl& url, const QString& prefix, const QString& delimiter,
                                const QString& marker)
{
    const QString bar = QStringLiteral("|");
    return bar + url.toString() + bar + prefix + bar + delimiter + bar + marker;
}

FTPDirIterator::FTPDirIterator(StorageFtpPrivate* storage, const QUrl& url, const QString& prefix,
                               const QString& delimiter, const QString& marker)
    : m_storage(storage)
    , m_baseUrl(url)
    , m_currentUrl(url)
    , m_prefix(prefix)
    , m_delimiter(delimiter)
    , m_key(makeKey(url, prefix, delimiter, marker))
{
    const QString p = withoutLeadingSlash(prefix);
    if (prefix.endsWith(Slash)) {
        // The path was read decoded and must be set decoded, or a "%" in a folder name would be
        // taken for an escape.
        m_currentUrl.setPath(m_currentUrl.path(QUrl::FullyDecoded) + p, QUrl::DecodedMode);
    } else if (p.isEmpty()) {
        NrqDebug("NRC").infoH() << "Listing destination folder:"
                                << "path:" << m_currentUrl.path(QUrl::FullyDecoded);
    } else {
        // Only the part up to the last "/" can be listed; the rest becomes a filter. With base
        // "/in/" and prefix "/a/re", the walk lists "/in/a/" and keeps paths starting with
        // "/in/a/re".
        const int slash = p.lastIndexOf(Slash);
        const QString name = p.mid(slash + 1);
        const QString folder = p.left(slash + 1);
        m_currentUrl.setPath(m_currentUrl.path(QUrl::FullyDecoded) + folder, QUrl::DecodedMode);
        m_prefixPath = m_currentUrl.path(QUrl::FullyDecoded) + name;
        NrqDebug("NRC").infoH() << "Listing destination folder:"
                                << "path:" << m_currentUrl.path(QUrl::FullyDecoded) << "prefix:" << name;
    }
    // Without a storage the object still has its key, but hasNext() reports false.
    if (!m_storage)
        return;
    try {
        listCurrent();
    } catch (const Exception::FileNotFound&) {
        // Nothing is stored below a folder that is not there (emptied folders are removed).
        m_emptyFolder = true;
    }
}

FTPDirIterator::~FTPDirIterator() = default;

void FTPDirIterator::listCurrent()
{
    QByteArray listing;
    m_storage->get(m_currentUrl, listing, QUuid());
    parsePaths(m_currentUrl.path(QUrl::FullyDecoded), listing);
}

const QString& FTPDirIterator::key() const
{
    return m_key;
}

void FTPDirIterator::regenerateKey(const QString& marker)
{
    m_key = makeKey(m_baseUrl, m_prefix, m_delimiter, marker);
}

void FTPDirIterator::regenerateKey()
{
    regenerateKey(m_queue.isEmpty() ? QString() : m_queue.last().path());
}

QString FTPDirIterator::marker() const
{
    return m_queue.isEmpty() ? QString() : m_queue.last().path();
}

bool FTPDirIterator::isEmptyFolder() const
{
    return m_emptyFolder;
}

bool FTPDirIterator::hasNext()
{
    if (!m_storage)
        return false;
    while (!m_queue.isEmpty()) {
        if (m_queue.last().isValid())
            return true;
        m_queue.removeLast();
    }
    return false;
}

FSFtpInfo FTPDirIterator::next()
{
    m_current = m_queue.takeLast();
    // The folder's entries are queued before it is returned, so hasNext() is right even when the
    // folder was the last one waiting.
    if (m_delimiter.isEmpty() && m_current.isValid() && m_current.isFolder()) {
        m_currentUrl.setPath(m_current.path(), QUrl::DecodedMode);
        listCurrent();
    }
    return m_current;
}

void FTPDirIterator::setStorageObject(StorageFtpPrivate* storage)
{
    m_storage = storage;
}

void FTPDirIterator::parsePaths(const QString& folderPath, const QByteArray& listing)
{
    const int zero = listing.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? listing : listing.left(zero));
    // The flag describes the latest listing only, and entries removed by the prefix filter do not
    // count.
    m_emptyFolder = true;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const FSFtpInfo entry(line, folderPath);
        if (!entry.isValid())
            continue;
        if (!m_prefixPath.isEmpty() && !entry.path().startsWith(m_prefixPath))
            continue;
        // Listing a and b gives the queue [b, a], so a comes out first; if a is a folder holding
        // c, the queue becomes [c, b] and b precedes c.
        m_queue.prepend(entry);
        m_emptyFolder = false;
    }
}

bool FTPDirIterator::skipTo(const QString& marker)
{
    while (hasNext()) {
        // The marker's entry stays in the queue for the following next(). Without a delimiter,
        // each folder passed over on the way is listed from the server again.
        if (m_queue.last().path() == marker)
            return true;
        next();
    }
    return false;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
