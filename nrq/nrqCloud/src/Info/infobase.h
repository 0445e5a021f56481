#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "Foundation/cloudtype.h"

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of a provider type: what the provider supports and which
/// limits apply. Immutable once constructed; subclasses set their own values.
class Base
{
public:
    explicit Base(Type type);
    virtual ~Base();

    Type type() const { return m_type; }
    bool supportEmptyFolder() const { return m_supportEmptyFolder; }
    bool supportSignedUrl() const { return m_supportSignedUrl; }
    bool supportMultipartThread() const { return m_supportMultipartThread; }
    qint64 minChunkSize() const { return m_minChunkSize; }
    qint64 maxChunkSize() const { return m_maxChunkSize; }
    qint64 maxChunkCount() const { return m_maxChunkCount; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    // 0 means the provider has no batch delete.
    qint64 maxDeleteCount() const { return m_maxDeleteCount; }
    qint32 encryptionContainer() const { return m_encryptionContainer; }
    qint32 compressionContainer() const { return m_compressionContainer; }
    bool supportArchive() const { return m_supportArchive; }
    const QString& versionDelimiter() const { return m_versionDelimiter; }
    bool supportMultipart() const { return m_supportMultipart; }
    bool supportContinueUpload() const { return m_supportContinueUpload; }
    /// Whether aborting a multipart upload removes the parts it stored. Where it does not,
    /// the provider discards them itself, partsDiscardedAfterDays() after the last one, or
    /// after the upload's begin where partsDiscardedAfterBegin().
    bool abortRemovesParts() const { return m_abortRemovesParts; }
    /// 0 when unknown, or when an abort removes the parts.
    qint32 partsDiscardedAfterDays() const { return m_partsDiscardedAfterDays; }
    /// Whether partsDiscardedAfterDays() counts from the upload's begin, not from its last part.
    bool partsDiscardedAfterBegin() const { return m_partsDiscardedAfterBegin; }
    /// Whether an abort of the upload with this id, which removes its parts, may leave some
    /// that an earlier version stored where no abort can tell them from other uploads' parts:
    /// those stay until someone deletes them.
    virtual bool abortMayLeaveParts(const QByteArray& uploadId) const;

    static const QString VersionDelimiter;
    static const QString VersionDelimiterOld;

protected:
    Type m_type;
    bool m_supportEmptyFolder;
    bool m_supportSignedUrl;
    bool m_supportMultipartThread;
    qint64 m_minChunkSize;
    qint64 m_maxChunkSize;
    qint64 m_maxChunkCount;
    qint64 m_maxFileSize;
    qint64 m_maxDeleteCount;
    qint32 m_encryptionContainer;
    qint32 m_compressionContainer;
    bool m_supportArchive;
    QString m_versionDelimiter;
    bool m_supportMultipart;
    bool m_supportContinueUpload;
    bool m_abortRemovesParts;
    qint32 m_partsDiscardedAfterDays;
    bool m_partsDiscardedAfterBegin;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
