// The ranged download into memory, driven through makeJob and resultJob as a task
// thread would, with the job's answer written by hand.

#include "operationrun.h"
#include "Operation/Buffers/memorymanager.h"
#include "Operation/Download/downloadblob.h"
#include "Operation/Engine/enginenames.h"
#include "Operation/Engine/jobdocument.h"

#include <QSignalSpy>
#include <QtTest>

using namespace NRQ::Cloud;
using NRQ::Cloud::Operation::DownloadBlob;

namespace {

const QVariantMap Account{{QStringLiteral("CloudType"), QStringLiteral("FileSystem")},
                          {QStringLiteral("CloudId"), QStringLiteral("{6f1c7a52-3c59-4f0e-9a53-0c3c2b0d1a11}")}};

// What the worker does on success: fills the reservation and answers with metadata.
QJsonDocument answered(const QJsonDocument& job, const QByteArray& bytes)
{
    // The bytes do not travel in the answer: they go to the memory manager under the id found in
    // the job, and the answer carries only the metadata. The job must therefore come from a
    // makeJob() that got its reservation.
    const QUuid reservation(job.object().value(JobKey::MemoryId).toString());
    MemoryManager::instance().setReserved(reservation, bytes);
    return QJsonDocument(
        JobDocument::success(job.object(), QJsonObject{{QStringLiteral("content-length"), bytes.size()}}));
}

} // namespace

class TestDownloadBlob : public QObject
{
    Q_OBJECT

private slots:
    // The download of each case is a local object and is gone by now, so any bytes still counted
    // here were leaked by it.
    void cleanup() { QCOMPARE(MemoryManager::instance().used(), quint64(0)); }

    void reservesTheBytesItWillReceive_data()
    {
        QTest::addColumn<quint64>("position");
        QTest::addColumn<quint64>("size");
        // The size is one less than the number of bytes: position 100 with size 9 covers bytes 100
        // to 109, which is ten, and size 0 still means one byte.
        QTest::newRow("ten bytes from 100") << quint64(100) << quint64(9);
        QTest::newRow("one byte") << quint64(0) << quint64(0);
    }

    void reservesTheBytesItWillReceive()
    {
        QFETCH(quint64, position);
        QFETCH(quint64, size);
        DownloadBlob download(Account, QStringLiteral("/o"), position, size, nullptr);
        const QJsonDocument job = download.makeJob();
        const QJsonObject object = job.object();
        QCOMPARE(object.value(JobKey::Type).toString(), JobType::DownloadBlob);
        QCOMPARE(JobDocument::toUnsigned(object.value(JobKey::Position)), position);
        QCOMPARE(JobDocument::toUnsigned(object.value(JobKey::Size)), size);
        QCOMPARE(object.value(JobKey::CloudPath).toString(), QStringLiteral("/o"));
        // The memory is taken when the job is made, before any answer exists, and it is size + 1
        // bytes.
        QCOMPARE(MemoryManager::instance().used(), size + 1);

        QSignalSpy finished(&download, &IOperation::finished);
        download.resultJob(answered(job, QByteArray(int(size + 1), 'd')));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.state(), 3);
        QCOMPARE(download.data(), QByteArray(int(size + 1), 'd'));
        QCOMPARE(download.metaData().value(QStringLiteral("content-length")).toInt(), int(size + 1));
    }

    void waitsForMemoryAndThenSends()
    {
        MemoryManager& memory = MemoryManager::instance();
        // Leaves 5 bytes free while the download needs 10, so its reservation cannot succeed until
        // this one is removed.
        const QUuid hog = memory.tryReserved(memory.limit() - 5);
        DownloadBlob download(Account, QStringLiteral("/o"), 0, 9, nullptr);
        QVERIFY(download.makeJob().isEmpty());
        // Asking again while memory is short must neither fail the operation nor use it up: the
        // same object still hands out its job once the memory is free.
        QVERIFY(download.makeJob().isEmpty());
        memory.remove(hog);
        const QJsonDocument job = download.makeJob();
        QVERIFY(job.isObject());
        download.resultJob(answered(job, "0123456789"));
    }

    // A size equal to the limit needs limit + 1 bytes, which would not fit even with nothing else
    // reserved. Waiting would never end, so the operation fails with code 7 instead of returning
    // empty jobs for ever as in the case above.
    void rangeLargerThanTheBudgetFailsAtOnce()
    {
        DownloadBlob download(Account, QStringLiteral("/o"), 0, MemoryManager::instance().limit(), nullptr);
        QSignalSpy finished(&download, &IOperation::finished);
        QVERIFY(download.makeJob().isEmpty());
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.state(), 4);
        QCOMPARE(download.errorCode(), 7);
        // A failed operation has no more jobs to give.
        QVERIFY(download.makeJob().isEmpty());
    }

    void failureHandsOutNoPlaceholderBytes()
    {
        DownloadBlob download(Account, QStringLiteral("/missing"), 0, 4, nullptr);
        QSignalSpy finished(&download, &IOperation::finished);
        // This already reserves 5 bytes that nobody fills. After the failure data() must be empty
        // rather than show that unfilled block.
        const QJsonDocument job = download.makeJob();
        download.resultJob(QJsonDocument(JobDocument::failure(job.object(), 13, QStringLiteral("no such key"))));
        QVERIFY2(finished.wait(60000), qPrintable(NrqTest::noSignal("finished", download)));
        QCOMPARE(download.errorCode(), 13);
        QVERIFY(download.data().isEmpty());
        QVERIFY(download.metaData().isEmpty());
    }

    // The job is never answered, so only the destructor can give back the 100 bytes. The inner
    // block ends the download's life inside the case, and cleanup() then checks that nothing is
    // left.
    void droppedOperationFreesItsReservation()
    {
        {
            DownloadBlob download(Account, QStringLiteral("/o"), 0, 99, nullptr);
            QVERIFY(download.makeJob().isObject());
            QCOMPARE(MemoryManager::instance().used(), quint64(100));
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadBlob)
#include "tst_downloadblob.moc"
