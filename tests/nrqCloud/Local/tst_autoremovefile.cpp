#include "Local/autoremovefile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

using NRQ::Cloud::Api::AutoRemoveFile;

class TestAutoRemoveFile : public QObject
{
    Q_OBJECT

private slots:
    void holderDecidesWhetherTheFileStays_data();
    void holderDecidesWhetherTheFileStays();
    void fileGoesWhenAnExceptionPasses();
};

void TestAutoRemoveFile::holderDecidesWhetherTheFileStays_data()
{
    QTest::addColumn<bool>("clearFlag");
    QTest::addColumn<bool>("leaveOpen");
    QTest::addColumn<bool>("stays");

    QTest::newRow("flag kept, file open") << false << true << false;
    QTest::newRow("flag kept, file closed") << false << false << false;
    QTest::newRow("flag cleared, file open") << true << true << true;
    QTest::newRow("flag cleared, file closed") << true << false << true;
}

void TestAutoRemoveFile::holderDecidesWhetherTheFileStays()
{
    QFETCH(bool, clearFlag);
    QFETCH(bool, leaveOpen);
    QFETCH(bool, stays);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    {
        AutoRemoveFile holder(path);
        QVERIFY(holder.autoRemove());
        QVERIFY(holder.file().open(QIODevice::WriteOnly));
        QCOMPARE(holder.file().write("content"), qint64(7));
        if (!leaveOpen)
            holder.file().close();
        if (clearFlag)
            holder.setAutoRemove(false);
    }
    QCOMPARE(QFileInfo::exists(path), stays);
    if (stays) {
        // Buffered bytes reach the disk: the holder closed the file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("content"));
    }
}

void TestAutoRemoveFile::fileGoesWhenAnExceptionPasses()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("partial.bin"));
    bool caught = false;
    try {
        AutoRemoveFile holder(path);
        QVERIFY(holder.file().open(QIODevice::WriteOnly));
        holder.file().write("half");
        throw std::runtime_error("copy failed");
    } catch (const std::runtime_error&) {
        caught = true;
    }
    QVERIFY(caught);
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(TestAutoRemoveFile)
#include "tst_autoremovefile.moc"
