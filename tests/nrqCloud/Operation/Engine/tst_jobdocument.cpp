/*
 * Checks the JSON documents that carry jobs to the workers and answers back: building them, their
 * binary form, the configuration digest, the status and error fields, unsigned numbers and the
 * text for the log. The cases call the static functions of JobDocument directly, with no engine,
 * connection or event loop. They share no state, and account() supplies a configuration holding a
 * known secret, which the digest and log cases then search for.
 */
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

#include <QJsonArray>
#include <QtTest>

using namespace NRQ::Cloud;

class TestJobDocument : public QObject
{
    Q_OBJECT

private:
    // The CloudId is new on each call, so two calls give two different configurations. A case that
    // compares digests has to call it once and copy the result.
    static QVariantMap account()
    {
        return {{QStringLiteral("CloudType"), QStringLiteral("S3Compatible")},
                {QStringLiteral("CloudId"), QUuid::createUuid().toString()},
                {QStringLiteral("SecretKey"), QStringLiteral("top-secret-value")},
                {QStringLiteral("UseSsl"), false},
                {Config::ContainerName, QStringLiteral("bucket")}};
    }

private slots:
    void jobCarriesTheConfigurationTypeAndId()
    {
        const QUuid id = QUuid::createUuid();
        const QJsonObject job = JobDocument::create(account(), JobType::UploadOnce, id);
        QCOMPARE(job.value(JobKey::Type).toString(), JobType::UploadOnce);
        QCOMPARE(job.value(JobKey::Id).toString(), id.toString());
        // The text form of a QUuid with braces: 32 hexadecimal digits, 4 hyphens and 2 braces make
        // 38 characters.
        QCOMPARE(job.value(JobKey::Id).toString().size(), 38);
        QCOMPARE(job.value(Config::ContainerName).toString(), QStringLiteral("bucket"));
        QCOMPARE(job.value(QStringLiteral("UseSsl")).toBool(), false);
        QVERIFY(!job.value(JobKey::ConfigDigest).toString().isEmpty());
    }

    void binaryRoundTripKeepsEveryKey()
    {
        QJsonObject job = JobDocument::create(account(), JobType::DownloadBlob, QUuid::createUuid());
        job.insert(JobKey::CloudPath, QStringLiteral("/50%/ä ö+#.txt"));
        // 2 to the power of 40 does not fit in 32 bits, so a narrowing step on the way would show.
        // The cast comes before the shift because shifting a plain int that far is undefined.
        job.insert(JobKey::Position, JobDocument::fromUnsigned(quint64(1) << 40));
        // A size of zero must stay in the document as a key of its own, which the comparison of
        // the whole objects covers.
        job.insert(JobKey::Size, JobDocument::fromUnsigned(0));
        job.insert(JobKey::MetaData, QJsonObject{{QStringLiteral("RealSize"), 12}});
        job.insert(JobKey::UploadParts, QJsonArray{QJsonObject{{QStringLiteral("PartNumber"), QStringLiteral("1")}}});
        job.insert(JobKey::TaskId, QUuid::createUuid().toString());

        const QByteArray wire = JobDocument::toBinary(job);
        const QJsonDocument back = JobDocument::fromBinary(wire);
        QVERIFY(back.isObject());
        QCOMPARE(back.object(), job);
        QCOMPARE(JobDocument::toUnsigned(back.object().value(JobKey::Position)), quint64(1) << 40);
        // The percent sign, umlauts, space, plus and hash must come back as they were, with no URL
        // encoding or decoding applied.
        QCOMPARE(back.object().value(JobKey::CloudPath).toString(), QStringLiteral("/50%/ä ö+#.txt"));
    }

