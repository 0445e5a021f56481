#pragma once

// Table columns for the capability values every record answers through the
// base accessors, so a record test lists one row per record class.

#include <QSharedPointer>
#include <QTest>

#include "Info/infobase.h"

Q_DECLARE_METATYPE(QSharedPointer<NRQ::Cloud::Info::Base>)

namespace RecordCapabilities {

using Record = QSharedPointer<NRQ::Cloud::Info::Base>;

inline void addColumns()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("minChunkSize");
    QTest::addColumn<qint64>("maxChunkSize");
    QTest::addColumn<qint64>("maxChunkCount");
    QTest::addColumn<qint64>("maxFileSize");
    QTest::addColumn<qint64>("maxDeleteCount");
    QTest::addColumn<int>("encryptionContainer");
    QTest::addColumn<int>("compressionContainer");
    QTest::addColumn<bool>("supportEmptyFolder");
    QTest::addColumn<bool>("supportSignedUrl");
    QTest::addColumn<bool>("supportMultipartThread");
    QTest::addColumn<bool>("supportMultipart");
    QTest::addColumn<bool>("supportContinueUpload");
    QTest::addColumn<bool>("supportArchive");
}

// Compares the current row with its record; the version delimiter is "$" in
// every record.
inline void verifyRow()
{
    QFETCH(Record, record);
    QFETCH(int, type);
    QFETCH(qint64, minChunkSize);
    QFETCH(qint64, maxChunkSize);
    QFETCH(qint64, maxChunkCount);
    QFETCH(qint64, maxFileSize);
    QFETCH(qint64, maxDeleteCount);
    QFETCH(int, encryptionContainer);
    QFETCH(int, compressionContainer);
    QFETCH(bool, supportEmptyFolder);
    QFETCH(bool, supportSignedUrl);
    QFETCH(bool, supportMultipartThread);
    QFETCH(bool, supportMultipart);
    QFETCH(bool, supportContinueUpload);
    QFETCH(bool, supportArchive);

    QVERIFY(record);
    QCOMPARE(int(record->type()), type);
    QCOMPARE(qint64(record->minChunkSize()), minChunkSize);
    QCOMPARE(qint64(record->maxChunkSize()), maxChunkSize);
    QCOMPARE(qint64(record->maxChunkCount()), maxChunkCount);
    QCOMPARE(qint64(record->maxFileSize()), maxFileSize);
    QCOMPARE(qint64(record->maxDeleteCount()), maxDeleteCount);
    QCOMPARE(int(record->encryptionContainer()), encryptionContainer);
    QCOMPARE(int(record->compressionContainer()), compressionContainer);
    QCOMPARE(record->supportEmptyFolder(), supportEmptyFolder);
    QCOMPARE(record->supportSignedUrl(), supportSignedUrl);
    QCOMPARE(record->supportMultipartThread(), supportMultipartThread);
    QCOMPARE(record->supportMultipart(), supportMultipart);
    QCOMPARE(record->supportContinueUpload(), supportContinueUpload);
    QCOMPARE(record->supportArchive(), supportArchive);
    QCOMPARE(record->versionDelimiter(), QStringLiteral("$"));
}

} // namespace RecordCapabilities
