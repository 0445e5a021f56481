// SharedKey signing of Azure Blob requests and SAS links against known answers: the
// name encoding, the exact string to sign, the authorization value, the request URL,
// what the verbs put on the wire, refused header values, the user agent, and the
// service SAS (its query, string to sign, expiry rules and https-only links).

#include "azuretestsupport.h"
#include "scriptedhttpserver.h"

#include "Azure/azurenameencoding.h"
#include "Azure/cloudazureblobprivate.h"
#include "Core/version.h"
#include "Foundation/Exception/exception.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

using namespace NRQ::Cloud;
using namespace NRQ::Cloud::Api;
using Headers = CloudAzureBlobPrivate::Headers;
using QueryItems = QList<QPair<QString, QString>>;

// Test data columns of these two types need a metatype, both for addColumn and for QFETCH. Passing
// the aliases also keeps the comma inside the pair's template arguments from splitting the macro's
// single argument in two.
Q_DECLARE_METATYPE(Headers)
Q_DECLARE_METATYPE(QueryItems)

namespace {

// 32 raw bytes. The engine is configured with the Base64 form in Key, while the expected values
// are computed with these bytes, so a match also shows that the key is decoded before it is used.
const QByteArray RawKey("azure test key 0123456789abcdef!");
const QString Key = QString::fromLatin1(RawKey.toBase64());
// Hour, minute and second are all below ten, so a date written without zero padding would fail.
// SigningDate is the same instant written out by hand; the two must be changed together.
const QDateTime SigningTime(QDate(2026, 12, 15), QTime(8, 5, 9), Qt::UTC);
const QByteArray SigningDate("Tue, 15 Dec 2026 08:05:09 GMT");

// Computes the value anew with Qt's own HMAC rather than through the engine, so an error in the
// engine cannot cancel itself out. The 32-byte digest gives 44 Base64 characters after "SharedKey
// account:".
QByteArray expectedAuthorization(const QByteArray& account, const QByteArray& stringToSign)
{
    return "SharedKey " + account + ':'
           + QMessageAuthenticationCode::hash(stringToSign, RawKey, QCryptographicHash::Sha256).toBase64();
}

// A private part configured for account "acct" at the endpoint, signing at SigningTime.
void configure(CloudAzureBlobPrivate& engine, const QString& endpoint = QStringLiteral("https://blob.example/"),
               const QString& account = QStringLiteral("acct"))
{
    // A failing QVERIFY returns from this helper only. The calling test is marked failed but runs
    // on, with neither the endpoint nor the clock set.
    QVERIFY(engine.setConfig(AzureTest::config(account, Key, endpoint)));
    engine.setEndpoint(QUrl(endpoint));
    // With the time fixed, the date header and therefore every signature can be computed in
    // advance. Tests that need another time call setClock again after configure.
    engine.setClock([] { return SigningTime; });
}

// Keeps the order of the list, because the string to sign follows it. Values are given as plain
// text and go through queryText first: "x+y" then leaves as "x%2By" in a URL, while the string to
// sign shows such values decoded.
QUrlQuery queryOf(const QueryItems& items)
{
    QUrlQuery query;
    for (const auto& item : items)
        query.addQueryItem(item.first, queryText(item.second));
    return query;
}

// The same HMAC as for a header, but percent-encoded, since it stands in a query: "+", "/" and "="
// become "%2B", "%2F" and "%3D".
QString sasSignature(const QByteArray& stringToSign)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(
        QMessageAuthenticationCode::hash(stringToSign, RawKey, QCryptographicHash::Sha256).toBase64())));
}

} // namespace

// Qt Test runs each slot once per row of the _data slot that shares its name. Every run makes its
// own engine, so no header, clock or endpoint carries over to the next. Most tests only compute:
// they hand fixed input to the engine and compare with literals or with the two HMAC helpers
// above. verbsOnTheWire and lineBreaksRefused go through a local server instead, to see what is
// really sent and that a refused request is not sent at all.
class TestAzureSigning : public QObject
{
    Q_OBJECT

private slots:
    void nameEncoding_data();
    void nameEncoding();
    void encodOneCharacter();

    void stringToSign_data();
    void stringToSign();
    void signingLeavesHeadersForReuse();
    void emptyAccountName();
    void requestUrlUsesHostOnly();
    void verbsOnTheWire_data();
    void verbsOnTheWire();
    void lineBreaksRefused_data();
    void lineBreaksRefused();
    void userAgent();

