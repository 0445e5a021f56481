#include "Operation/Buffers/memorymanager.h"

#include <QBuffer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using NRQ::Cloud::MemoryManager;

namespace {

constexpr quint64 Budget = 104857600;

// A pipe-like source: a few bytes per read, then its end.
class TrickleDevice : public QIODevice
{
public:
    explicit TrickleDevice(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_at >= m_data.size(); }

protected:
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = std::min<qint64>({max, 3, m_data.size() - m_at});
        memcpy(out, m_data.constData() + m_at, size_t(n));
        m_at += int(n);
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    int m_at = 0;
};

} // namespace

class TestMemoryManager : public QObject
{
    Q_OBJECT

private slots:
    void budgetIsReachedExactlyAndNotPassed()
    {
        MemoryManager store(Budget);
        const QUuid all = store.tryReserved(Budget);
        QVERIFY(!all.isNull());
        QVERIFY(store.tryReserved(1).isNull());
        QVERIFY(!store.hasMemory(1));
        store.remove(all);
        QVERIFY(!store.tryReserved(1).isNull());
    }

    void hugeRequestDoesNotWrapTheSum()
    {
        MemoryManager store(Budget);
        QVERIFY(!store.add("x").isNull());
        QVERIFY(store.tryReserved(std::numeric_limits<quint64>::max()).isNull());
        QVERIFY(!store.hasMemory(std::numeric_limits<quint64>::max() - 1));
    }

    void tryAddChargesWhatWasRead()
    {
        MemoryManager store(Budget);
        QBuffer source;
        source.setData(QByteArray(1000, 'a'));
        source.open(QIODevice::ReadOnly);
        const QUuid id = store.tryAdd(10485760, source);
        QVERIFY(!id.isNull());
        QCOMPARE(store.get(id).size(), 1000);
        QCOMPARE(store.used(), quint64(1000));
        // At its end the device gives an empty buffer, which is still a buffer.
        const QUuid empty = store.tryAdd(100, source);
        QVERIFY(!empty.isNull());
        QCOMPARE(store.get(empty), QByteArray(""));
        QCOMPARE(store.used(), quint64(1000));
    }

    void tryAddReadsAcrossShortReads()
    {
        MemoryManager store(Budget);
        TrickleDevice source("abcdefghij");
        NRQ::Cloud::SourceReader::Result read;
        const QUuid id = store.tryAdd(8, source, &read);
        QCOMPARE(store.get(id), QByteArray("abcdefgh"));
        QVERIFY(!read.ended);
        const QUuid rest = store.tryAdd(8, source, &read);
        QCOMPARE(store.get(rest), QByteArray("ij"));
        QVERIFY(read.ended);
    }

    void refusedTryAddLeavesTheDeviceAlone()
    {
        MemoryManager store(Budget);
        QVERIFY(!store.tryReserved(Budget - 10).isNull());
        QBuffer source;
        source.setData(QByteArray(100, 'a'));
        source.open(QIODevice::ReadOnly);
        QVERIFY(store.tryAdd(11, source).isNull());
        QCOMPARE(source.pos(), qint64(0));
    }

    void emptyAddFitsAFullBudget()
    {
        MemoryManager store(Budget);
        QVERIFY(!store.tryReserved(Budget).isNull());
        QVERIFY(!store.add(QByteArray()).isNull());
        QVERIFY(store.add("x").isNull());
    }

    void reservationIsFilledAndChargedWhatItHolds()
    {
        MemoryManager store(Budget);
        const QUuid id = store.tryReserved(5);
        QCOMPARE(store.get(id), QByteArray("00000"));
        QCOMPARE(store.used(), quint64(5));
        QVERIFY(store.setReserved(id, "abc"));
        QCOMPARE(store.get(id), QByteArray("abc"));
        QCOMPARE(store.used(), quint64(3));
        QVERIFY(store.setReserved(id, "abcdefg"));
        QCOMPARE(store.used(), quint64(7));
        store.remove(id);
        QCOMPARE(store.used(), quint64(0));
        QVERIFY(!store.setReserved(id, "late"));
        QCOMPARE(store.used(), quint64(0));
    }

    void copyOutlivesTheBuffer()
    {
        MemoryManager store(Budget);
        const QUuid id = store.add("kept");
        const QByteArray copy = store.get(id);
        store.remove(id);
        QVERIFY(store.get(id).isEmpty());
        QVERIFY(!store.find(id));
        QCOMPARE(copy, QByteArray("kept"));
        store.remove(id);
        QCOMPARE(store.used(), quint64(0));
    }

    void concurrentUseKeepsTheCount()
    {
        MemoryManager store(Budget);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&store] {
                for (int i = 0; i < 2000; ++i) {
                    const QUuid a = store.tryReserved(100);
                    const QUuid b = store.add(QByteArray(50, 'b'));
                    store.setReserved(a, QByteArray(70, 'a'));
                    store.remove(a);
                    store.remove(b);
                }
            });
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(store.used(), quint64(0));
    }
};

QTEST_GUILESS_MAIN(TestMemoryManager)
#include "tst_memorymanager.moc"
