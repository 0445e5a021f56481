#include "Info/backblaze.h"

#include <QObject>

namespace NRQ {
namespace Cloud {
namespace Info {

namespace {

const QList<QPair<QString, QString> > BucketAccessTypes = {
    { QObject::tr("Private"), QStringLiteral("allPrivate") },
    { QObject::tr("Public"), QStringLiteral("allPublic") },
};

} // namespace

BackBlaze::BackBlaze()
    : Base(TypeBackBlaze)
{
    m_supportEmptyFolder = false;
    m_supportSignedUrl = true;
    m_supportMultipartThread = true;
    m_minChunkSize = Q_INT64_C(5242880);
    m_maxChunkSize = Q_INT64_C(104857600);
    m_maxChunkCount = 10000;
    m_maxFileSize = Q_INT64_C(10995116277760);
    m_maxDeleteCount = 0;
    m_encryptionContainer = 3;
    m_compressionContainer = 3;
    m_supportContinueUpload = true;
}

QUrl BackBlaze::defaultEndpoint() const
{
    return QUrl(QStringLiteral("//api.backblazeb2.com"), QUrl::TolerantMode);
}

QList<QPair<QString, QString> > BackBlaze::containerAccessType() const
{
    return BucketAccessTypes;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
