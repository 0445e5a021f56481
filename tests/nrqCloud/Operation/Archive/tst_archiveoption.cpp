// The restore options of Amazon S3 and Azure Blob: how they are read from an account
// configuration and from their JSON form, what they send, and their check intervals.

#include "Operation/Archive/archiveamazons3option.h"
#include "Operation/Archive/archiveazurebloboption.h"
#include "Operation/Archive/archiveoptionfactory.h"

#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Cloud::Api::ArchiveAmazonS3Option;

class TestArchiveOption : public QObject
{
    Q_OBJECT

private slots:
    void fromTheAccount_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<bool>("made");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("tier");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("later");
        const auto amazon = [](const QVariant& glacier) {
            QVariantMap config{{"CloudType", "AmazonS3"}};
            if (glacier.isValid())
                config.insert(QStringLiteral("Glacier"), glacier);
            return config;
        };
        QTest::newRow("Glacier 1: expedited") << amazon(1) << true << true << 0 << qint64(60) << qint64(60);
        QTest::newRow("Glacier 2: standard") << amazon(2) << true << true << 1 << qint64(14400) << qint64(1800);
        QTest::newRow("Glacier as the text 3: bulk") << amazon("3") << true << true << 2 << qint64(18000) << qint64(1800);
        QTest::newRow("Glacier 0") << amazon(0) << true << false << -1 << qint64(-1) << qint64(-1);
        QTest::newRow("Glacier 4") << amazon(4) << true << false << -1 << qint64(-1) << qint64(-1);
        QTest::newRow("Glacier no number") << amazon("fast") << true << false << -1 << qint64(-1) << qint64(-1);
        QTest::newRow("no Glacier") << amazon(QVariant()) << true << false << -1 << qint64(-1) << qint64(-1);
        QTest::newRow("Azure Blob") << QVariantMap{{"CloudType", "AzureBlob"}, {"Glacier", 1}} << true << true << -1
                                    << qint64(3600) << qint64(1200);
        QTest::newRow("AmazonS3Chinese") << QVariantMap{{"CloudType", "AmazonS3Chinese"}, {"Glacier", 1}} << false
                                         << false << -1 << qint64(-1) << qint64(-1);
        QTest::newRow("GoogleStorage") << QVariantMap{{"CloudType", "GoogleStorage"}} << false << false << -1
                                       << qint64(-1) << qint64(-1);
        QTest::newRow("no CloudType") << QVariantMap{{"Glacier", 2}} << false << false << -1 << qint64(-1) << qint64(-1);
    }

    void fromTheAccount()
    {
        QFETCH(QVariantMap, config);
        QFETCH(bool, made);
        QFETCH(bool, valid);
        QFETCH(int, tier);
        QFETCH(qint64, first);
        QFETCH(qint64, later);
        const QSharedPointer<Api::ArchiveOption> option = Archive::ArchiveOptionFactory::create(config);
        QCOMPARE(!option.isNull(), made);
        if (!option)
            return;
        QCOMPARE(option->isValid(), valid);
        if (!valid)
            return;
        QCOMPARE(option->firstCheckInterval(), first);
        QCOMPARE(option->checkInterval(), later);
        if (const auto* s3 = dynamic_cast<const ArchiveAmazonS3Option*>(option.data())) {
            QCOMPARE(int(s3->tier()), tier);
            QCOMPARE(s3->days(), quint64(3));
            QCOMPARE(option->toJson(), (QJsonObject{{"tier", tier}, {"days", 3}}));
        } else {
            QVERIFY(dynamic_cast<const Api::ArchiveAzureBlobOption*>(option.data()));
            QCOMPARE(option->toJson(), QJsonObject());
        }
    }

    void fromItsJsonForm_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("tier");
        QTest::addColumn<quint64>("days");
        QTest::addColumn<qint64>("first");
        QTest::newRow("standard for 3 days") << QJsonObject{{"tier", 1}, {"days", 3}} << true << 1 << quint64(3)
                                             << qint64(14400);
        QTest::newRow("no days") << QJsonObject{{"tier", 2}} << false << 0 << quint64(0) << qint64(0);
        QTest::newRow("no tier") << QJsonObject{{"days", 2}} << false << 0 << quint64(0) << qint64(0);
        QTest::newRow("a text tier reads as 0") << QJsonObject{{"tier", "1"}, {"days", 5}} << true << 0 << quint64(5)
                                                << qint64(60);
        QTest::newRow("an unknown tier has no intervals") << QJsonObject{{"tier", 7}, {"days", 1}} << true << 7
                                                          << quint64(1) << qint64(0);
        QTest::newRow("a negative tier has no intervals") << QJsonObject{{"tier", -1}, {"days", 1}} << true << -1
                                                          << quint64(1) << qint64(0);
        QTest::newRow("days as a numeric text") << QJsonObject{{"tier", 0}, {"days", "10"}} << true << 0 << quint64(10)
                                                << qint64(60);
        QTest::newRow("days as a text that is no number") << QJsonObject{{"tier", 0}, {"days", "ten"}} << true << 0
                                                          << quint64(0) << qint64(60);
        QTest::newRow("negative days") << QJsonObject{{"tier", 2}, {"days", -4}} << true << 2 << quint64(0)
                                       << qint64(18000);
    }

    void fromItsJsonForm()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, valid);
        QFETCH(int, tier);
        QFETCH(quint64, days);
        QFETCH(qint64, first);
        const ArchiveAmazonS3Option option(json);
        QCOMPARE(option.isValid(), valid);
        if (!valid)
            return;
        QCOMPARE(int(option.tier()), tier);
        QCOMPARE(option.days(), days);
        QCOMPARE(option.firstCheckInterval(), first);
        // What it sends is what it read.
        const ArchiveAmazonS3Option again(option.toJson());
        QVERIFY(again.isValid());
        QCOMPARE(int(again.tier()), tier);
        QCOMPARE(again.days(), days);
    }

    void givenTierAndDays()
    {
        const ArchiveAmazonS3Option option(ArchiveAmazonS3Option::Bulk, 30);
        QVERIFY(option.isValid());
        QCOMPARE(option.tier(), ArchiveAmazonS3Option::Bulk);
        QCOMPARE(option.days(), quint64(30));
        QCOMPARE(option.firstCheckInterval(), qint64(18000));
        QCOMPARE(option.checkInterval(), qint64(1800));
        const QJsonObject json = option.toJson();
        QVERIFY(json.value("tier").isDouble());
        QVERIFY(json.value("days").isDouble());
        QCOMPARE(json, (QJsonObject{{"tier", 2}, {"days", 30}}));
    }
};

QTEST_GUILESS_MAIN(TestArchiveOption)
#include "tst_archiveoption.moc"
