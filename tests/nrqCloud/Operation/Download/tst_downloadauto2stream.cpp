// The automatic download's ranges, completion and retry schedule driven through
// makeJob and resultJob as a task thread would, the worker's writes done by the test
// and the pauses measured on an injected clock.

#include "operationrun.h"
#include "Config/globalconfig.h"
#include "Foundation/Records/objectversion.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Download/downloadauto2stream.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>


using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::DownloadAuto2Stream;
using NRQ::Core::GlobalConfig;

namespace {

constexpr qint64 Ms = 1000000;
constexpr quint64 Open = quint64(1) << 53;

const QVariantMap Account{{QStringLiteral("CloudType"), QStringLiteral("S3Compatible")},
                          {QStringLiteral("CloudId"), QStringLiteral("{3e0c4e52-3c59-4f0e-9a53-0c3c2b0d1a11}")},
                          {Config::ContainerName, QStringLiteral("box")}};

struct Clock
{
    qint64 now = 1000 * Ms;
    Utility::MonotonicClock::Now function()
    {
        return [this] { return now; };
    }
};

// What a worker does with a job: writes bytes into the registered device.
void write(const QJsonDocument& job, int count)
{
    QIODevice* device = StreamManager::instance().get(QUuid(job.object().value(JobKey::OutStreamId).toString()));
    QVERIFY(device);
    QCOMPARE(device->write(QByteArray(count, 'd')), qint64(count));
}

QJsonDocument succeed(const QJsonDocument& job, const QJsonObject& meta = QJsonObject())
{
    return QJsonDocument(JobDocument::success(job.object(), meta));
}

QJsonDocument failWith(const QJsonDocument& job, int code)
{
    return QJsonDocument(JobDocument::failure(job.object(), code, QStringLiteral("failed with %1").arg(code)));
}

quint64 positionOf(const QJsonDocument& job)
{
    return JobDocument::toUnsigned(job.object().value(JobKey::Position));
}

quint64 sizeOf(const QJsonDocument& job)
{
    return JobDocument::toUnsigned(job.object().value(JobKey::Size));
}

QString typeOf(const QJsonDocument& job)
{
    return job.object().value(JobKey::Type).toString();
}

} // namespace

