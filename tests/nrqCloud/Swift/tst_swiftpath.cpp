// Swift names in request URLs: encoded once, joined without resolving, containers checked.

#include "Foundation/Exception/exception.h"
#include "Swift/swiftpath.h"

#include <QtTest>

using namespace NRQ::Cloud::Api;

// Covers the three steps from a name to a URL: the check that refuses unusable names, the encoding
// of the path, and the join with the storage URL, which must leave the encoded text as it is.
class TestSwiftPath : public QObject
{
    Q_OBJECT

private slots:
    void encodeObjectPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("kept characters") << "/dir/f(1).txt" << "/dir/f(1).txt";
        // The full set that stays as it is: letters, digits and these marks. The slash is among
        // them, so folders in an object name remain path separators.
        QTest::newRow("all kept") << "/AZaz09!$'()*+,-._" << "/AZaz09!$'()*+,-._";
        QTest::newRow("blank") << "/a b" << "/a%20b";
        // QUrl::toPercentEncoding leaves a tilde alone by default, so this row fails if the
        // encoder is replaced by a plain call to it.
        QTest::newRow("tilde") << "/~x" << "/%7Ex";
        QTest::newRow("percent") << "/100%" << "/100%25";
        // The input is a name, not a URL, so a percent sign is encoded even where it looks like an
        // escape. Encoding twice therefore changes the result: "/a b" gives "/a%20b", and a second
        // pass would give "/a%2520b".
        QTest::newRow("escape kept as text") << "/%41" << "/%2541";
        QTest::newRow("colon") << "/a:b" << "/a%3Ab";
        QTest::newRow("question mark, number sign, ampersand") << "/?#&" << "/%3F%23%26";
        QTest::newRow("non-ASCII") << QString::fromUtf8("/é") << "/%C3%A9";
        // QString holds this character as two surrogates. They must be encoded together as one
        // UTF-8 sequence of four bytes, not one by one.
        QTest::newRow("four-byte character") << QString::fromUtf8("/\xF0\x9F\x98\x80") << "/%F0%9F%98%80";
        // A byte below 0x10 keeps its leading zero, and no slash is put before a path that lacks
        // one.
        QTest::newRow("control byte") << QString(QChar(0x01)) << "%01";
    }

    void encodeObjectPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, encoded);
        QCOMPARE(SwiftPath::encodeObjectPath(path), encoded);
    }

    void containerNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << "photos" << false << true;
        QTest::newRow("empty refused") << QString() << false << false;
        QTest::newRow("empty for the account") << QString() << true << true;
        QTest::newRow("slash") << "a/b" << false << false;
        // allowEmpty lifts only the check for emptiness. A slash would turn the rest of the name
        // into an object path, so it is refused in both modes.
        QTest::newRow("slash even where empty is allowed") << "a/" << true << false;
    }

    void containerNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowEmpty);
        QFETCH(bool, accepted);
        bool refused = false;
        // Only the expected exception is caught; another type leaves the function and fails the
        // test. The exception must also carry the refused name unchanged.
        try {
            SwiftPath::requireContainerName(name, allowEmpty);
        } catch (const Exception::InvalidContainerName& error) {
            refused = true;
            QCOMPARE(error.name(), name);
        }
        QCOMPARE(refused, !accepted);
    }

    // A lone slash names no object and is refused like an empty path. The last two calls pass by
    // not throwing: a trailing slash is allowed and a leading one is not required.
    void objectPaths()
    {
        QVERIFY_EXCEPTION_THROWN(SwiftPath::requireObjectPath(QString()), Exception::InvalidObjectName);
        QVERIFY_EXCEPTION_THROWN(SwiftPath::requireObjectPath(QStringLiteral("/")), Exception::InvalidObjectName);
        SwiftPath::requireObjectPath(QStringLiteral("/dir/"));
        SwiftPath::requireObjectPath(QStringLiteral("a"));
    }

    // The storage URL ends with a slash and the relative path starts with one; the join keeps a
    // single slash between them.
    void requestUrl_data()
    {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("url");
        QTest::newRow("below the account") << "http://h:1/v1/AUTH_a/" << "/c/o" << "http://h:1/v1/AUTH_a/c/o";
        QTest::newRow("account itself") << "http://h:1/v1/AUTH_a/" << "/" << "http://h:1/v1/AUTH_a/";
        // QUrl::resolved() would shorten this path to "/d/e" and so address another object. Dots
        // are ordinary characters in a Swift object name.
        QTest::newRow("dot segments stay") << "http://h/v1/a/" << "/c/../d/./e" << "http://h/v1/a/c/../d/./e";
        QTest::newRow("escapes stay") << "http://h/v1/a/" << "/c/a%20b%25%2B" << "http://h/v1/a/c/a%20b%25%2B";
        QTest::newRow("encoded account") << "http://h/v1/AUTH_a%20b/" << "/c" << "http://h/v1/AUTH_a%20b/c";
    }

    void requestUrl()
    {
        QFETCH(QString, storage);
        QFETCH(QString, relative);
        QFETCH(QString, url);
        // FullyEncoded compares the text as it is sent. A decoded form would hide an escape that
        // was lost or doubled.
        QCOMPARE(SwiftPath::requestUrl(QUrl(storage), relative, QUrlQuery()).toString(QUrl::FullyEncoded), url);
    }

    // Query values arrive as the plain texts they were: "+" is no blank, "%41" no "A".
    void queryText()
    {
        const QString plain = QStringLiteral("a+b=c&d #%41é");
        QUrlQuery query;
        // QUrlQuery passes a "+" through unchanged and would take "%41" for an escape, so the
        // value has to be encoded before it is added.
        query.addQueryItem(QStringLiteral("marker"), SwiftPath::queryText(plain));
        const QUrl url = SwiftPath::requestUrl(QUrl(QStringLiteral("http://h/v1/a/")), QStringLiteral("/c/"), query);
        const QByteArray wire = url.toString(QUrl::FullyEncoded).toLatin1();
        QCOMPARE(wire, QByteArray("http://h/v1/a/c/?marker=a%2Bb%3Dc%26d%20%23%2541%C3%A9"));
        // Skips the 7 characters of "marker=" and decodes once, as a server does, to get back the
        // text that went in.
        const QByteArray value = wire.mid(wire.indexOf("marker=") + 7);
        QCOMPARE(QString::fromUtf8(QByteArray::fromPercentEncoding(value)), plain);
    }
};

QTEST_GUILESS_MAIN(TestSwiftPath)
#include "tst_swiftpath.moc"
