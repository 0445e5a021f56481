#include "Core/computername.h"
#include "Core/version.h"

#include <QtTest>
#include <thread>
#include <vector>

class TestCore : public QObject
{
    Q_OBJECT

private slots:
    void versionSegments()
    {
        QCOMPARE(NRQ::Core::Version::string(), QStringLiteral("3.2.2.132"));
        const QVersionNumber& number = NRQ::Core::Version::number();
        QCOMPARE(number.majorVersion(), 3);
        QCOMPARE(number.minorVersion(), 2);
        QCOMPARE(number.microVersion(), 2);
        QCOMPARE(number.segmentAt(3), 132);
        QCOMPARE(&NRQ::Core::Version::number(), &number);
    }

    void versionFirstUseFromManyThreads()
    {
        std::vector<const QVersionNumber*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (auto& slot : seen)
            threads.emplace_back([&slot] { slot = &NRQ::Core::Version::number(); });
        for (auto& t : threads)
            t.join();
        for (auto* p : seen)
            QCOMPARE(p, &NRQ::Core::Version::number());
    }

    void computerNameOsHasOneBlank()
    {
        const QString os = NRQ::Core::ComputerName().os();
        QCOMPARE(os, QSysInfo::productType() + " " + QSysInfo::productVersion());
        QCOMPARE(NRQ::Core::ComputerName().name(), QSysInfo::machineHostName());
    }
};

QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
