#pragma once

// Reads every accessor of a capability record into a map, so a record test can
// compare a whole record against one table row and name every field that differs.

#include <QDebug>
#include <QSharedPointer>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include "Info/amazons3like.h"
#include "Info/infobase.h"

Q_DECLARE_METATYPE(QSharedPointer<NRQ::Cloud::Info::Base>)

namespace NrqTest {

using Record = QSharedPointer<NRQ::Cloud::Info::Base>;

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
        {QStringLiteral("abortRemovesParts"), record.abortRemovesParts()},
        {QStringLiteral("partsDiscardedAfterDays"), record.partsDiscardedAfterDays()},
        {QStringLiteral("partsDiscardedAfterBegin"), record.partsDiscardedAfterBegin()},
    };
}

// The base values a record test gives in its row; the version delimiter is "$"
// in every record, so it is filled in here.
struct BaseValues
{
    int type;
    qint64 minChunkSize;
    qint64 maxChunkSize;
    qint64 maxChunkCount;
    qint64 maxFileSize;
    qint64 maxDeleteCount;
    int encryptionContainer;
    int compressionContainer;
    bool supportEmptyFolder;
    bool supportSignedUrl;
    bool supportMultipartThread;
    bool supportMultipart;
    bool supportContinueUpload;
    bool supportArchive;
    // Every provider's abort removes the parts but Azure's and Google's.
    bool abortRemovesParts = true;
    int partsDiscardedAfterDays = 0;
    bool partsDiscardedAfterBegin = false;
};

inline QVariantMap expectedBaseFields(const BaseValues& v)
{
    return {
        {QStringLiteral("type"), v.type},
        {QStringLiteral("supportEmptyFolder"), v.supportEmptyFolder},
        {QStringLiteral("supportSignedUrl"), v.supportSignedUrl},
        {QStringLiteral("supportMultipartThread"), v.supportMultipartThread},
        {QStringLiteral("minChunkSize"), v.minChunkSize},
        {QStringLiteral("maxChunkSize"), v.maxChunkSize},
        {QStringLiteral("maxChunkCount"), v.maxChunkCount},
        {QStringLiteral("maxFileSize"), v.maxFileSize},
        {QStringLiteral("maxDeleteCount"), v.maxDeleteCount},
        {QStringLiteral("encryptionContainer"), v.encryptionContainer},
        {QStringLiteral("compressionContainer"), v.compressionContainer},
        {QStringLiteral("supportArchive"), v.supportArchive},
        {QStringLiteral("versionDelimiter"), QStringLiteral("$")},
        {QStringLiteral("supportMultipart"), v.supportMultipart},
        {QStringLiteral("supportContinueUpload"), v.supportContinueUpload},
        {QStringLiteral("abortRemovesParts"), v.abortRemovesParts},
        {QStringLiteral("partsDiscardedAfterDays"), v.partsDiscardedAfterDays},
        {QStringLiteral("partsDiscardedAfterBegin"), v.partsDiscardedAfterBegin},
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

inline QString fieldText(const QVariant& value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

// Every field that is missing, extra or different, one per line; empty when
// the record matches.
inline QString fieldDifferences(const QVariantMap& actual, const QVariantMap& expected)
{
    QStringList lines;
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        if (!actual.contains(it.key()))
            lines << QStringLiteral("%1: missing, expected %2").arg(it.key(), fieldText(it.value()));
        else if (actual.value(it.key()) != it.value())
            lines << QStringLiteral("%1: got %2, expected %3")
                         .arg(it.key(), fieldText(actual.value(it.key())), fieldText(it.value()));
    }
    for (auto it = actual.constBegin(); it != actual.constEnd(); ++it) {
        if (!expected.contains(it.key()))
            lines << QStringLiteral("%1: not expected, got %2").arg(it.key(), fieldText(it.value()));
    }
    return lines.join(QLatin1Char('\n'));
}

// A fixed default endpoint is a bare host: no scheme, port or path.
inline bool isBareHost(const QUrl& url)
{
    return url.isValid() && url.scheme().isEmpty() && url.port() == -1 && url.path().isEmpty()
        && !url.host().isEmpty();
}

// Table columns of a record test: the record and the base fields it must have.
inline void addRecordColumns()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<QVariantMap>("expected");
}

} // namespace NrqTest

// Fails at the caller's line with the list of differing fields.
#define NRQ_COMPARE_FIELDS(actual, expected)                                              \
    do {                                                                                  \
        const QString nrqFieldDiff = NrqTest::fieldDifferences((actual), (expected));     \
        QVERIFY2(nrqFieldDiff.isEmpty(), qPrintable(QLatin1Char('\n') + nrqFieldDiff));   \
    } while (false)

// Compares the current row's record with its expected base fields.
#define NRQ_VERIFY_RECORD_ROW()                                                           \
    do {                                                                                  \
        QFETCH(NrqTest::Record, record);                                                  \
        QFETCH(QVariantMap, expected);                                                    \
        QVERIFY(record);                                                                  \
        NRQ_COMPARE_FIELDS(NrqTest::baseFields(*record), expected);                       \
    } while (false)
