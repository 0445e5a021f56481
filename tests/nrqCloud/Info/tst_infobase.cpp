#include <QtTest>

#include "Info/infobase.h"

using namespace NRQ::Cloud;

class TestInfoBase : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void versionDelimiters();
};

void TestInfoBase::defaults()
{
    const Info::Base record(TypeS3Compatible);
    QCOMPARE(record.type(), TypeS3Compatible);
    QCOMPARE(record.supportEmptyFolder(), false);
    QCOMPARE(record.supportSignedUrl(), false);
    QCOMPARE(record.supportMultipartThread(), true);
    QCOMPARE(record.minChunkSize(), qint64(5242880));
    QCOMPARE(record.maxChunkSize(), qint64(524288000));
    QCOMPARE(record.maxChunkCount(), qint64(10000));
    QCOMPARE(record.maxFileSize(), qint64(5368709120));
    QCOMPARE(record.maxDeleteCount(), qint64(0));
    QCOMPARE(record.encryptionContainer(), 1);
    QCOMPARE(record.compressionContainer(), 1);
    QCOMPARE(record.supportArchive(), false);
    QCOMPARE(record.versionDelimiter(), QStringLiteral("$"));
    QCOMPARE(record.supportMultipart(), true);
    QCOMPARE(record.supportContinueUpload(), false);
}

void TestInfoBase::versionDelimiters()
{
    QCOMPARE(Info::Base::VersionDelimiter, QStringLiteral("$"));
    QCOMPARE(Info::Base::VersionDelimiterOld, QStringLiteral(":"));
}

QTEST_GUILESS_MAIN(TestInfoBase)
#include "tst_infobase.moc"
