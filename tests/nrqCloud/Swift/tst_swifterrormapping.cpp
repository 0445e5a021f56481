// Swift and Keystone error replies as exceptions: which class, code, message and whether
// the engine repeats the request; login replies are never logged.

#include "swiftscripted.h"

#include "Swift/autorizationresult.h"

#include <QtTest>

using namespace NRQ::Cloud::Api;
using namespace SwiftScripted;

// Hands replies straight to exceptionFactory(), without a server, and examines the exception it
// throws. The request headers tell it whether the request was a login: without X-Auth-Token the
// reply is treated as one. The reply's content type decides how the body is read, and the status,
// together with the title and message found there, decides the exception. The outcome() helper
// turns a thrown exception into plain fields; where a test needs the login result itself it
// catches the exception directly.
class TestSwiftErrorMapping : public QObject
{
    Q_OBJECT

private slots:
    // The "status" column is what the server sent and "code" is what the exception reports. They
    // can differ: an unauthorized 401 is reported as 403, and an empty 404 as 204.
    void mapping_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");

        const QByteArray html = "text/html; charset=UTF-8";
        const QByteArray json = "application/json";
        // In a page the h1 is read as the title and the p as the message.
        const QByteArray unauthorized = "<html><h1>Unauthorized</h1><p>This server could not verify.</p></html>";
        QTest::newRow("401 page") << 401 << html << unauthorized << "InvalidAutorizationAccount" << 403
                                  << "This server could not verify." << false;
        // The JSON form has the title and message inside "error" and must give the same result as
        // the page.
        QTest::newRow("401 keystone json")
            << 401 << json
            << QByteArray("{\"error\":{\"code\":401,\"message\":\"The request you have made requires authentication.\","
                          "\"title\":\"Unauthorized\"}}")
            << "InvalidAutorizationAccount" << 403 << "The request you have made requires authentication." << false;
        // With a charset the JSON is read as XML, fails, and the raw body is the message.
        QTest::newRow("401 json with charset")
            << 401 << QByteArray("application/json; charset=utf-8") << QByteArray("{\"error\":{\"title\":\"Unauthorized\"}}")
            << "InvalidAutorizationAccount" << 403 << "{\"error\":{\"title\":\"Unauthorized\"}}" << false;
        // The same status as above with another title: the class falls back to Operation and the
        // code stays 401. The title, not the status alone, makes a reply an authorization failure.
        QTest::newRow("401 other title") << 401 << html << QByteArray("<html><h1>Nope</h1><p>why</p></html>")
                                         << "Operation" << 401 << "why" << false;
        // Without a body the exception takes the code and text of "No Content"; with a page, as in
        // the next row, it keeps 404 and the server's own message.
        QTest::newRow("404 empty") << 404 << html << QByteArray() << "NoContent" << 204 << "No Content" << false;
        QTest::newRow("404 page") << 404 << html
                                  << QByteArray("<html><h1>Not Found</h1><p>The resource could not be found.</p></html>")
                                  << "NoContent" << 404 << "The resource could not be found." << false;
        // A refused request is not a missing object.
        QTest::newRow("400 page titled Not Found") << 400 << html << QByteArray("<html><h1>Not Found</h1><p>bad</p></html>")
                                                   << "BadRequest" << 400 << "bad" << false;
        // A body that is neither a page nor JSON becomes the message as it is.
        QTest::newRow("400 plain text") << 400 << QByteArray("text/plain") << QByteArray("Invalid path")
                                        << "BadRequest" << 400 << "Invalid path" << false;
        QTest::newRow("400 empty") << 400 << html << QByteArray() << "BadRequest" << 400
                                   << "Unhandled runtime exception, please contact Support" << false;
        QTest::newRow("403 page") << 403 << html << QByteArray("<html><h1>Forbidden</h1><p>Access was denied.</p></html>")
                                  << "AccessDenied" << 403 << "Access was denied." << false;
        // AccessDenied needs the title "Forbidden", which plain text cannot supply, so the same
        // status ends as Operation.
        QTest::newRow("403 plain text") << 403 << QByteArray("text/plain") << QByteArray("no way")
                                        << "Operation" << 403 << "no way" << false;
        // In this table the three 5xx statuses ask for a repeat and the 4xx ones do not.
        QTest::newRow("503 empty") << 503 << html << QByteArray() << "Operation" << 503
                                   << "Unknown operation (http) error" << true;
        QTest::newRow("500 page") << 500 << html << QByteArray("<html><h1>Internal Error</h1><p>oops</p></html>")
                                  << "Operation" << 500 << "oops" << true;
        // The JSON is readable but says nothing. For a 5xx the message stays empty, while the 404
        // in the next row gets the general text and, lacking a title, is not taken for a missing
        // object.
        QTest::newRow("json without title or message, 5xx")
            << 502 << json << QByteArray("{\"error\":{}}") << "Operation" << 502 << "" << true;
        QTest::newRow("json without title or message, 404")
            << 404 << json << QByteArray("{\"error\":{}}") << "Operation" << 404
            << "Unhandled runtime exception, please contact Support" << false;
        // Without a p element the text of the body element serves as the message.
        QTest::newRow("page with body text only, 403")
            << 403 << html << QByteArray("<html><h1>Odd</h1><body>body text</body></html>") << "Operation" << 403
            << "body text" << false;
    }

    void mapping()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, retry);
        CloudOpenStackPrivate frame;
        // The token marks this as an ordinary request, so the rules for login replies stay out of
        // the table.
        const CloudOpenStackPrivate::Headers request{{"X-Auth-Token", "t"}};
        const CloudOpenStackPrivate::Headers reply{{"content-type", contentType}};
        const Outcome o = outcome([&] { frame.exceptionFactory(request, reply, status, body); });
        QCOMPARE(o.kind, kind);
        QCOMPARE(o.code, code);
        QCOMPARE(o.message, message);
        QCOMPARE(o.retry, retry);
    }

    // 204 to a request with a token is "no content"; to a login it is the login's result.
    void noContent()
    {
        CloudOpenStackPrivate frame;
        const CloudOpenStackPrivate::Headers reply{{"x-auth-token", "old"},
                                                   {"x-subject-token", "subject"},
                                                   {"x-storage-url", "http://h/v1/AUTH_a"}};
        // The same reply is used twice and just the request headers change, which shows that they
        // alone separate "no content" from a login result.
        Outcome o = outcome([&] { frame.exceptionFactory({{"X-Auth-Token", "t"}}, reply, 204, QByteArray()); });
        QCOMPARE(o.kind, QStringLiteral("NoContent"));
        QCOMPARE(o.code, 204);
        // Caught by hand because the token and endpoint are needed. QFAIL covers the case that the
        // factory returns without throwing.
        try {
            frame.exceptionFactory({{"X-Auth-User", "u"}}, reply, 204, QByteArray());
            QFAIL("no exception");
        } catch (const Exception::AutorizationResult& result) {
            // The subject token wins over x-auth-token, as in the 204 row of the version 1 tests,
            // and the endpoint gains its final slash.
            QCOMPARE(result.token(), QByteArray("subject"));
            QCOMPARE(result.endpoint().toString(), QStringLiteral("http://h/v1/AUTH_a/"));
            QCOMPARE(result.code(), 204);
            QVERIFY(!result.retry());
        }
    }

    // A login's reply may hold credentials; its body never reaches the log.
    void loginRepliesAreNotLogged()
    {
        CloudOpenStackPrivate frame;
        const QByteArray body = "<html><h1>Strange</h1><p>secret-token-value</p></html>";
        LogCapture log;
        // Neither request has an X-Auth-Token, so both replies count as login replies. The first
        // is a page with an unknown title, the second claims to be JSON and is not, which takes
        // the two paths that write to the log.
        outcome([&] { frame.exceptionFactory({{"Content-Type", "application/json"}}, {{"content-type", "text/html"}}, 401, body); });
        outcome([&] { frame.exceptionFactory({}, {{"content-type", "application/json"}}, 500, "not json secret-token-value"); });
        // The two messages must be there. Without them the check for the secret would also pass if
        // nothing had been logged.
        QVERIFY(!log.matching(QStringLiteral("Unhandled runtime exception")).isEmpty());
        QVERIFY(!log.matching(QStringLiteral("Error on parce error message content:")).isEmpty());
        QCOMPARE(log.matching(QStringLiteral("secret-token-value")), QStringList());

        // An ordinary request's unreadable page is logged, masked.
        log.clear();
        // The q element is not closed, so the page cannot be parsed; with a token in the request
        // its body may be logged.
        outcome([&] { frame.exceptionFactory({{"X-Auth-Token", "t"}}, {{"content-type", "text/html"}}, 500, "<p>x</p><q>"); });
        QVERIFY(!log.matching(QStringLiteral("<p>x</p><q>")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSwiftErrorMapping)
#include "tst_swifterrormapping.moc"