class TestDownloadAuto2Stream : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        GlobalConfig::instance().setRetryCount(5);
        GlobalConfig::instance().setRetryTimeout(2000);
    }

    void cleanup() { QCOMPARE(StreamManager::instance().count(), 0); }

    void shortRangeResumesFromTheFirstMissingByte()
    {
        Clock clock;
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/k"), &device, 0, 1000, true, nullptr);
        download.setClock(clock.function());
        QSignalSpy finished(&download, &IOperation::finished);

        const QJsonDocument first = download.makeJob();
        QCOMPARE(typeOf(first), JobType::DownloadBlob2Stream);
        QCOMPARE(first.object().value(JobKey::CloudPath).toString(), QStringLiteral("/k"));
        QCOMPARE(positionOf(first), quint64(0));
        QCOMPARE(sizeOf(first), quint64(999));
        write(first, 400);
        download.resultJob(succeed(first));
        // The first retry waits one pause (2 s by default), on the clock.
        QVERIFY(download.makeJob().isEmpty());
        clock.now += 1999 * Ms;
        QVERIFY(download.makeJob().isEmpty());
        clock.now += 1 * Ms;
        const QJsonDocument retry = download.makeJob();
        QCOMPARE(typeOf(retry), JobType::DownloadBlob2Stream);
        QCOMPARE(positionOf(retry), quint64(400));
        QCOMPARE(sizeOf(retry), quint64(599));
        write(retry, 600);
        download.resultJob(succeed(retry, {{QStringLiteral("etag"), QStringLiteral("x")}}));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.state(), 3);
        QCOMPARE(download.metaData().value(QStringLiteral("etag")).toString(), QStringLiteral("x"));
    }

    void everyJobReadsTheGivenVersion_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<QString>("version");
        QTest::newRow("range, entity tag") << true << QStringLiteral("\"9a0364b9e99bb480dd25e1f0284c8555\"");
        QTest::newRow("whole object, size and time") << false << QStringLiteral("1000:1700000000");
        QTest::newRow("no version: any") << true << QString();
    }

    void everyJobReadsTheGivenVersion()
    {
        QFETCH(bool, ranged);
        QFETCH(QString, version);
        Clock clock;
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/v"), &device, 0, 1000, ranged, nullptr);
        download.setClock(clock.function());
        download.setObjectVersion(version);
        const QJsonDocument first = download.makeJob();
        QCOMPARE(first.object().value(JobKey::ObjectVersion).toString(), version);
        QCOMPARE(first.object().contains(JobKey::ObjectVersion), !version.isEmpty());
        write(first, 400);
        download.resultJob(succeed(first));
        clock.now += 2000 * Ms;
        // The rest is asked of the same version, so the two halves never mix two objects.
        const QJsonDocument retry = download.makeJob();
        QCOMPARE(positionOf(retry), quint64(400));
        QCOMPARE(retry.object().value(JobKey::ObjectVersion).toString(), version);
        QCOMPARE(retry.object().contains(JobKey::ObjectVersion), !version.isEmpty());
        write(retry, 600);
        download.resultJob(succeed(retry));
        QCOMPARE(download.requestedState(), 3);
    }

    // Without a version given, the rest of a cut or short answer is asked of the version
    // that answer named (a failed job's answer, or a short success's metadata), so that the
    // bytes before and after the cut are of one object; where none was named, the caller
    // hears that the rest may be of another one.
    void aResumeReadsTheVersionTheCutAnswerNamed_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("withoutVersion");
        QTest::newRow("whole object cut, its answer named") << false << true << 300 << "\"e1\"" << "\"e1\"" << false;
        QTest::newRow("range cut, its answer named") << true << true << 300 << "f-9" << "f-9" << false;
        QTest::newRow("short success, its answer named") << true << false << 400 << "\"e2\"" << "\"e2\"" << false;
        QTest::newRow("cut before a byte: nothing to join") << false << true << 0 << "\"e3\"" << "" << false;
        QTest::newRow("cut, no version named") << false << true << 300 << "" << "" << true;
        QTest::newRow("short success, no version named") << true << false << 400 << "" << "" << true;
    }

    void aResumeReadsTheVersionTheCutAnswerNamed()
    {
        QFETCH(bool, ranged);
        QFETCH(bool, failed);
        QFETCH(int, written);
        QFETCH(QString, named);
        QFETCH(QString, asked);
        QFETCH(bool, withoutVersion);
        Clock clock;
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/cut"), &device, 0, ranged ? 1000 : 0, ranged, nullptr);
        download.setClock(clock.function());
        const QJsonDocument first = download.makeJob();
        QVERIFY(!first.object().contains(JobKey::ObjectVersion));
        write(first, written);
        if (failed) {
            QJsonObject answer = JobDocument::failure(first.object(), 4, QStringLiteral("cut"));
            if (!named.isEmpty())
                answer.insert(JobKey::ObjectVersion, named);
            download.resultJob(QJsonDocument(answer));
        } else {
            QJsonObject meta;
            if (!named.isEmpty())
                meta.insert(NRQ::Cloud::Api::ObjectVersion::Key, named);
            download.resultJob(succeed(first, meta));
        }
        clock.now += 2000 * Ms;
        const QJsonDocument retry = download.makeJob();
        QVERIFY(!retry.isEmpty());
        QCOMPARE(positionOf(retry), quint64(written));
        QCOMPARE(retry.object().value(JobKey::ObjectVersion).toString(), asked);
        write(retry, ranged ? 1000 - written : 10);
        download.resultJob(succeed(retry));
        QCOMPARE(download.requestedState(), 3);
        QCOMPARE(download.resumedWithoutVersion(), withoutVersion);
    }

    void writtenBytesCountFromTheDevicesStartPosition()
    {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        device.write(QByteArray(200, 'p'));
        DownloadAuto2Stream download(Account, QStringLiteral("/k"), &device, 5000, 1000, true, nullptr);
        const QJsonDocument job = download.makeJob();
        QCOMPARE(positionOf(job), quint64(5000));
        write(job, 1000);
        download.resultJob(succeed(job));
        QCOMPARE(device.pos(), qint64(1200));
        QCOMPARE(download.requestedState(), 3);
    }

    void wholeObjectCompletesAgainstItsLength_data()
    {
        QTest::addColumn<int>("written");
        QTest::addColumn<QVariant>("length");
        QTest::addColumn<int>("state");
        QTest::newRow("no length known: the first success") << 10 << QVariant() << 3;
        QTest::newRow("all of the length") << 1000 << QVariant(1000) << 3;
        QTest::newRow("more than the length") << 1001 << QVariant(1000) << 3;
        QTest::newRow("short of the length") << 400 << QVariant(1000) << 0;
    }

    void wholeObjectCompletesAgainstItsLength()
    {
        QFETCH(int, written);
        QFETCH(QVariant, length);
        QFETCH(int, state);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/w"), &device, 0, 0, false, nullptr);
        const QJsonDocument job = download.makeJob();
        QCOMPARE(typeOf(job), JobType::Download2Stream);
        QVERIFY(!job.object().contains(JobKey::Position));
        write(job, written);
        QJsonObject meta;
        if (length.isValid())
            meta.insert(QStringLiteral("content-length"), QString::number(length.toInt()));
        download.resultJob(succeed(job, meta));
        QCOMPARE(download.requestedState(), state);
    }

    void retriesOfAWholeObjectNeverUnderflow_data()
    {
        QTest::addColumn<bool>("shortSuccess");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("type");
        QTest::addColumn<quint64>("position");
        QTest::addColumn<quint64>("size");
        QTest::newRow("short against the known length") << true << 400 << JobType::DownloadBlob2Stream
                                                        << quint64(400) << quint64(599);
        QTest::newRow("cut off, length unknown: the rest to the end")
            << false << 300 << JobType::DownloadBlob2Stream << quint64(300) << Open;
        QTest::newRow("failed before a byte: the whole object again") << false << 0 << JobType::Download2Stream
                                                                      << quint64(0) << quint64(0);
    }

    void retriesOfAWholeObjectNeverUnderflow()
    {
        QFETCH(bool, shortSuccess);
        QFETCH(int, written);
        QFETCH(QString, type);
        QFETCH(quint64, position);
        QFETCH(quint64, size);
        Clock clock;
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/u"), &device, 0, 0, false, nullptr);
        download.setClock(clock.function());
        const QJsonDocument job = download.makeJob();
        write(job, written);
        if (shortSuccess)
            download.resultJob(succeed(job, {{QStringLiteral("content-length"), QStringLiteral("1000")}}));
        else
            download.resultJob(failWith(job, 4));
        clock.now += 2000 * Ms;
        const QJsonDocument retry = download.makeJob();
        QCOMPARE(typeOf(retry), type);
        QCOMPARE(positionOf(retry), position);
        QCOMPARE(sizeOf(retry), size);
        download.resultJob(failWith(retry, 9));
    }

    void codesNoRetryCuresEndAtOnce_data()
    {
        QTest::addColumn<int>("code");
        // 19: the object changed at the storage; a retry would read another version.
        for (int code : {5, 6, 7, 8, 9, 13, 18, 19, 21, 23})
            QTest::newRow(qPrintable(QString::number(code))) << code;
    }

    void codesNoRetryCuresEndAtOnce()
    {
        QFETCH(int, code);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/n"), &device, 0, 10, true, nullptr);
        QSignalSpy finished(&download, &IOperation::finished);
        const QJsonDocument job = download.makeJob();
        download.resultJob(failWith(job, code));
        QVERIFY(download.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.state(), 4);
        QCOMPARE(download.errorCode(), code);
        QCOMPARE(download.errorMessage(), QStringLiteral("failed with %1").arg(code));
    }

    void retryScheduleGrowsAndEndsWithTheLastFailure()
    {
        Clock clock;
        GlobalConfig::instance().setRetryCount(2);
        GlobalConfig::instance().setRetryTimeout(50);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/r"), &device, 0, 100, true, nullptr);
        download.setClock(clock.function());
        QSignalSpy finished(&download, &IOperation::finished);
        QJsonDocument job = download.makeJob();
        int attempts = 1;
        for (qint64 pause : {50, 100}) {
            write(job, 10);
            download.resultJob(failWith(job, 4));
            clock.now += (pause - 1) * Ms;
            QVERIFY(download.makeJob().isEmpty());
            clock.now += Ms;
            job = download.makeJob();
            QVERIFY(!job.isEmpty());
            ++attempts;
        }
        QCOMPARE(positionOf(job), quint64(20));
        QCOMPARE(sizeOf(job), quint64(79));
        download.resultJob(QJsonDocument(JobDocument::failure(job.object(), 4, QStringLiteral("the last one"))));
        QCOMPARE(attempts, 3);
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.errorCode(), 4);
        QCOMPARE(download.errorMessage(), QStringLiteral("the last one"));
    }

    void shortTransfersThatNeverCompleteFailWithAMessage()
    {
        Clock clock;
        GlobalConfig::instance().setRetryCount(1);
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/s"), &device, 0, 100, true, nullptr);
        download.setClock(clock.function());
        QSignalSpy finished(&download, &IOperation::finished);
        for (int i = 0; i < 2; ++i) {
            clock.now += 2000 * Ms;
            const QJsonDocument job = download.makeJob();
            write(job, 10);
            download.resultJob(succeed(job));
        }
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.state(), 4);
        QCOMPARE(download.errorCode(), 4);
        QVERIFY(download.errorMessage().contains(QStringLiteral("20")));
    }

    void failureAfterTheLastByteIsComplete()
    {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/l"), &device, 0, 50, true, nullptr);
        const QJsonDocument job = download.makeJob();
        write(job, 50);
        download.resultJob(failWith(job, 4));
        QCOMPARE(download.requestedState(), 3);
    }

    void devicesAndRangesItCannotServeAreRefused_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<int>("code");
        QTest::newRow("a range of no bytes") << "buffer" << quint64(0) << 7;
        QTest::newRow("a range past the largest offset") << "buffer" << Open << 7;
        QTest::newRow("output closed") << "closed" << quint64(10) << 23;
        QTest::newRow("output without a position") << "one-way" << quint64(10) << 7;
    }

    void devicesAndRangesItCannotServeAreRefused()
    {
        QFETCH(QString, device);
        QFETCH(quint64, size);
        QFETCH(int, code);
        class OneWay : public QIODevice
        {
        public:
            OneWay() { open(QIODevice::WriteOnly); }
            bool isSequential() const override { return true; }

        protected:
            qint64 readData(char*, qint64) override { return -1; }
            qint64 writeData(const char*, qint64 n) override { return n; }
        } oneWay;
        QBuffer buffer;
        if (device == QLatin1String("buffer"))
            buffer.open(QIODevice::WriteOnly);
        QIODevice* out = device == QLatin1String("one-way") ? static_cast<QIODevice*>(&oneWay) : &buffer;
        DownloadAuto2Stream download(Account, QStringLiteral("/x"), out, 10, size, true, nullptr);
        QSignalSpy finished(&download, &IOperation::finished);
        QVERIFY(download.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.errorCode(), code);
        QVERIFY(!download.errorMessage().isEmpty());
    }

    void lateOrForeignAnswersAreDropped()
    {
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        DownloadAuto2Stream download(Account, QStringLiteral("/d"), &device, 0, 5, true, nullptr);
        download.resultJob(succeed(QJsonDocument(QJsonObject{{JobKey::Id, download.id().toString()}})));
        QCOMPARE(download.requestedState(), 0);
        const QJsonDocument job = download.makeJob();
        write(job, 5);
        download.resultJob(succeed(job));
        download.resultJob(failWith(job, 4));
        QCOMPARE(download.requestedState(), 3);
    }
};

QTEST_GUILESS_MAIN(TestDownloadAuto2Stream)
#include "tst_downloadauto2stream.moc"
