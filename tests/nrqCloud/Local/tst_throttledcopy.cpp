#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/transferstops.h"
#include "Local/throttledcopy.h"

#include "progresswait.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using NRQ::Cloud::Api::CopyPacing;
using NRQ::Cloud::Api::ThrottledCopy;
using NRQ::Cloud::Utility::Bandwidth;

namespace {

// Stands in for the clock and the stop: every sleep is noted, and the stop comes after a
// given number of them.
struct FakePacing
{
    QList<int> sleeps;
    int stopAfter = -1;
    std::function<void()> onSleep;

    CopyPacing pacing()
    {
        return CopyPacing([this] { return stopAfter >= 0 && sleeps.size() >= stopAfter; },
                          [this](int ms) {
                              sleeps.append(ms);
                              if (onSleep)
                                  onSleep();
                          });
    }
};

// A one-way source that never has data; each wait for it is noted and ends at once.
class SilentSource : public QIODevice
{
public:
    bool isSequential() const override { return true; }
    bool atEnd() const override { return false; }
    bool waitForReadyRead(int msecs) override
    {
        waits.append(msecs);
        return false;
    }
    QList<int> waits;

protected:
    qint64 readData(char*, qint64) override { return 0; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// Notes how many bytes each read gave, and in which "second" of the fake clock.
class CountingSource : public QBuffer
{
public:
    explicit CountingSource(const QByteArray& data) { setData(data); }
    int second = 0;
    QMap<int, qint64> perSecond;
    QList<qint64> reads;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = QBuffer::readData(data, maxSize);
        if (n > 0) {
            perSecond[second] += n;
            reads.append(n);
        }
        return n;
    }
};

QByteArray pattern(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 13) & 0xff);
    return data;
}

} // namespace

class TestThrottledCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stepFollowsTheLimit_data();
    void stepFollowsTheLimit();
    void copiesAtTheOffsetAndHashes();
    void theLimitHoldsPerSecond();
    void theLimitHoldsForAFileSource();
    void stopEndsTheWaitForBudget();
    void stopEndsTheWaitForASilentSource();
    void cancelOfTheTransferEndsTheCopy();
    void silentSourceIsGivenUpAfterItsTime();
    void shortSourceAndRefusingFile();
    void unfinishedCopyTakesBackItsProgress_data();
    void unfinishedCopyTakesBackItsProgress();

private:
    int openTarget();

    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_file;
};

void TestThrottledCopy::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_file = m_tmp->filePath(QStringLiteral("target"));
    Bandwidth::instance()->setFileSystemMaxSpeed(0);
}

void TestThrottledCopy::cleanup()
{
    Bandwidth::instance()->setFileSystemMaxSpeed(0);
    m_tmp.reset();
}

int TestThrottledCopy::openTarget()
{
    return ::open(QFile::encodeName(m_file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

void TestThrottledCopy::stepFollowsTheLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("step");
    QTest::newRow("no limit") << qint64(0) << qint64(1024 * 1024);
    QTest::newRow("one byte a second") << qint64(1) << qint64(1024);
    QTest::newRow("below ten kibibytes") << qint64(1500) << qint64(1024);
    QTest::newRow("a tenth of the limit") << qint64(100000) << qint64(10000);
    QTest::newRow("large limit") << qint64(50) * 1024 * 1024 << qint64(1024 * 1024);
}

void TestThrottledCopy::stepFollowsTheLimit()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, step);
    QCOMPARE(ThrottledCopy::stepFor(limit), step);
}

void TestThrottledCopy::copiesAtTheOffsetAndHashes()
{
    const QByteArray data = pattern(3 * 1024 * 1024 + 17);
    QBuffer source;
    source.setData(data + QByteArray("not part of it"));
    source.open(QIODevice::ReadOnly);
    const int fd = openTarget();
    QVERIFY(fd >= 0);
    QCryptographicHash hash(QCryptographicHash::Md5);
    QString error;
    FakePacing fake;
    QCOMPARE(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 100, data.size(), &hash, error),
             ThrottledCopy::Result::Done);
    ::close(fd);
    QFile file(m_file);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(100, '\0') + data);
    QCOMPARE(hash.result(), QCryptographicHash::hash(data, QCryptographicHash::Md5));
    QCOMPARE(source.pos(), qint64(data.size()));
    QVERIFY(fake.sleeps.isEmpty());
}