    void sasKnownAnswer_data();
    void sasKnownAnswer();
    void sasExpiry_data();
    void sasExpiry();
    void sasExpiryInUtc();
    void sasEndpointPortDropped();
};

void TestAzureSigning::nameEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    // The slash separates name parts and stays. The blank becomes "%20", not "+", and "é" gives
    // one escape for each of its two UTF-8 bytes, C3 and A9.
    QTest::newRow("resource") << QString::fromUtf8("/c/a b/é#") << "/c/a%20b/%C3%A9%23";
    QTest::newRow("letters digits") << "AZaz09" << "AZaz09";
    // The plus sign is among the kept marks, so a name with "+" is signed and sent with a bare
    // "+".
    QTest::newRow("kept marks") << "!$&'()*+,-./:;=@_~" << "!$&'()*+,-./:;=@_~";
    QTest::newRow("encoded marks") << "\"#%<>?[\\]^`{|}" << "%22%23%25%3C%3E%3F%5B%5C%5D%5E%60%7B%7C%7D";
    QTest::newRow("controls") << QString::fromLatin1("\n\t\x7f") << "%0A%09%7F";
    // Input is taken as plain text, so "%" itself turns into "%25" and "%41" into "%2541".
    // Encoding a name twice therefore changes it again; callers must encode once.
    QTest::newRow("percent escape stays text") << "%41%2F" << "%2541%252F";
    // One character held as two UTF-16 units. The pair has to be joined before the conversion to
    // UTF-8 to give these four bytes; converting each half by itself would not.
    QTest::newRow("outside the BMP") << QString::fromUtf8("\xF0\x9F\x98\x80") << "%F0%9F%98%80";
    QTest::newRow("CJK") << QString::fromUtf8("日本") << "%E6%97%A5%E6%9C%AC";
    QTest::newRow("empty") << "" << "";
}

// The encoding has two entry points, one that returns the result and one that changes its argument
// in place. Both must give the same text for every row.
void TestAzureSigning::nameEncoding()
{
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    QCOMPARE(azureEncoded(text), encoded);
    QString inPlace = text;
    toUTF8String(&inPlace);
    QCOMPARE(inPlace, encoded);
    // A name of letters, digits and hyphens passes twice unchanged.
    QString container = QStringLiteral("my-container-01");
    toUTF8String(&container);
    QCOMPARE(azureEncoded(container), QStringLiteral("my-container-01"));
}

// Takes a single UTF-16 unit, yet may return several escapes: 0xe9 gives "%C3%A9". A control
// character keeps its leading zero, "%01" and not "%1".
void TestAzureSigning::encodOneCharacter()
{
    QCOMPARE(encod(QLatin1Char(' ')), QStringLiteral("%20"));
    QCOMPARE(encod(QLatin1Char('~')), QStringLiteral("~"));
    QCOMPARE(encod(QChar(0xe9)), QStringLiteral("%C3%A9"));
    QCOMPARE(encod(QLatin1Char('\x01')), QStringLiteral("%01"));
    QCOMPARE(encod(QLatin1Char('#')), QStringLiteral("%23"));
}

