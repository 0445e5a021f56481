// The download's part file: writes go through until it is stopped or its file is gone;
// then the write closes it (removing the file) and reports nothing written. Reading back
// is not affected by the flag.

#include "Core/Streams/temporarystream.h"

#include "skoveltest.h"

#include <QTemporaryDir>
#include <QtTest>

using NRQ::Skovel::Core::Streams::TemporaryStream;

class TemporaryStreamTest : public QObject
{
    Q_OBJECT

private slots:
    void writesUntilStopped_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("stopped") << "stop";
        QTest::newRow("stopped twice") << "twice";
        QTest::newRow("file removed by someone else") << "removed";
    }

    void writesUntilStopped()
    {
        QFETCH(QString, how);
        QTemporaryDir folder;
        TemporaryStream stream(folder.path() + "/part");
        QVERIFY(stream.open());
        QCOMPARE(stream.write("abc", 3), qint64(3));
        QVERIFY(stream.flush());
        const QString name = stream.fileName();
        QVERIFY(QFile::exists(name));
        if (how == "removed") {
            QVERIFY(QFile::remove(name));
        } else {
            stream.stop();
            if (how == "twice")
                stream.stop();
        }
        QVERIFY(stream.write("def", 3) <= 0);
        QVERIFY(!stream.isOpen());
        QVERIFY(!QFile::exists(name));
        QVERIFY(stream.write("ghi", 3) <= 0);
    }

    void readingBackAfterStop()
    {
        QTemporaryDir folder;
        TemporaryStream stream(folder.path() + "/part");
        QVERIFY(stream.open());
        QCOMPARE(stream.write("abc", 3), qint64(3));
        stream.stop();
        QVERIFY(stream.seek(0));
        QCOMPARE(stream.readAll(), QByteArray("abc"));
    }
};

SKOVEL_TEST_MAIN(TemporaryStreamTest)
#include "tst_temporarystream.moc"