void TestThrottledCopy::theLimitHoldsPerSecond()
{
    constexpr qint64 Limit = 3000;
    Bandwidth::instance()->setFileSystemMaxSpeed(Limit);
    Bandwidth::instance()->refresh();
    CountingSource source(pattern(10000));
    source.open(QIODevice::ReadOnly);
    FakePacing fake;
    // Every fifth slice a new second begins and the budget is refilled.
    fake.onSleep = [&] {
        if (fake.sleeps.size() % 5 == 0) {
            ++source.second;
            Bandwidth::instance()->refresh();
        }
    };
    const int fd = openTarget();
    QString error;
    QCOMPARE(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 0, 10000, nullptr, error),
             ThrottledCopy::Result::Done);
    ::close(fd);
    QCOMPARE(source.perSecond.size(), 4);
    for (qint64 bytes : qAsConst(source.perSecond))
        QVERIFY2(bytes <= Limit, qPrintable(QString::number(bytes)));
    for (qint64 read : qAsConst(source.reads))
        QVERIFY(read <= ThrottledCopy::stepFor(Limit));
    for (int sleep : qAsConst(fake.sleeps))
        QCOMPARE(sleep, CopyPacing::SliceMs);
}

void TestThrottledCopy::theLimitHoldsForAFileSource()
{
    constexpr qint64 Limit = 3000;
    QFile source(m_tmp->filePath(QStringLiteral("source")));
    QVERIFY(source.open(QIODevice::ReadWrite));
    source.write(pattern(10000));
    QVERIFY(source.seek(0));
    Bandwidth::instance()->setFileSystemMaxSpeed(Limit);
    Bandwidth::instance()->refresh();
    const int fd = openTarget();
    QList<qint64> sizes;
    FakePacing fake;
    // Every fifth slice a new second begins; what the target holds by then is noted.
    fake.onSleep = [&] {
        if (fake.sleeps.size() % 5 == 0) {
            sizes.append(QFileInfo(m_file).size());
            Bandwidth::instance()->refresh();
        }
    };
    QString error;
    QCOMPARE(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 0, 10000, nullptr, error),
             ThrottledCopy::Result::Done);
    ::close(fd);
    sizes.append(QFileInfo(m_file).size());
    QCOMPARE(sizes.size(), 4);
    qint64 before = 0;
    for (qint64 size : qAsConst(sizes)) {
        QVERIFY2(size - before <= Limit, qPrintable(QString::number(size - before)));
        before = size;
    }
    QCOMPARE(before, qint64(10000));
    QCOMPARE(source.pos(), qint64(10000));
}

void TestThrottledCopy::stopEndsTheWaitForBudget()
{
    Bandwidth::instance()->setFileSystemMaxSpeed(1);
    Bandwidth::instance()->refresh();
    QBuffer source;
    source.setData("abcdef");
    source.open(QIODevice::ReadOnly);
    FakePacing fake;
    fake.stopAfter = 3;
    const int fd = openTarget();
    QString error;
    QVERIFY_EXCEPTION_THROWN(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 0, 6, nullptr, error),
                             NRQ::Cloud::Api::Exception::Terminated);
    ::close(fd);
    // The stop is seen at the first look after it, and every wait is one short slice.
    QCOMPARE(fake.sleeps.size(), 3);
    for (int sleep : qAsConst(fake.sleeps))
        QVERIFY(sleep > 0 && sleep <= 100);
    QCOMPARE(source.pos(), qint64(1));
}

void TestThrottledCopy::cancelOfTheTransferEndsTheCopy()
{
    Bandwidth::instance()->setFileSystemMaxSpeed(1);
    Bandwidth::instance()->refresh();
    QBuffer source;
    source.setData("abcdef");
    source.open(QIODevice::ReadOnly);
    const QUuid transfer = QUuid::createUuid();
    FakePacing fake;
    // The transfer is cancelled while the copy waits for budget; the process goes on.
    fake.onSleep = [&] {
        if (fake.sleeps.size() == 2)
            NRQ::Cloud::Utility::TransferStops::stop(transfer);
    };
    const int fd = openTarget();
    QString error;
    QVERIFY_EXCEPTION_THROWN(ThrottledCopy(transfer, fake.pacing()).copy(source, fd, 0, 6, nullptr, error),
                             NRQ::Cloud::Api::Exception::Terminated);
    ::close(fd);
    QCOMPARE(fake.sleeps.size(), 2);
    QCOMPARE(source.pos(), qint64(1));
    // Another transfer's copy is not touched by it.
    Bandwidth::instance()->setFileSystemMaxSpeed(0);
    source.seek(0);
    const int other = openTarget();
    FakePacing unstopped;
    QCOMPARE(ThrottledCopy(QUuid::createUuid(), unstopped.pacing()).copy(source, other, 0, 6, nullptr, error),
             ThrottledCopy::Result::Done);
    ::close(other);
}

void TestThrottledCopy::stopEndsTheWaitForASilentSource()
{
    SilentSource source;
    source.open(QIODevice::ReadOnly);
    // The stop comes while the source is waited for, after its second wait.
    const CopyPacing pacing([&] { return source.waits.size() >= 2; }, [](int) {});
    const int fd = openTarget();
    QString error;
    QVERIFY_EXCEPTION_THROWN(ThrottledCopy(QUuid(), pacing).copy(source, fd, 0, 10, nullptr, error),
                             NRQ::Cloud::Api::Exception::Terminated);
    ::close(fd);
    QCOMPARE(source.waits.size(), 2);
    for (int wait : qAsConst(source.waits))
        QVERIFY(wait > 0 && wait <= 100);
}

