#include <QtTest>

#include "Ssl/checkpackagesignature.h"

#include <sys/stat.h>

using NRQ::Utitlity::CheckPackageSignature;

class TestCheckPackageSignature : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void status_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");

        const QString file = m_dir.filePath(QStringLiteral("package.pkg"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("xar!not really");
        out.close();
        const QString fifo = m_dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString link = m_dir.filePath(QStringLiteral("link.pkg"));
        QVERIFY(QFile::link(file, link));
        const QString dangling = m_dir.filePath(QStringLiteral("dangling.pkg"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("gone")), dangling));

        QTest::newRow("empty path") << QString() << 1;
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("missing.pkg")) << 1;
        QTest::newRow("directory") << m_dir.path() << 1;
        QTest::newRow("fifo") << fifo << 1;
        QTest::newRow("device") << QStringLiteral("/dev/null") << 1;
        QTest::newRow("dangling link") << dangling << 1;
        QTest::newRow("regular file") << file << 2;
        QTest::newRow("link to regular file") << link << 2;
    }

    void status()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        CheckPackageSignature check(path);
        const auto list = check.getPemList();
        QCOMPARE(list.first, status);
        QVERIFY(list.second.isEmpty());
        QCOMPARE(check.check_(), status);
    }
};

QTEST_GUILESS_MAIN(TestCheckPackageSignature)
#include "tst_checkpackagesignature.moc"
