// Object metadata as Swift request headers, and back from the reply headers.

#include "Swift/cloudopenstackprivate.h"

#include "Swift/swiftauthreply.h"

#include "Foundation/Records/cloudfilemetadata.h"

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

struct MetaHeader
{
    const QString& key;
    const char* header;
};

// The stored format: names spelled exactly so, read back by every later build.
const MetaHeader MetaHeaders[] = {
    {CloudFileMetaData::ContentEncoding, "Content-Encoding"},
    {CloudFileMetaData::FilePermissions, "X-Object-Meta-Nr-Unixpermissons"},
    {CloudFileMetaData::RealSize, "X-Object-Meta-Nr-Realsize"},
    {CloudFileMetaData::EncryptionHeader, "X-Object-Meta-Nr-Encryptioninfo"},
    {CloudFileMetaData::ContentType, "Content-Type"},
};

} // namespace

CloudOpenStackPrivate::Headers CloudOpenStackPrivate::header(const QVariantMap& metadata) const
{
    Headers headers;
    for (const MetaHeader& entry : MetaHeaders) {
        const auto found = metadata.constFind(entry.key);
        if (found != metadata.constEnd())
            headers.insert(QByteArray(entry.header), found.value().toString().toUtf8());
    }
    return headers;
}

QVariantMap CloudOpenStackPrivate::metaDataFromHeader(const Headers& headers) const
{
    QVariantMap metadata;
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        QString key = QString::fromLatin1(it.key());
        for (const MetaHeader& entry : MetaHeaders) {
            // The content type keeps its reply-header name.
            if (entry.key != CloudFileMetaData::ContentType && it.key() == QByteArray(entry.header).toLower()) {
                key = entry.key;
                break;
            }
        }
        metadata.insert(key, SwiftAuthReply::text(it.value()));
    }
    return metadata;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
