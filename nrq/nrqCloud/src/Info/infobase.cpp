#include "Info/infobase.h"

namespace NRQ {
namespace Cloud {
namespace Info {

const QString Base::VersionDelimiter = QStringLiteral("$");
const QString Base::VersionDelimiterOld = QStringLiteral(":");

Base::Base(Type type)
    : m_type(type)
    , m_supportEmptyFolder(false)
    , m_supportSignedUrl(false)
    , m_supportMultipartThread(true)
    , m_minChunkSize(5242880)
    , m_maxChunkSize(524288000)
    , m_maxChunkCount(10000)
    , m_maxFileSize(Q_INT64_C(5368709120))
    , m_maxDeleteCount(0)
    , m_encryptionContainer(1)
    , m_compressionContainer(1)
    , m_supportArchive(false)
    , m_versionDelimiter(VersionDelimiter)
    , m_supportMultipart(true)
    , m_supportContinueUpload(false)
    , m_abortRemovesParts(true)
    , m_partsDiscardedAfterDays(0)
    , m_partsDiscardedAfterBegin(false)
{
}

Base::~Base() = default;

bool Base::abortMayLeaveParts(const QByteArray&) const
{
    return false;
}

} // namespace Info
} // namespace Cloud
} // namespace NRQ
