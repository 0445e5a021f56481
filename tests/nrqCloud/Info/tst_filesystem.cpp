#include <QTest>

#include "Info/filesystem.h"

#include "recordcapabilities.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using RecordCapabilities::Record;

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
    RecordCapabilities::addColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("FileSystem") << Record(new FileSystem) << 1 << qint64(1) << 100 * MiB << qint64(0)
                                << 5120 * MiB << qint64(0) << 3 << 3
                                << true << true << false << true << false << false;
}

void tst_FileSystem::capabilities()
{
    RecordCapabilities::verifyRow();
}

QTEST_GUILESS_MAIN(tst_FileSystem)
#include "tst_filesystem.moc"
