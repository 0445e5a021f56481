#include "Foundation/Utility/uriencoding.h"

#include <QtTest>

using namespace NRQ::Cloud::Utility;

class TestUriEncoding : public QObject
{
    Q_OBJECT

private slots:
    void uriEncode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("encodeSlash");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("unreserved") << "AZaz09-._~" << false << QByteArray("AZaz09-._~");
        QTest::newRow("slash kept") << "/a/b" << false << QByteArray("/a/b");
        QTest::newRow("slash encoded") << "/a/b" << true << QByteArray("%2Fa%2Fb");
        QTest::newRow("blank plus percent") << " +%" << false << QByteArray("%20%2B%25");
        QTest::newRow("two-byte") << QString::fromUtf8("ü") << false << QByteArray("%C3%BC");
        QTest::newRow("surrogate pair as one") << QString::fromUtf8("\xF0\x9F\x98\x80") << false
                                               << QByteArray("%F0%9F%98%80");
        QTest::newRow("lone surrogate") << QString(QChar(0xDC00)) << false << QByteArray("%EF%BF%BD");
        QTest::newRow("empty") << "" << true << QByteArray();
    }

    void uriEncode()
    {
        QFETCH(QString, text);
        QFETCH(bool, encodeSlash);
        QFETCH(QByteArray, expected);
        QCOMPARE(NRQ::Cloud::Utility::uriEncode(text, encodeSlash), expected);
    }

    void codePointBeyondUnicode()
    {
        QCOMPARE(percentEncodedUtf8(0x110000), QByteArray("%EF%BF%BD"));
        QCOMPARE(percentEncodedUtf8(0x7F), QByteArray("%7F"));
    }
};

QTEST_GUILESS_MAIN(TestUriEncoding)
#include "tst_uriencoding.moc"
