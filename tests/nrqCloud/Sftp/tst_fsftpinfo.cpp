// Long-format listing lines as entries, and entries as listing records named relative
// to the storage root.

#include "Sftp/fsftpinfo.h"
#include "Sftp/listingobjectfsftp.h"

#include <QFileDevice>
#include <QtTest>

using NRQ::Cloud::Api::FSFtpInfo;
using NRQ::Cloud::Api::ListingObjectFSFtp;

class TestFSFtpInfo : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void dates();
    void permissionsOfTheExamples();
    void recordNames_data();
    void recordNames();
    void recordFromUrl();
};

void TestFSFtpInfo::lines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("link");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");

    QTest::newRow("folder") << "drwxr-xr-x   2 user staff  4096 Jan  5 12:30 docs" << true << true << false
                            << quint64(4096) << "docs" << "/srv/docs/";
    QTest::newRow("file with decimal comma and K") << "-rw-r--r-- 1 u g 1,5K Mar 3 2019 a.txt" << true << false
                                                   << false << quint64(1500) << "a.txt" << "/srv/a.txt";
    QTest::newRow("M is a power of ten") << "-rw-r--r-- 1 u g 2M Mar 3 2019 b" << true << false << false
                                         << quint64(2000000) << "b" << "/srv/b";
    QTest::newRow("link") << "lrwxrwxrwx 1 u g 7 Jan 1 2020 ln -> target" << true << false << true << quint64(7)
                          << "ln -> target" << "/srv/ln -> target";
    QTest::newRow("blanks in the name") << "-rw-r--r--    1 u g 3 Jan  1  2020 a  b c.txt" << true << false << false
                                        << quint64(3) << "a  b c.txt" << "/srv/a  b c.txt";
    QTest::newRow("access-list marker") << "-rw-r--r--+ 1 u g 3 Jan 1 2020 acl" << false << false << false
                                        << quint64(0) << "" << "";
    QTest::newRow("total line") << "total 12" << false << false << false << quint64(0) << "" << "";
    QTest::newRow("size with unit letters") << "-rw-r--r-- 1 u g 12KB Jan 1 2020 x" << false << false << false
                                            << quint64(0) << "" << "";
    QTest::newRow("dot") << "drwxr-xr-x 2 u g 4096 Jan 1 2020 ." << false << true << false << quint64(4096) << ""
                         << "";
    QTest::newRow("dot dot") << "drwxr-xr-x 2 u g 4096 Jan 1 2020 .." << false << true << false << quint64(4096)
                             << "" << "";
    QTest::newRow("no name") << "-rw-r--r-- 1 u g 3 Jan 1 2020" << false << false << false << quint64(3) << ""
                             << "";
    QTest::newRow("empty") << "" << false << false << false << quint64(0) << "" << "";
    // Tabs are no field separators: the mode field is then too long.
    QTest::newRow("tabs") << "-rw-r--r--\t1 u g 3 Jan 1 2020 t" << false << false << false << quint64(0) << ""
                          << "";
}

void TestFSFtpInfo::lines()
{
    QFETCH(QString, line);
    QFETCH(bool, valid);
    QFETCH(bool, folder);
    QFETCH(bool, link);
    QFETCH(quint64, size);
    QFETCH(QString, name);
    QFETCH(QString, path);
    const FSFtpInfo info(line, QStringLiteral("/srv"));
    QCOMPARE(info.isValid(), valid);
    QCOMPARE(info.isFolder(), folder);
    QCOMPARE(info.isLink(), link);
    QCOMPARE(info.size(), size);
    if (valid)
        QCOMPARE(info.name(), name);
    QCOMPARE(info.path(), path);
}

void TestFSFtpInfo::dates()
{
    const FSFtpInfo thisYear(QStringLiteral("drwxr-xr-x 2 user staff 4096 Jan  5 12:30 docs"), QStringLiteral("/"));
    QCOMPARE(thisYear.lastModified(), QDateTime(QDate(QDate::currentDate().year(), 1, 5), QTime(12, 30)));
    QCOMPARE(thisYear.lastModified().timeSpec(), Qt::LocalTime);
    const FSFtpInfo withYear(QStringLiteral("-rw-r--r-- 1 u g 1 Mar 3 2019 a"), QStringLiteral("/"));
    QCOMPARE(withYear.lastModified(), QDateTime(QDate(2019, 3, 3), QTime(0, 0)));
    // Another language's month leaves the time invalid and the entry valid.
    const FSFtpInfo german(QStringLiteral("-rw-r--r-- 1 u g 1 Mär 3 2019 a"), QStringLiteral("/"));
    QVERIFY(german.isValid());
    QVERIFY(!german.lastModified().isValid());
}

void TestFSFtpInfo::permissionsOfTheExamples()
{
    const FSFtpInfo folder(QStringLiteral("drwxr-xr-x   2 user staff  4096 Jan  5 12:30 docs"), QStringLiteral("/"));
    QCOMPARE(folder.permissions(), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                       | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                       | QFileDevice::ExeOther));
    const FSFtpInfo file(QStringLiteral("-rw-r--r-- 1 u g 1,5K Mar 3 2019 a.txt"), QStringLiteral("/"));
    QCOMPARE(file.permissions(),
             int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Set-id and sticky letters count as execute.
    const FSFtpInfo special(QStringLiteral("-rwsr-sr-t 1 u g 1 Mar 3 2019 s"), QStringLiteral("/"));
    QVERIFY(special.permissions() & QFileDevice::ExeOwner);
    QVERIFY(special.permissions() & QFileDevice::ExeGroup);
    QVERIFY(special.permissions() & QFileDevice::ExeOther);
    QVERIFY(!(special.permissions() & QFileDevice::ReadUser));
}

void TestFSFtpInfo::recordNames_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<QString>("name");
    QTest::newRow("folder below the root") << "drwxr-xr-x 2 u g 4096 Jan 1 2020 docs" << "/srv" << "/srv/" << "docs/";
    QTest::newRow("file two levels down") << "-rw-r--r-- 1 u g 1 Jan 1 2020 a b.txt" << "/srv/x/y/" << "/srv/"
                                          << "x/y/a b.txt";
    QTest::newRow("base is no prefix") << "-rw-r--r-- 1 u g 1 Jan 1 2020 f" << "/other" << "/srv/" << "/other/f";
}

void TestFSFtpInfo::recordNames()
{
    QFETCH(QString, line);
    QFETCH(QString, folder);
    QFETCH(QString, basePath);
    QFETCH(QString, name);
    QUrl base;
    base.setScheme(QStringLiteral("sftp"));
    base.setHost(QStringLiteral("h"));
    base.setPath(basePath);
    const FSFtpInfo info(line, folder);
    const ListingObjectFSFtp record(info, base);
    QCOMPARE(record.name(), name);
    QCOMPARE(record.size(), info.size());
    QCOMPARE(record.isFolder(), info.isFolder());
}

void TestFSFtpInfo::recordFromUrl()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const ListingObjectFSFtp record(QUrl(QStringLiteral("/docs/new/")), 7, now, true);
    QCOMPARE(record.name(), QStringLiteral("/docs/new/"));
    QCOMPARE(record.size(), quint64(7));
    QVERIFY(record.isFolder());
}

QTEST_GUILESS_MAIN(TestFSFtpInfo)
#include "tst_fsftpinfo.moc"
