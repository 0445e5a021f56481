// B2 file names in headers and addresses: the encoding table, the per-character
// encoder, the bucket identifier, and that every encoded name reads back as the same
// name under B2's own decoding (where "+" is a blank).

#include "b2fakeserver.h"

#include "B2/b2filename.h"
#include "B2/backblazebucket.h"

#include <QtTest>

using namespace NRQ::Cloud::Api;

// Feeds the name encoder, its single-character helper and the bucket identifier from data tables:
// a slot ending in _data fills the rows, and Qt Test runs its partner once per row. The encoding
// tables pin exact output bytes, whereas the read-back test passes the encoder's result to the
// fake server's decoder, so the two sides have to agree with each other. No connection is opened
// and the slots share no state, so their order does not matter.
class TestB2FileName : public QObject
{
    Q_OBJECT

private slots:
    void uriEncodeB2_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("encodeSlash");
        // Compared byte for byte, so the rows also fix the upper-case hex digits of the escapes.
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("blank and plus") << "/docs/a b+c.txt" << false << QByteArray("docs/a%20b%2Bc.txt");
        // The leading slash is dropped even when slashes are encoded: the result starts with
        // "docs%2F", not "%2Fdocs%2F".
        QTest::newRow("slash encoded") << "/docs/a b+c.txt" << true << QByteArray("docs%2Fa%20b%2Bc.txt");
        QTest::newRow("e acute") << QString::fromUtf8("é") << false << QByteArray("%C3%A9");
        QTest::newRow("euro") << QString::fromUtf8("€") << false << QByteArray("%E2%82%AC");
        // In the QString this is the surrogate pair D83D DE00. It must be joined to U+1F600 before
        // the UTF-8 step; encoding each half alone would give two replacement characters.
        QTest::newRow("beyond the BMP, whole") << QString::fromUtf8("\xF0\x9F\x98\x80") << false
                                               << QByteArray("%F0%9F%98%80");
        QTest::newRow("musical symbol") << QString::fromUtf8("a\xF0\x9D\x84\x9E") << false
                                        << QByteArray("a%F0%9D%84%9E");
        QTest::newRow("unreserved kept") << "~_-.azAZ09" << false << QByteArray("~_-.azAZ09");
        QTest::newRow("colon and percent") << ":%" << false << QByteArray("%3A%25");
        // The percent sign is data like any other: "%41" goes out as "%2541" and reads back as
        // "%41", not as "A".
        QTest::newRow("already escaped text") << "%41%2F" << false << QByteArray("%2541%252F");
        QTest::newRow("only one leading slash dropped") << "//a" << false << QByteArray("/a");
        QTest::newRow("no leading slash") << "dir/a.bin" << false << QByteArray("dir/a.bin");
        QTest::newRow("dot segments kept") << "/d/./x/../y" << false << QByteArray("d/./x/../y");
        QTest::newRow("empty") << "" << false << QByteArray();
        QTest::newRow("slash alone") << "/" << false << QByteArray();
        QTest::newRow("reserved punctuation") << "a;b,c'd\"e(f)&g=h#i?j" << false
                                              << QByteArray("a%3Bb%2Cc%27d%22e%28f%29%26g%3Dh%23i%3Fj");
    }

    void uriEncodeB2()
    {
        QFETCH(QString, name);
        QFETCH(bool, encodeSlash);
        QFETCH(QByteArray, expected);
        // The full qualification is needed because this slot has the same name and would hide the
        // function under test.
        QCOMPARE(NRQ::Cloud::Api::uriEncodeB2(name, encodeSlash), expected);
    }

    void toHexUTF8B2_data()
    {
        QTest::addColumn<uint>("codePoint");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("blank") << 0x20u << QByteArray("%20");
        // One-digit values are padded: "%0A", not "%A".
        QTest::newRow("below 16") << 0x0Au << QByteArray("%0A");
        QTest::newRow("two bytes") << 0xE9u << QByteArray("%C3%A9");
        QTest::newRow("three bytes") << 0x20ACu << QByteArray("%E2%82%AC");
        QTest::newRow("four bytes") << 0x1F600u << QByteArray("%F0%9F%98%80");
        // A lone surrogate is no character: it never becomes the broken bytes ED A0 BD.
        QTest::newRow("lone surrogate") << 0xD83Du << QByteArray("%EF%BF%BD");
    }

    void toHexUTF8B2()
    {
        QFETCH(uint, codePoint);
        QFETCH(QByteArray, expected);
        QCOMPARE(NRQ::Cloud::Api::toHexUTF8B2(codePoint), expected);
        // QChar holds 16 bits. Without this guard 0x1F600 would be cut to 0xF600 and compared with
        // the wrong bytes.
        if (codePoint <= 0xFFFF)
            QCOMPARE(NRQ::Cloud::Api::toHexUTF8B2(QChar(ushort(codePoint))), expected);
    }

    // What the upload sends must decode, by B2's rules, to the very name.
    void b2ReadsTheNameBack_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"a b.txt", "a+b=c&d.txt", "100%.txt", "%41%2F.txt", "grüße/naïve €.txt", "日本語.txt",
                                 "emoji \xF0\x9F\x98\x80 \xF0\x9D\x84\x9E.txt", "semi;colon,comma'quote\"(x).txt",
                                 "tilde~star*.txt", "dots/./x/../y.txt", "plus+plus++.bin"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }

    void b2ReadsTheNameBack()
    {
        QFETCH(QString, name);
        // The slash put in front is the one the encoder drops, so the decoded header must equal
        // the bare name. Inner slashes stay as they are because encodeSlash is false.
        const QByteArray header = NRQ::Cloud::Api::uriEncodeB2(QLatin1Char('/') + name, false);
        QCOMPARE(NrqTest::B2FakeServer::decodeHeaderName(header), name);
        // A raw "+" would read as a blank, which is why it is always escaped.
        if (name.contains(QLatin1Char('+')))
            QVERIFY(NrqTest::B2FakeServer::decodeHeaderName(name.toUtf8()) != name);
    }

    void bucket_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("container");
        QTest::newRow("name and id") << "photos|0a1b2c" << "photos" << "0a1b2c" << "photos|0a1b2c";
        // Just the first two pieces are kept, and container() is rebuilt from them, so "a|b|c"
        // comes back as "a|b".
        QTest::newRow("third piece ignored") << "a|b|c" << "a" << "b" << "a|b";
        QTest::newRow("empty name") << "|x" << "" << "x" << "|x";
        QTest::newRow("empty id") << "x|" << "x" << "" << "x|";
        // container() writes the separator even with an empty id, so this text does not come back
        // unchanged: "photos" turns into "photos|".
        QTest::newRow("no separator") << "photos" << "photos" << "" << "photos|";
        QTest::newRow("empty") << "" << "" << "" << "|";
    }

    void bucket()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, container);
        const BackBlazeBucket bucket(text);
        QCOMPARE(bucket.bucketName, name);
        QCOMPARE(bucket.bucketId, id);
        QCOMPARE(bucket.container(), container);
        // Building from the two parts must give the same container text as parsing did.
        QCOMPARE(BackBlazeBucket(name, id).container(), container);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestB2FileName)
#include "tst_b2filename.moc"
