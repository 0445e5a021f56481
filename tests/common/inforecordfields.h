#pragma once

// Reads every accessor of a capability record into a map, so a record test can
// compare a whole record against a table row and name the field that differs.

#include <QTest>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "Info/amazons3like.h"
#include "Info/infobase.h"

namespace NrqTest {

inline QVariantMap baseFields(const NRQ::Cloud::Info::Base& record)
{
    return {
        {QStringLiteral("type"), int(record.type())},
        {QStringLiteral("supportEmptyFolder"), record.supportEmptyFolder()},
        {QStringLiteral("supportSignedUrl"), record.supportSignedUrl()},
        {QStringLiteral("supportMultipartThread"), record.supportMultipartThread()},
        {QStringLiteral("minChunkSize"), record.minChunkSize()},
        {QStringLiteral("maxChunkSize"), record.maxChunkSize()},
        {QStringLiteral("maxChunkCount"), record.maxChunkCount()},
        {QStringLiteral("maxFileSize"), record.maxFileSize()},
        {QStringLiteral("maxDeleteCount"), record.maxDeleteCount()},
        {QStringLiteral("encryptionContainer"), record.encryptionContainer()},
        {QStringLiteral("compressionContainer"), record.compressionContainer()},
        {QStringLiteral("supportArchive"), record.supportArchive()},
        {QStringLiteral("versionDelimiter"), record.versionDelimiter()},
        {QStringLiteral("supportMultipart"), record.supportMultipart()},
        {QStringLiteral("supportContinueUpload"), record.supportContinueUpload()},
    };
}

// The endpoint is given as its text ("//host"); regions by row count.
inline QVariantMap s3Fields(const NRQ::Cloud::Info::AmazonS3Like& record)
{
    QVariantMap fields = baseFields(record);
    QVariantList signatures;
    for (auto signature : record.supportSignature())
        signatures << int(signature);
    fields.insert(QStringLiteral("supportSignature"), signatures);
    fields.insert(QStringLiteral("defaultSignature"), int(record.defaultSignature()));
    fields.insert(QStringLiteral("defaultEndpoint"), record.defaultEndpoint().toString());
    fields.insert(QStringLiteral("supportRegions"), record.supportRegions());
    fields.insert(QStringLiteral("defaultRegion"), record.defaultRegion());
    fields.insert(QStringLiteral("regionCount"), record.regions().size());
    return fields;
}

// Field by field, so a failure names the field.
inline bool sameFields(const QVariantMap& actual, const QVariantMap& expected)
{
    if (actual.keys() != expected.keys()) {
        QTest::qFail(qPrintable(QStringLiteral("fields differ: %1 / %2")
                                    .arg(actual.keys().join(QLatin1Char(',')),
                                         expected.keys().join(QLatin1Char(',')))),
                     __FILE__, __LINE__);
        return false;
    }
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QVariant value = actual.value(it.key());
        if (value != it.value()) {
            QTest::qFail(qPrintable(QStringLiteral("%1: got %2, expected %3")
                                        .arg(it.key(), value.toString(), it.value().toString())),
                         __FILE__, __LINE__);
            return false;
        }
    }
    return true;
}

// A fixed default endpoint is a bare host: no scheme, port or path.
inline bool isBareHost(const QUrl& url)
{
    return url.isValid() && url.scheme().isEmpty() && url.port() == -1 && url.path().isEmpty()
        && !url.host().isEmpty();
}

} // namespace NrqTest
