// What a failed SFTP attempt may repeat: a device is put back at its entry position (the
// output of a whole file cut back to what it held, a range's only written over), and a
// device that cannot go back ends the request.

#include "onewaydevice.h"

#include "Sftp/sftpcall.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QtTest>

using NRQ::Cloud::Api::SftpCall;

class TestSftpCall : public QObject
{
    Q_OBJECT

private slots:
    void uploadSourceGoesBack();
    void oneWaySourceCannotRepeat();
    void bufferOutputIsCutBack();
    void fileOutputIsCutBack_data();
    void fileOutputIsCutBack();
    void oneWayOutputCannotRepeat();
    void nothingMovedRepeatsAsItIs();
    void quoteGoesToTheFolder();
};

void TestSftpCall::uploadSourceGoesBack()
{
    QBuffer source;
    source.setData("0123456789");
    source.open(QIODevice::ReadOnly);
    source.seek(2);
    SftpCall call(SftpCall::Upload, QUrl());
    call.source = &source;
    call.start = source.pos();
    source.read(5);
    call.moved = 5;
    QVERIFY(call.canRepeat());
    QVERIFY(call.rewind());
    QCOMPARE(source.pos(), qint64(2));
    QCOMPARE(source.data(), QByteArray("0123456789"));
}

void TestSftpCall::oneWaySourceCannotRepeat()
{
    NrqTest::OneWayDevice source("0123456789");
    SftpCall call(SftpCall::Upload, QUrl());
    call.source = &source;
    source.read(4);
    call.moved = 4;
    QVERIFY(!call.canRepeat());
    QVERIFY(!call.rewind());
}

void TestSftpCall::bufferOutputIsCutBack()
{
    QByteArray bytes("kept");
    QBuffer output(&bytes);
    output.open(QIODevice::WriteOnly | QIODevice::Append);
    SftpCall call(SftpCall::Get, QUrl());
    call.output = &output;
    call.start = output.pos();
    call.entrySize = output.size();
    output.write("partial");
    call.moved = 7;
    QVERIFY(call.canRepeat());
    QVERIFY(call.rewind());
    QCOMPARE(bytes, QByteArray("kept"));
    QCOMPARE(output.pos(), qint64(4));
}

void TestSftpCall::fileOutputIsCutBack_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("size");
    QTest::newRow("whole file") << int(SftpCall::Get) << qint64(4);
    // The bytes past a range may be other ranges', written into the same file meanwhile.
    QTest::newRow("range") << int(SftpCall::GetRange) << qint64(11);
}

void TestSftpCall::fileOutputIsCutBack()
{
    QFETCH(int, kind);
    QFETCH(qint64, size);
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("head");
    SftpCall call(static_cast<SftpCall::Kind>(kind), QUrl{});
    call.output = &file;
    call.start = file.pos();
    call.entrySize = file.size();
    file.write("partial");
    file.flush();
    call.moved = 7;
    QVERIFY(call.rewind());
    QCOMPARE(file.size(), size);
    QCOMPARE(file.pos(), qint64(4));
}

void TestSftpCall::oneWayOutputCannotRepeat()
{
    QBuffer inner;
    inner.open(QIODevice::WriteOnly);
    // A socket-like output: sequential, the bytes are gone once written.
    class Pipe : public QIODevice
    {
    public:
        Pipe() { open(QIODevice::WriteOnly); }
        bool isSequential() const override { return true; }

    protected:
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64 length) override { return length; }
    } pipe;
    SftpCall call(SftpCall::Get, QUrl());
    call.output = &pipe;
    call.moved = 0;
    QVERIFY(call.canRepeat());
    call.moved = 1;
    QVERIFY(!call.canRepeat());
}

void TestSftpCall::nothingMovedRepeatsAsItIs()
{
    NrqTest::OneWayDevice source("x");
    SftpCall call(SftpCall::Upload, QUrl());
    call.source = &source;
    QVERIFY(call.canRepeat());
    QVERIFY(call.rewind());
}

void TestSftpCall::quoteGoesToTheFolder()
{
    SftpCall file(SftpCall::Quote, QUrl(QStringLiteral("sftp://h/a/b/file")));
    QCOMPARE(file.sentUrl().path(), QStringLiteral("/a/b/"));
    SftpCall folder(SftpCall::Quote, QUrl(QStringLiteral("sftp://h/a/b/")));
    QCOMPARE(folder.sentUrl().path(), QStringLiteral("/a/b/"));
    SftpCall get(SftpCall::Get, QUrl(QStringLiteral("sftp://h/a/b/file")));
    QCOMPARE(get.sentUrl().path(), QStringLiteral("/a/b/file"));
}

QTEST_GUILESS_MAIN(TestSftpCall)
#include "tst_sftpcall.moc"
