#include "Utility/mathutilities.h"

#include <QtTest>

#include <limits>

using Extensions::MathUtilities;

class TestMathUtilities : public QObject
{
    Q_OBJECT

private slots:
    void roundUpInt_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 8 << 4 << 8;
        QTest::newRow("above") << 9 << 4 << 12;
        QTest::newRow("zero") << 0 << 4 << 0;
        QTest::newRow("below b") << 1 << 4096 << 4096;
        QTest::newRow("b one") << 7 << 1 << 7;
        QTest::newRow("negative") << -5 << 4 << -4;
        QTest::newRow("negative exact") << -8 << 4 << -8;
        // a + b - 1 would overflow here although the result fits.
        QTest::newRow("near max") << std::numeric_limits<int>::max() - 9 << 10
                                  << std::numeric_limits<int>::max() - 7;
    }
    void roundUpInt()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, expected);
        QCOMPARE(MathUtilities::RoundUp(a, b), expected);
    }

    void roundUpLongLong_data()
    {
        QTest::addColumn<qlonglong>("a");
        QTest::addColumn<qlonglong>("b");
        QTest::addColumn<qlonglong>("expected");
        const qlonglong mib = 1024 * 1024;
        QTest::newRow("beyond int") << 5 * 1024 * mib + 1 << 5 * mib << 5 * 1024 * mib + 5 * mib;
        QTest::newRow("exact") << 10 * mib << 5 * mib << 10 * mib;
        QTest::newRow("zero") << 0LL << 5 * mib << 0LL;
        QTest::newRow("near max") << std::numeric_limits<qlonglong>::max() - 9 << 10LL
                                  << std::numeric_limits<qlonglong>::max() - 7;
    }
    void roundUpLongLong()
    {
        QFETCH(qlonglong, a);
        QFETCH(qlonglong, b);
        QFETCH(qlonglong, expected);
        QCOMPARE(MathUtilities::RoundUp(static_cast<long long>(a), static_cast<long long>(b)),
                 static_cast<long long>(expected));
    }

    void roundDown_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 8 << 4 << 8;
        QTest::newRow("above") << 11 << 4 << 8;
        QTest::newRow("below b") << 3 << 4 << 0;
        QTest::newRow("negative truncates towards zero") << -5 << 4 << -4;
        QTest::newRow("max") << std::numeric_limits<int>::max() << 2 << std::numeric_limits<int>::max() - 1;
    }
    void roundDown()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, expected);
        QCOMPARE(MathUtilities::RoundDown(a, b), expected);
    }

    void ceilInt_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("exact") << 12 << 4 << 3;
        QTest::newRow("remainder") << 13 << 4 << 4;
        QTest::newRow("zero") << 0 << 4 << 0;
        QTest::newRow("one") << 1 << 10 << 1;
        QTest::newRow("negative") << -5 << 4 << -1;
        QTest::newRow("max") << std::numeric_limits<int>::max() << 2 << (std::numeric_limits<int>::max() / 2) + 1;
    }
    void ceilInt()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, expected);
        QCOMPARE(MathUtilities::Ceil(a, b), expected);
    }

    void ceilUnsigned_data()
    {
        QTest::addColumn<uint>("a");
        QTest::addColumn<uint>("b");
        QTest::addColumn<uint>("expected");
        QTest::newRow("exact") << 12u << 4u << 3u;
        QTest::newRow("remainder") << 13u << 4u << 4u;
        QTest::newRow("zero") << 0u << 7u << 0u;
        // (a + b - 1) wraps to a small number for these.
        QTest::newRow("max by two") << std::numeric_limits<uint>::max() << 2u << 2147483648u;
        QTest::newRow("max by max") << std::numeric_limits<uint>::max() << std::numeric_limits<uint>::max() << 1u;
    }
    void ceilUnsigned()
    {
        QFETCH(uint, a);
        QFETCH(uint, b);
        QFETCH(uint, expected);
        QCOMPARE(MathUtilities::Ceil(static_cast<unsigned int>(a), static_cast<unsigned int>(b)),
                 static_cast<unsigned int>(expected));
    }

    void ceilLongLong_data()
    {
        QTest::addColumn<qlonglong>("a");
        QTest::addColumn<qlonglong>("b");
        QTest::addColumn<qlonglong>("expected");
        const qlonglong mib = 1024 * 1024;
        QTest::newRow("parts of a 5 GiB file") << 5 * 1024 * mib << 10 * mib << 512LL;
        QTest::newRow("one byte more") << 5 * 1024 * mib + 1 << 10 * mib << 513LL;
        QTest::newRow("empty file") << 0LL << 10 * mib << 0LL;
        QTest::newRow("max") << std::numeric_limits<qlonglong>::max() << 10LL
                             << std::numeric_limits<qlonglong>::max() / 10 + 1;
    }
    void ceilLongLong()
    {
        QFETCH(qlonglong, a);
        QFETCH(qlonglong, b);
        QFETCH(qlonglong, expected);
        QCOMPARE(MathUtilities::Ceil(static_cast<long long>(a), static_cast<long long>(b)),
                 static_cast<long long>(expected));
    }
};

QTEST_GUILESS_MAIN(TestMathUtilities)
#include "tst_mathutilities.moc"
