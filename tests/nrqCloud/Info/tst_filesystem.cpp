#include <QTest>

#include "Info/filesystem.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

class tst_FileSystem : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
};

void tst_FileSystem::capabilities_data()
{
    const qint64 MiB = Q_INT64_C(1048576);
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("FileSystem") << Record(new FileSystem)
        << NrqTest::expectedBaseFields({1, qint64(1), 100 * MiB, qint64(0), 5120 * MiB, qint64(0), 3, 3,
                                        true, true, false, true, false, false});
}

void tst_FileSystem::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

QTEST_GUILESS_MAIN(tst_FileSystem)
#include "tst_filesystem.moc"