// Each row lists the request as the caller gives it and the complete text that must be signed: the
// verb, the standard headers by place, the x-ms- headers sorted by name, then the account, the
// resource and the query.
void TestAzureSigning::stringToSign_data()
{
    QTest::addColumn<int>("verb");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QueryItems>("query");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray date = "x-ms-date:" + SigningDate + "\n";
    const QByteArray version = "x-ms-version:2017-04-17\n";
    // One line feed ends the verb and eleven end the places of the standard headers. An empty
    // place keeps its line feed, so the count stays twelve whatever headers are set.
    const QByteArray empty12 = QByteArray(12, '\n');

    QTest::newRow("GET without headers: date and version only")
        << int(CloudAzureBlobPrivate::GET) << "c" << "/blob" << QueryItems() << Headers()
        << "GET" + empty12 + date + version + "/acct/c/blob";
    QTest::newRow("resource encoded")
        << int(CloudAzureBlobPrivate::GET) << "c" << QString::fromUtf8("/a b/é#") << QueryItems() << Headers()
        << "GET" + empty12 + date + version + "/acct/c/a%20b/%C3%A9%23";
    // Without a container the resource is the account and the bare path, "/acct/". Each query item
    // follows on a line of its own as "name:value", and the last one has no line feed after it.
    QTest::newRow("account list")
        << int(CloudAzureBlobPrivate::GET) << "" << "/" << QueryItems{{"comp", "list"}} << Headers()
        << "GET" + empty12 + date + version + "/acct/\ncomp:list";
    // Here "restype" comes before "comp", which sorting would turn round, so the order in which a
    // caller adds its items is part of what gets signed. The empty path adds no slash after the
    // container.
    QTest::newRow("query in the caller's order")
        << int(CloudAzureBlobPrivate::DELETE) << "c" << "" << QueryItems{{"restype", "container"}, {"comp", "list"}}
        << Headers() << "DELETE" + empty12 + date + version + "/acct/c\nrestype:container\ncomp:list";
    // The value holds characters with a meaning in a URL. It is signed as the plain text "a+b
    // %&#", although queryOf encoded it for the request.
    QTest::newRow("query values decoded")
        << int(CloudAzureBlobPrivate::GET) << "c" << "" << QueryItems{{"comp", "list"}, {"prefix", "a+b %&#"}}
        << Headers() << "GET" + empty12 + date + version + "/acct/c\ncomp:list\nprefix:a+b %&#";
    // The headers are listed in another order than they are signed in, since each standard header
    // has a fixed place. Five places are filled and six stay empty, which with the line feed after
    // the verb makes twelve again.
    QTest::newRow("standard headers in their places")
        << int(CloudAzureBlobPrivate::PUT) << "c" << "/b"
        << QueryItems()
        << Headers{{"Content-Type", "text/plain"}, {"Content-MD5", "bWQ1"}, {"Content-Length", "5"},
                   {"Content-Language", "de"}, {"Content-Encoding", "gzip"}, {"x-ms-blob-type", "BlockBlob"}}
        << "PUT\ngzip\nde\n5\nbWQ1\ntext/plain\n" + QByteArray(6, '\n') + "x-ms-blob-type:BlockBlob\n" + date
               + version + "/acct/c/b";
    // "X-Ms-Meta-A" does not appear in the expected text. The blanks around and inside the other
    // value stay exactly as given, hence the blank after the colon.
    QTest::newRow("only the exact lower-case prefix is canonical")
        << int(CloudAzureBlobPrivate::PUT) << "c" << "/b" << QueryItems()
        << Headers{{"X-Ms-Meta-A", "1"}, {"x-ms-meta-b", " two  words "}}
        << "PUT" + empty12 + date + "x-ms-meta-b: two  words \n" + version + "/acct/c/b";
    QTest::newRow("the caller's version stays")
        << int(CloudAzureBlobPrivate::HEAD) << "c" << "/b" << QueryItems() << Headers{{"x-ms-version", "2019-02-02"}}
        << "HEAD" + empty12 + date + "x-ms-version:2019-02-02\n/acct/c/b";
}

void TestAzureSigning::stringToSign()
{
    QFETCH(int, verb);
    QFETCH(QString, container);
    QFETCH(QString, path);
    QFETCH(QueryItems, query);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, expected);

    CloudAzureBlobPrivate engine;
    configure(engine);
    const auto type = static_cast<CloudAzureBlobPrivate::RequestType>(verb);
    // Signing writes into the caller's map: it adds the date, the version, the user agent and the
    // authorization. It therefore has to run before the checks below, which read the filled map.
    const CloudAzureBlobPrivate::SignedRequest signedRequest =
        engine.signature(type, container, path, queryOf(query), headers);

    // By now the map also holds Authorization and User-Agent. The text is still the expected one,
    // so neither takes part in it, and a map that was signed once can be signed again.
    QCOMPARE(engine.stringToSign(type, container, path, queryOf(query), headers), expected);
    QCOMPARE(signedRequest.second.value("Authorization"), expectedAuthorization("acct", expected));
    QCOMPARE(signedRequest.second, headers);
    QCOMPARE(headers.value("x-ms-date"), SigningDate);
    QCOMPARE(headers.value("User-Agent"), engine.userAgent().toUtf8());
    // The first argument has no influence on the value: the account in the result is the
    // configured one.
    QCOMPARE(engine.authHeader(QStringLiteral("not read"), expected), expectedAuthorization("acct", expected));
}