    void brokenBytesAreNoDocument_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // Valid JSON as text, yet refused: fromBinary() accepts the binary form alone.
        QTest::newRow("text json") << QByteArray("{\"type\":\"listing\"}");
        QTest::newRow("cut binary") << JobDocument::toBinary(QJsonObject{{QStringLiteral("a"), 1}}).left(10);
    }

    void brokenBytesAreNoDocument()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(JobDocument::fromBinary(bytes).isNull());
    }

    // The same configuration must give the same digest, and a change of the secret alone must give
    // another one. The digest must not show the secret it depends on.
    void digestFollowsTheConfiguration()
    {
        const QVariantMap first = account();
        QVariantMap changed = first;
        changed.insert(QStringLiteral("SecretKey"), QStringLiteral("another"));
        QCOMPARE(JobDocument::configDigest(first), JobDocument::configDigest(first));
        QVERIFY(JobDocument::configDigest(first) != JobDocument::configDigest(changed));
        QVERIFY(!JobDocument::configDigest(first).contains(QStringLiteral("top-secret")));
    }

    void answersReadStatusCodeAndMessage()
    {
        const QJsonObject job{{JobKey::Type, JobType::SignUrl}};
        const QJsonObject ok = JobDocument::success(job, QStringLiteral("link"));
        QVERIFY(JobDocument::isSuccess(ok));
        QCOMPARE(ok.value(JobKey::ResultData).toString(), QStringLiteral("link"));
        // Without result data the key is left out altogether, so a reader can tell no data from
        // empty data.
        QVERIFY(!JobDocument::success(job).contains(JobKey::ResultData));

        const QJsonObject failed = JobDocument::failure(job, 9, QStringLiteral("refused"));
        QVERIFY(!JobDocument::isSuccess(failed));
        QCOMPARE(JobDocument::errorCode(failed), 9);
        QCOMPARE(JobDocument::errorMessage(failed), QStringLiteral("refused"));
        QCOMPARE(failed.value(JobKey::Type).toString(), JobType::SignUrl);

        // Only the exact text counts.
        QVERIFY(!JobDocument::isSuccess(QJsonObject{{JobKey::Status, QStringLiteral("success")}}));
        // An answer without a code reads as 0.
        QCOMPARE(JobDocument::errorCode(QJsonObject()), 0);
    }

    void unsignedNumbersRefuseWhatIsNone_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("number") << QJsonValue(4096.0) << quint64(4096);
        // A plain cast of -1 to quint64 would give 18446744073709551615, a huge offset or size.
        // The expected result is 0.
        QTest::newRow("negative") << QJsonValue(-1) << quint64(0);
        // Digits inside a string are not parsed, so this is 0 and not 12.
        QTest::newRow("text") << QJsonValue(QStringLiteral("12")) << quint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << quint64(0);
    }

    void unsignedNumbersRefuseWhatIsNone()
    {
        QFETCH(QJsonValue, value);
        QFETCH(quint64, expected);
        QCOMPARE(JobDocument::toUnsigned(value), expected);
    }

    // The digest is kept out of the log as well as the secret. The search for the job type shows
    // that the text still says something and did not pass by being empty.
    void logTextHidesCredentials()
    {
        const QJsonObject job = JobDocument::create(account(), JobType::UploadOnce, QUuid::createUuid());
        const QString text = JobDocument::logText(job);
        QVERIFY2(!text.contains(QStringLiteral("top-secret-value")), qPrintable(text));
        QVERIFY(!text.contains(job.value(JobKey::ConfigDigest).toString()));
        QVERIFY(text.contains(QStringLiteral("upload_once")));
    }

    // The passphrase sits under another key than the secret in account(), so hiding SecretKey
    // alone would not pass.
    void logTextHidesTheKeyPassphrase()
    {
        const QVariantMap sftp{{QStringLiteral("CloudType"), QStringLiteral("SFTP")},
                               {QStringLiteral("Passphrase"), QStringLiteral("key-passphrase-value")}};
        const QString text = JobDocument::logText(JobDocument::create(sftp, JobType::UploadOnce, QUuid::createUuid()));
        QVERIFY2(!text.contains(QStringLiteral("key-passphrase-value")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestJobDocument)
#include "tst_jobdocument.moc"
