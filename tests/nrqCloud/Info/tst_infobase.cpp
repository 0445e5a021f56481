#include <QtTest>

#include "Info/infobase.h"

#include "inforecordfields.h"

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
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    NRQ_COMPARE_FIELDS(NrqTest::baseFields(record),
                       NrqTest::expectedBaseFields({TypeS3Compatible, 5242880, 524288000, 10000, 5368709120, 0, 1, 1,
                                                    false, false, true, true, false, false}));
}

void TestInfoBase::versionDelimiters()
{
    QCOMPARE(Info::Base::VersionDelimiter, QStringLiteral("$"));
    QCOMPARE(Info::Base::VersionDelimiterOld, QStringLiteral(":"));
}

QTEST_GUILESS_MAIN(TestInfoBase)
#include "tst_infobase.moc"
