#include <QTest>

#include "Info/backblaze.h"

#include "inforecordfields.h"

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Info;
using NrqTest::Record;

using Choice = QPair<QString, QString>;
using Choices = QList<Choice>;

class tst_BackBlaze : public QObject
{
    Q_OBJECT

private slots:
    void capabilities_data();
    void capabilities();
    void defaultEndpoint();
    void containerAccessType();
};

void tst_BackBlaze::capabilities_data()
{
    const qint64 MiB = Q_INT64_C(1048576);
    const qint64 TiB = MiB * MiB;
    NrqTest::addRecordColumns();
    // type, min/max chunk, max count, max file, max delete, encryption, compression,
    // empty folder, signed url, parallel parts, multipart, resume, archive
    QTest::newRow("BackBlaze") << Record(new BackBlaze)
        << NrqTest::expectedBaseFields({31, 5 * MiB, 100 * MiB, qint64(10000), 10 * TiB, qint64(0), 3, 3,
                                        false, true, true, true, true, false});
}

void tst_BackBlaze::capabilities()
{
    NRQ_VERIFY_RECORD_ROW();
}

void tst_BackBlaze::defaultEndpoint()
{
    const BackBlaze record;
    const QUrl endpoint = record.defaultEndpoint();

    QVERIFY(endpoint.isValid());
    QVERIFY(endpoint.scheme().isEmpty());
    QVERIFY(endpoint.path().isEmpty());
    QCOMPARE(endpoint.host(), QStringLiteral("api.backblazeb2.com"));
}

void tst_BackBlaze::containerAccessType()
{
    const BackBlaze record;
    Choices access = record.containerAccessType();

    QCOMPARE(access.size(), 2);
    QCOMPARE(access.first(), Choice(QStringLiteral("Private"), QStringLiteral("allPrivate")));
    QCOMPARE(access.last(), Choice(QStringLiteral("Public"), QStringLiteral("allPublic")));

    // The caller's copy is its own.
    access.removeFirst();
    QCOMPARE(record.containerAccessType().first().second, QStringLiteral("allPrivate"));
}

QTEST_GUILESS_MAIN(tst_BackBlaze)
#include "tst_backblaze.moc"
