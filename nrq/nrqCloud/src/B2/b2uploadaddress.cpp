// Upload addresses: B2 takes uploads at addresses of their own, each with its own token.

#include "B2/cloudbackblazeprivate.h"

#include "B2/backblazebucket.h"
#include "B2/b2constants.h"
#include "Foundation/Http/logmask.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// An address without its token, or one that would carry the token over plain http,
// is not used.
void requireUsableAddress(const QJsonObject& reply)
{
    // A missing "uploadUrl" gives an empty address, which isSecureUrl rejects, so absent and plain
    // http addresses take the same path.
    const QUrl url(reply.value(QStringLiteral("uploadUrl")).toString(), QUrl::TolerantMode);
    const bool hasToken = !reply.value(QStringLiteral("authorizationToken")).toString().isEmpty();
    if (CloudBackBlazePrivate::isSecureUrl(url) && hasToken)
        return;
    NrqDebug("NRC").error() << "B2 upload address refused (https and a token needed):" << LogMask::url(url);
    throw Exception::InvalidData(LogMask::body(QJsonDocument(reply).toJson()).toUtf8());
}

} // namespace

QPair<QUrl, QByteArray> CloudBackBlazePrivate::getUploadUrl(const QString& container)
{
    // Both halves must be present, because an address is of no use without its own token. The pair
    // is reused until resetUploadUrl clears it.
    if (!m_uploadUrl.isEmpty() && !m_uploadToken.isEmpty())
        return qMakePair(m_uploadUrl, m_uploadToken);

    const BackBlazeBucket bucket(container);
    const Headers headers = header();
    const QJsonObject body{{QStringLiteral("bucketId"), bucket.bucketId}};
    // Must come before the capability check: authorizing fills the capability set, and an empty
    // set would refuse every key. callApi also needs the token and interface address set here.
    ensureAuthorized(bucket.bucketName);
    requireCapability(writeFiles, "WriteKeys or WriteFiles", Exception::PermissionError::Write);

    const QJsonObject reply = callApi("b2_get_upload_url", headers, body).object();
    // Checked before the members are written, so a refused reply leaves nothing in the cache.
    requireUsableAddress(reply);
    m_uploadUrl = QUrl(reply.value(QStringLiteral("uploadUrl")).toString(), QUrl::TolerantMode);
    m_uploadToken = reply.value(QStringLiteral("authorizationToken")).toString().toUtf8();
    return qMakePair(m_uploadUrl, m_uploadToken);
}

void CloudBackBlazePrivate::resetUploadUrl()
{
    // The account token stays, so the next getUploadUrl asks for a new address without having to
    // authorize again.
    m_uploadToken.clear();
    m_uploadUrl.clear();
}

QJsonObject CloudBackBlazePrivate::getUploadPartInfo(const QString& container, const QByteArray& fileId)
{
    const BackBlazeBucket bucket(container);
    // The large file's id alone tells B2 where the parts belong, so the bucket id is not sent. The
    // reply goes back whole, with address and token, and the single-file address is left
    // untouched.
    const QJsonObject body{{QStringLiteral("fileId"), QString::fromUtf8(fileId)}};
    ensureAuthorized(bucket.bucketName);
    const QJsonObject reply = callApi("b2_get_upload_part_url", header(), body).object();
    requireUsableAddress(reply);
    return reply;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