// Signs one map twice, as a repeated request would. The second signature must replace the old date
// and authorization instead of keeping or doubling them.
void TestAzureSigning::signingLeavesHeadersForReuse()
{
    CloudAzureBlobPrivate engine;
    configure(engine);
    Headers headers;
    engine.signature(CloudAzureBlobPrivate::GET, QStringLiteral("c"), QStringLiteral("/b"), QUrlQuery(), headers);
    const QByteArray first = headers.value("Authorization");
    // One second is enough, as the date header counts in whole seconds: 08:05:09 becomes 08:05:10,
    // and with it the signed text changes.
    engine.setClock([] { return SigningTime.addSecs(1); });
    engine.signature(CloudAzureBlobPrivate::GET, QStringLiteral("c"), QStringLiteral("/b"), QUrlQuery(), headers);
    QCOMPARE(headers.value("x-ms-date"), QByteArray("Tue, 15 Dec 2026 08:05:10 GMT"));
    QVERIFY(headers.value("Authorization") != first);
    // Exactly four headers after two rounds. The list is in byte order, where capitals come before
    // small letters.
    QCOMPARE(headers.keys(), (QList<QByteArray>{"Authorization", "User-Agent", "x-ms-date", "x-ms-version"}));
}

// With no account the host gets no prefix, not even a leading dot. The resource keeps the slash on
// either side of the empty name, which gives "//c/b".
void TestAzureSigning::emptyAccountName()
{
    CloudAzureBlobPrivate engine;
    configure(engine, QStringLiteral("https://blob.example/"), QString());
    Headers headers;
    const auto request =
        engine.signature(CloudAzureBlobPrivate::GET, QStringLiteral("c"), QStringLiteral("/b"), QUrlQuery(), headers);
    QCOMPARE(request.first.host(), QStringLiteral("blob.example"));
    QVERIFY(engine.stringToSign(CloudAzureBlobPrivate::GET, QStringLiteral("c"), QStringLiteral("/b"), QUrlQuery(),
                                headers)
                .endsWith("\n//c/b"));
    QVERIFY(headers.value("Authorization").startsWith("SharedKey :"));
}

// Of the endpoint only scheme and host are used: port 8443 and "/some/path/" vanish, and the
// account goes in front of the host. A plus sign stays bare in the path but becomes "%2B" in a
// query value.
void TestAzureSigning::requestUrlUsesHostOnly()
{
    CloudAzureBlobPrivate engine;
    configure(engine, QStringLiteral("http://blob.example:8443/some/path/"));
    Headers headers;
    const auto request = engine.signature(CloudAzureBlobPrivate::GET, QStringLiteral("c"), QStringLiteral("/a b+c"),
                                          queryOf({{"comp", "list"}, {"prefix", "x+y"}}), headers);
    QCOMPARE(request.first.toString(QUrl::FullyEncoded),
             QStringLiteral("http://acct.blob.example/c/a%20b+c?comp=list&prefix=x%2By"));
}

// The length appears twice because the two sides differ for an empty body: the signed place is
// empty, while the header on the wire says 0.
void TestAzureSigning::verbsOnTheWire_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("signedLength");
    QTest::newRow("empty body: no length of its own, 0 on the wire") << QByteArray("") << QByteArray("");
    QTest::newRow("five bytes") << QByteArray("12345") << QByteArray("5");
}

// What reaches the server is what was signed: the resource, the length, the date.
void TestAzureSigning::verbsOnTheWire()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, signedLength);
    NrqTest::ScriptedHttpServer server;
    QVERIFY(server.isListening());
    // The reply is queued before the request goes out, since put has already been answered when
    // the next line counts requests.
    server.enqueue(NrqTest::ScriptedReply(201));
    // An ordinary engine drops the port of its endpoint, so this variant is given the local
    // server's port. The Host check below shows it arriving there.
    AzureTest::PortedPrivate engine(server.port());
    configure(engine, QStringLiteral("http://blob.localhost/"));

    Headers headers{{"x-ms-blob-type", "BlockBlob"}};
    engine.put(QStringLiteral("c"), QStringLiteral("/dir/a b"), QUrlQuery(), headers, body, QUuid());
    QCOMPARE(server.requestCount(), 1);
    const NrqTest::RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("PUT"));
    QCOMPARE(request.target, QByteArray("/c/dir/a%20b"));
    QCOMPARE(request.header("Host"), QByteArray("acct.blob.localhost:") + QByteArray::number(server.port()));
    QCOMPARE(request.header("Content-Length"), QByteArray::number(body.size()));
    QCOMPARE(request.body, body);
    QCOMPARE(request.header("x-ms-version"), QByteArray("2017-04-17"));
    // Twelve line feeds once more, with the length in the fourth line: "PUT", two empty places,
    // the length, then eight empty places.
    const QByteArray expected = "PUT\n\n\n" + signedLength + "\n\n\n" + QByteArray(6, '\n')
                                + "x-ms-blob-type:BlockBlob\nx-ms-date:" + SigningDate
                                + "\nx-ms-version:2017-04-17\n/acct/c/dir/a%20b";
    QCOMPARE(request.header("Authorization"), expectedAuthorization("acct", expected));
}

