/*
 * Translates object metadata between the application's keys and the names B2 uses. One table of
 * three entries drives both directions, so a value written by an upload is found again by a
 * download. Uploads look up each table entry in the metadata, while downloads walk through the
 * reply headers and rename those the table knows.
 */
#include "B2/b2metadata.h"

#include "B2/b2constants.h"
#include "Foundation/Records/cloudfilemetadata.h"

#include <QList>
#include <QPair>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

struct MetaName
{
    QString key;
    QByteArray header;
    QString info;
};

const QList<MetaName>& stored()
{
    static const QList<MetaName> names{
        {CloudFileMetaData::FilePermissions, B2::PermissionsHeader, B2::PermissionsInfo},
        {CloudFileMetaData::RealSize, B2::RealSizeHeader, B2::RealSizeInfo},
        {CloudFileMetaData::EncryptionHeader, B2::EncryptionHeader, B2::EncryptionInfo},
    };
    return names;
}

} // namespace

QMap<QByteArray, QByteArray> headerFromMetaData(const QMap<QByteArray, QByteArray>& headers,
                                                const QVariantMap& metadata)
{
    QMap<QByteArray, QByteArray> result = headers;
    for (const MetaName& name : stored()) {
        // Absent keys are skipped, but a key that is present with an empty value is still sent, as
        // an empty header.
        if (metadata.contains(name.key))
            result.insert(name.header, metadata.value(name.key).toString().toUtf8());
    }
    // The content type is outside the table because it has no fileInfo name.
    if (metadata.contains(CloudFileMetaData::ContentType))
        result.insert(B2::ContentTypeHeader, metadata.value(CloudFileMetaData::ContentType).toString().toUtf8());
    return result;
}

QJsonObject fileInfoFromMetaData(const QVariantMap& metadata)
{
    QJsonObject info;
    for (const MetaName& name : stored()) {
        if (metadata.contains(name.key))
            info.insert(name.info, metadata.value(name.key).toString());
    }
    return info;
}

QVariantMap metaDataFromHeaderB2(const QMap<QByteArray, QByteArray>& headers)
{
    QVariantMap metadata;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        QString key = QString::fromUtf8(it.key());
        for (const MetaName& name : stored()) {
            // Only the table side is lowered, so the reply's header names must arrive in lower
            // case; otherwise a stored value keeps its header name as key.
            if (it.key() == name.header.toLower())
                key = name.key;
        }
        metadata.insert(key, QString::fromUtf8(it.value()));
    }
    return metadata;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
