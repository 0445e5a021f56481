#include <QTest>

#include "Info/sftp.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

class tst_Sftp : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void connectionDefaults();
};

void tst_Sftp::capabilities_data()
{
    const qint64 MiB = Q_INT64_C(1048576);
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("Sftp") << Record(new Sftp(TypeSftp))
        << NrqTest::expectedBaseFields({33, qint64(1), 100 * MiB, qint64(0), 5120 * MiB, qint64(0), 3, 3,
                                        true, false, false, false, false, false});
    QTest::newRow("keeps its argument") << Record(new Sftp(TypeFileSystem))
        << NrqTest::expectedBaseFields({1, qint64(1), 100 * MiB, qint64(0), 5120 * MiB, qint64(0), 3, 3,
                                        true, false, false, false, false, false});
}

void tst_Sftp::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_Sftp::connectionDefaults()
{
    const Sftp record(TypeSftp);
    QCOMPARE(record.defaultPort(), quint16(22));
    QVERIFY(record.defaultKeepAlive());
    QVERIFY(record.defaultUseProxy());
}

QTEST_GUILESS_MAIN(tst_Sftp)
#include "tst_sftp.moc"