void TestAzureSigning::lineBreaksRefused_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("CR LF in a value") << QByteArray("x-ms-meta-a") << QByteArray("1\r\nx-ms-meta-b: 2");
    QTest::newRow("LF in a value") << QByteArray("Content-Type") << QByteArray("text/plain\nX: y");
    // The octal escape takes three digits, so the literal is "1", a zero byte and "2". The
    // explicit length is needed because the constructor would otherwise stop at the zero.
    QTest::newRow("zero byte in a value") << QByteArray("x-ms-meta-a") << QByteArray("1\0002", 3);
    QTest::newRow("line break in a name") << QByteArray("x-ms-meta-a\r\nX") << QByteArray("1");
}

// No reply is queued, as no request may arrive. The refusal comes from the client itself, with
// code 400 and no retry, since the same headers would be refused again.
void TestAzureSigning::lineBreaksRefused()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    NrqTest::ScriptedHttpServer server;
    AzureTest::PortedPrivate engine(server.port());
    configure(engine, QStringLiteral("http://blob.localhost/"));
    Headers headers{{name, value}};
    bool refused = false;
    try {
        engine.put(QStringLiteral("c"), QStringLiteral("/b"), QUrlQuery(), headers, QByteArray("x"), QUuid());
    } catch (const Exception::InvalidArgument& error) {
        refused = true;
        QCOMPARE(error.code(), 400);
        QVERIFY(!error.retry());
    }
    // The flag catches the case where put returns normally; the checks inside the handler would
    // then never run.
    QVERIFY(refused);
    QCOMPARE(server.requestCount(), 0);
}

void TestAzureSigning::userAgent()
{
    CloudAzureBlobPrivate one;
    CloudAzureBlobPrivate two;
    const QVersionNumber version = NRQ::Core::Version::number();
    // Each arg call fills every occurrence of the lowest marker, so the first two numbers appear
    // twice: version 4.2.1 would give "Backup/4.2 NrqCloud/4.2.1 (".
    const QString expected =
        QStringLiteral("APN/1.0 QuillmarshLab/1.0 Backup/%1.%2 NrqCloud/%1.%2.%3 (")
            .arg(version.segmentAt(0))
            .arg(version.segmentAt(1))
            .arg(version.segmentAt(2));
    QVERIFY2(one.userAgent().startsWith(expected), qPrintable(one.userAgent()));
    // Whatever stands between, the text must end in a web address within parentheses. Neither
    // engine is configured here, so the text depends on no account or endpoint.
    QVERIFY(QRegularExpression(QStringLiteral("\\(https?://[^ ]+\\)$")).match(one.userAgent()).hasMatch());
    QCOMPARE(one.userAgent(), two.userAgent());
}

// The link and the signed text name the blob differently: the link has it percent-encoded, the
// signed resource as plain UTF-8 behind "/blob/". This differs from request signing, where the
// resource is signed encoded.
void TestAzureSigning::sasKnownAnswer_data()
{
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("linkPath");
    QTest::addColumn<QByteArray>("resource");
    QTest::newRow("http") << false << "/a.txt" << "/c/a.txt" << QByteArray("/blob/acct/c/a.txt");
    QTest::newRow("https only") << true << "/a.txt" << "/c/a.txt" << QByteArray("/blob/acct/c/a.txt");
    QTest::newRow("blank signed plain, encoded in the link")
        << false << QString::fromUtf8("/dir/a b+é.txt") << "/c/dir/a%20b+%C3%A9.txt"
        << QByteArray("/blob/acct/c/dir/a b+\xC3\xA9.txt");
}

