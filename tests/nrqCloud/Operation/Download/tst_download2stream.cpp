// The downloads into a caller's device, whole and ranged: their jobs, the stream
// registration around them and their answers.

#include "operationrun.h"
#include "Operation/Buffers/streammanager.h"
#include "Operation/Download/download2stream.h"
#include "Operation/Download/downloadblob2stream.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::Download2Stream;
using NRQ::Cloud::Operation::DownloadBlob2Stream;

namespace {

const QVariantMap Account{{QStringLiteral("CloudType"), QStringLiteral("FileSystem")},
                          {QStringLiteral("CloudId"), QStringLiteral("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a11}")}};

std::unique_ptr<IOperationSimple> make(bool ranged, const QString& key, QIODevice* device)
{
    if (ranged)
        return std::make_unique<DownloadBlob2Stream>(Account, key, 5, 10, device, nullptr);
    return std::make_unique<Download2Stream>(Account, key, device, nullptr);
}

} // namespace

class TestDownload2Stream : public QObject
{
    Q_OBJECT

private slots:
    void init() { QCOMPARE(StreamManager::instance().count(), 0); }

    void jobsNameTheKeyAsItIs_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<QString>("key");
        for (bool ranged : {false, true}) {
            const char* kind = ranged ? "ranged " : "whole ";
            QTest::newRow(QByteArray(kind).append("percent not starting an escape").constData())
                << ranged << QStringLiteral("/50%zz off.txt");
            QTest::newRow(QByteArray(kind).append("escape-like text").constData()) << ranged << QStringLiteral("/a%20b");
            QTest::newRow(QByteArray(kind).append("query and fragment marks").constData())
                << ranged << QStringLiteral("/what?#x+y");
            QTest::newRow(QByteArray(kind).append("non-ASCII").constData()) << ranged << QStringLiteral("/ünï/☂.txt");
        }
    }

    void jobsNameTheKeyAsItIs()
    {
        QFETCH(bool, ranged);
        QFETCH(QString, key);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const auto download = make(ranged, key, &out);
        const QJsonObject job = download->makeJob().object();
        QCOMPARE(job.value(JobKey::CloudPath).toString(), key);
        QCOMPARE(job.value(JobKey::Type).toString(), ranged ? JobType::DownloadBlob2Stream : JobType::Download2Stream);
        if (ranged) {
            QCOMPARE(JobDocument::toUnsigned(job.value(JobKey::Position)), quint64(5));
            QCOMPARE(JobDocument::toUnsigned(job.value(JobKey::Size)), quint64(10));
        }
        const QUuid stream(job.value(JobKey::OutStreamId).toString());
        QCOMPARE(StreamManager::instance().get(stream), static_cast<QIODevice*>(&out));
        download->resultJob(QJsonDocument(JobDocument::success(job, QJsonObject())));
        QVERIFY(!StreamManager::instance().get(stream));
    }

    void answerEndsTheOperation_data()
    {
        QTest::addColumn<bool>("ranged");
        QTest::addColumn<bool>("success");
        QTest::newRow("whole, success") << false << true;
        QTest::newRow("whole, failure") << false << false;
        QTest::newRow("ranged, success") << true << true;
        QTest::newRow("ranged, failure") << true << false;
    }

    void answerEndsTheOperation()
    {
        QFETCH(bool, ranged);
        QFETCH(bool, success);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        const auto download = make(ranged, QStringLiteral("/o"), &out);
        QSignalSpy finished(download.get(), &IOperation::finished);
        const QJsonObject job = download->makeJob().object();
        QVERIFY(download->makeJob().isEmpty());
        const QJsonObject meta{{QStringLiteral("content-length"), 11}};
        download->resultJob(QJsonDocument(success ? JobDocument::success(job, meta)
                                                  : JobDocument::failure(job, 4, QStringLiteral("network"))));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", *download)));
        QCOMPARE(download->state(), success ? 3 : 4);
        QCOMPARE(download->errorCode(), success ? 0 : 4);
        const QVariantMap metaData = ranged ? static_cast<DownloadBlob2Stream*>(download.get())->metaData()
                                            : static_cast<Download2Stream*>(download.get())->metaData();
        QCOMPARE(metaData.value(QStringLiteral("content-length")).toInt(), success ? 11 : 0);
        QCOMPARE(StreamManager::instance().count(), 0);
    }

    void droppedOperationUnregistersItsStream()
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        {
            const auto download = make(true, QStringLiteral("/o"), &out);
            download->makeJob();
            QCOMPARE(StreamManager::instance().count(), 1);
        }
        QCOMPARE(StreamManager::instance().count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDownload2Stream)
#include "tst_download2stream.moc"