void TestThrottledCopy::silentSourceIsGivenUpAfterItsTime()
{
    SilentSource source;
    source.open(QIODevice::ReadOnly);
    FakePacing fake;
    const int fd = openTarget();
    QString error;
    QCOMPARE(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 0, 10, nullptr, error),
             ThrottledCopy::Result::SourceFailed);
    ::close(fd);
    QCOMPARE(error, QStringLiteral("The data stream ended before the declared size: 0 of 10 bytes"));
    // Slices that add up to the whole wait, no more.
    QCOMPARE(source.waits.size(), ThrottledCopy::SourceWaitMs / CopyPacing::SliceMs);
}

void TestThrottledCopy::shortSourceAndRefusingFile()
{
    QBuffer source;
    source.setData("12345");
    source.open(QIODevice::ReadOnly);
    FakePacing fake;
    int fd = openTarget();
    QString error;
    QCOMPARE(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 0, 8, nullptr, error),
             ThrottledCopy::Result::SourceFailed);
    QCOMPARE(error, QStringLiteral("The data stream ended before the declared size: 5 of 8 bytes"));
    ::close(fd);

    // A file open for reading only takes nothing.
    fd = ::open(QFile::encodeName(m_file).constData(), O_RDONLY | O_CLOEXEC);
    source.seek(0);
    QCOMPARE(ThrottledCopy(QUuid(), fake.pacing()).copy(source, fd, 0, 5, nullptr, error),
             ThrottledCopy::Result::WriteFailed);
    QCOMPARE(error, QStringLiteral("Bad file descriptor"));
    ::close(fd);
}

void TestThrottledCopy::unfinishedCopyTakesBackItsProgress_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("available");
    QTest::addColumn<bool>("cancel");
    // The count the transfer ends with: only a copy that completed is kept.
    QTest::addColumn<int>("kept");
    QTest::newRow("whole copy") << "buffer" << 6 << false << 6;
    QTest::newRow("buffer source ended early") << "buffer" << 5 << false << 0;
    QTest::newRow("file source ended early") << "file" << 5 << false << 0;
    QTest::newRow("cancelled while waiting for budget") << "buffer" << 6 << true << 0;
}

void TestThrottledCopy::unfinishedCopyTakesBackItsProgress()
{
    QFETCH(QString, source);
    QFETCH(int, available);
    QFETCH(bool, cancel);
    QFETCH(int, kept);
    QPointer<NRQ::Cloud::Utility::Progress> progress = NRQ::Cloud::Utility::Progress::instance();
    QVERIFY(progress);
    NRQ::Cloud::Utility::ProgressReporter reporter;
    const QUuid transfer = QUuid::createUuid();
    const QString name = QStringLiteral("local-copy-") + QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(NrqTest::waitForProgressRecord(reporter, *progress, transfer, name, 6, true));

    QBuffer buffer;
    buffer.setData(pattern(available));
    QFile file(m_tmp->filePath(QStringLiteral("source")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(pattern(available)) == available);
    file.close();
    QIODevice& device = source == QLatin1String("file") ? static_cast<QIODevice&>(file) : buffer;
    QVERIFY(device.open(QIODevice::ReadOnly));
    FakePacing fake;
    if (cancel) {
        // One byte a second: the copy waits for budget after its first byte, and is cancelled there.
        Bandwidth::instance()->setFileSystemMaxSpeed(1);
        Bandwidth::instance()->refresh();
        fake.onSleep = [&] {
            if (fake.sleeps.size() == 2)
                NRQ::Cloud::Utility::TransferStops::stop(transfer);
        };
    }
    NrqTest::ProgressRecorder recorder(*progress, name);
    const int fd = openTarget();
    QString error;
    bool terminated = false;
    bool done = false;
    try {
        done = ThrottledCopy(transfer, fake.pacing()).copy(device, fd, 0, 6, nullptr, error) == ThrottledCopy::Result::Done;
    } catch (const NRQ::Cloud::Api::Exception::Terminated&) {
        terminated = true;
    }
    ::close(fd);
    QCOMPARE(terminated, cancel);
    QCOMPARE(done, kept > 0);
    QVERIFY(recorder.catchUp());
    // The copy reported its bytes as it wrote them.
    QVERIFY2(recorder.highest() > 0, qPrintable(recorder.describe()));
    QVERIFY2(recorder.total() == quint64(kept), qPrintable(recorder.describe()));
}

QTEST_GUILESS_MAIN(TestThrottledCopy)
#include "tst_throttledcopy.moc"