void TestAzureSigning::sasKnownAnswer()
{
    QFETCH(bool, ssl);
    QFETCH(QString, path);
    QFETCH(QString, linkPath);
    QFETCH(QByteArray, resource);
    CloudAzureBlobPrivate engine;
    configure(engine);
    const QDateTime expiry(QDate(2030, 6, 1), QTime(12, 0, 0), Qt::UTC);

    // Fields that are not used keep their empty lines, among them the start time between "r" and
    // the expiry. The protocol has a line too, which is empty when ssl is false.
    const QByteArray stringToSign = "r\n\n2030-06-01T12:00:00Z\n" + resource + "\n\n\n"
                                    + (ssl ? QByteArray("https") : QByteArray()) + "\n2015-04-05\n\n\n\n\n";
    // The scheme follows the ssl argument, not the endpoint, which is https in all rows. Without
    // ssl the "spr" item is left out altogether rather than written empty.
    const QString expected = (ssl ? QStringLiteral("https") : QStringLiteral("http"))
                             + QStringLiteral("://acct.blob.example") + linkPath
                             + QStringLiteral("?sv=2015-04-05&sr=b&sp=r&se=2030-06-01T12:00:00Z")
                             + (ssl ? QStringLiteral("&spr=https") : QString()) + QStringLiteral("&sig=")
                             + sasSignature(stringToSign);
    const QString link = engine.signUrl(QStringLiteral("c"), path, ssl, expiry);
    QCOMPARE(link, expected);

    // A SHA-256 in Base64 ends with "=", which stands percent-encoded; no raw "+", "/" or "=" is left.
    const QString sig = link.mid(link.indexOf(QStringLiteral("&sig=")) + 5);
    QVERIFY(sig.endsWith(QStringLiteral("%3D")));
    QVERIFY(!sig.contains(QLatin1Char('+')) && !sig.contains(QLatin1Char('/')) && !sig.contains(QLatin1Char('=')));
}

// The expiry must lie strictly after the engine's clock: 0 seconds is refused, 1 second is enough.
// The rows without container or path lie 60 seconds ahead, so only the absent name can be the
// cause.
void TestAzureSigning::sasExpiry_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("secondsFromNow");
    QTest::addColumn<bool>("made");
    QTest::newRow("now") << "c" << "/a" << 0 << false;
    QTest::newRow("a second ago") << "c" << "/a" << -1 << false;
    QTest::newRow("a second ahead") << "c" << "/a" << 1 << true;
    QTest::newRow("no container") << "" << "/a" << 60 << false;
    QTest::newRow("no path") << "c" << "" << 60 << false;
}

void TestAzureSigning::sasExpiry()
{
    QFETCH(QString, container);
    QFETCH(QString, path);
    QFETCH(int, secondsFromNow);
    QFETCH(bool, made);
    CloudAzureBlobPrivate engine;
    configure(engine);
    const QString link = engine.signUrl(container, path, true, SigningTime.addSecs(secondsFromNow));
    // A refusal shows as an empty string, not as an exception, so callers have to test the link
    // before they pass it on.
    QCOMPARE(!link.isEmpty(), made);
}

// Whatever zone the expiry is given in, the link names the same instant in UTC.
void TestAzureSigning::sasExpiryInUtc()
{
    CloudAzureBlobPrivate engine;
    configure(engine);
    const QDateTime utc(QDate(2030, 6, 1), QTime(12, 0, 0), Qt::UTC);
    // 12:00 UTC, 14:00 at two hours east, and whatever the machine's own zone makes of it. All
    // three are one instant and must print alike.
    for (const QDateTime& expiry : {utc, utc.toOffsetFromUtc(7200), utc.toLocalTime()}) {
        const QUrlQuery query(QUrl(engine.signUrl(QStringLiteral("c"), QStringLiteral("/a"), false, expiry)));
        QCOMPARE(query.queryItemValue(QStringLiteral("se")), QStringLiteral("2030-06-01T12:00:00Z"));
    }
}

void TestAzureSigning::sasEndpointPortDropped()
{
    CloudAzureBlobPrivate engine;
    configure(engine, QStringLiteral("https://blob.example:8443/path/"));
    const QUrl link(engine.signUrl(QStringLiteral("c"), QStringLiteral("/a"), true, SigningTime.addSecs(60)));
    QCOMPARE(link.host(), QStringLiteral("acct.blob.example"));
    // QUrl reports -1 when a URL names no port. The path of the endpoint is gone as well, as the
    // next check shows.
    QCOMPARE(link.port(), -1);
    QCOMPARE(link.path(), QStringLiteral("/c/a"));
}

// The tests need an application object for the network classes but no display, so they also run on
// a machine without a screen.
QTEST_GUILESS_MAIN(TestAzureSigning)
#include "tst_azuresigning.moc"
