// Where the segments of a static large object are stored: a "~segments" folder next to
// the object or below the configured segment prefix, one folder per upload.

#include "Swift/cloudopenstackprivate.h"

#include "Foundation/Exception/exception.h"
#include "Log/nrqdebug.h"

#include <QObject>
#include <QUuid>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

const QString SegmentsFolder = QStringLiteral("~segments");

// Object paths arrive with a leading "/" from the engine and without one from a listing;
// both must name the same folder.
QString rooted(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
}

QString fileName(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The upload id is ours (a braced uuid); only its uuid text goes into object names.
QString uploadTag(const QByteArray& uploadId)
{
    const QUuid uuid(uploadId);
    if (uuid.isNull()) {
        NrqDebug("NRC").warning() << "OpenStack: not an upload id of this connection:" << uploadId;
        throw Exception::MultipartInvalidUploadId(uploadId, QObject::tr("Invalid multipart upload id"));
    }
    return uuid.toString(QUuid::WithoutBraces);
}

} // namespace

void CloudOpenStackPrivate::setSegmentPrefix(const QString& prefix)
{
    m_segmentPrefix = prefix;
    if (!m_segmentPrefix.startsWith(QLatin1Char('/')))
        m_segmentPrefix.prepend(QLatin1Char('/'));
    if (!m_segmentPrefix.endsWith(QLatin1Char('/')))
        m_segmentPrefix.append(QLatin1Char('/'));
}

QString CloudOpenStackPrivate::segmentPath(const QString& path) const
{
    const QString object = rooted(path);
    if (m_segmentPrefix.isEmpty()) {
        const QString name = fileName(object);
        return object.left(object.size() - name.size()) + SegmentsFolder + QLatin1Char('/') + name + QLatin1Char('/');
    }
    QString rest = object;
    if (rest.startsWith(m_segmentPrefix))
        rest.remove(0, m_segmentPrefix.size());
    return m_segmentPrefix + SegmentsFolder + QLatin1Char('/') + rest + QLatin1Char('/');
}

QString CloudOpenStackPrivate::segmentUploadFolder(const QString& path, const QByteArray& uploadId) const
{
    return segmentPath(path) + uploadTag(uploadId) + QLatin1Char('/');
}

QString CloudOpenStackPrivate::segmentUploadPath(const QString& path, const QByteArray& uploadId, quint64 part) const
{
    return segmentUploadFolder(path, uploadId) + fileName(rooted(path)) + QLatin1Char('_') + QString::number(part);
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
