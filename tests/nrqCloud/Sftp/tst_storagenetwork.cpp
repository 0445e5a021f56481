// The network-storage base through the SFTP connection: address, port, keep-alive and
// proxy settings with their defaults, server URLs, path joining, and the reading of
// libcurl failures into cloud exceptions or repetitions.

#include "sftptestsupport.h"

#include "Foundation/Http/clientcurl.h"
#include "Foundation/Utility/retry.h"
#include "Foundation/Utility/transferstops.h"
#include "Sftp/storagesftpprivate.h"

#include <curl/curl.h>
#include <curlpp/Exception.hpp>

using namespace NRQ::Cloud;
using Api::StorageSftp;
using NrqTest::Thrown;

namespace {

const QString kId = QStringLiteral("{0b7e4c61-2f0d-4f4e-9a55-7d1c2e3f4a5b}");

QVariantMap minimal()
{
    return {{"CloudId", kId}, {"Address", "sftp.example"}, {"User", "u"}};
}

} // namespace

class TestStorageNetwork : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void port_data();
    void port();
    void defaults();
    void explicitSwitches();
    void missingCloudIdStoresTheRest();
    void missingAddressChangesNothing();
    void generateUrl_data();
    void generateUrl();
    void pathConcat_data();
    void pathConcat();
    void libcurlFailures_data();
    void libcurlFailures();
    void resolutionRetriesUntilTheBudgetIsSpent();
    void unknownCodeIsLoggedThenRetried();
    void stopOrStall();
    void refusedAddressIsTriedOnce_data();
    void refusedAddressIsTriedOnce();
};

void TestStorageNetwork::cleanup()
{
    Api::ClientCurl::Terminate.store(false);
    NRQ::Core::GlobalConfig::instance().setRetryCount(5);
}

void TestStorageNetwork::port_data()
{
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<int>("expected");
    QTest::newRow("highest") << QVariant(65535) << 65535;
    QTest::newRow("one above") << QVariant(65536) << 22;
    QTest::newRow("negative") << QVariant(-1) << 22;
    QTest::newRow("far above") << QVariant(70000) << 22;
    QTest::newRow("zero") << QVariant(0) << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("abc")) << 0;
    QTest::newRow("text of a number") << QVariant(QStringLiteral("2222")) << 2222;
    QTest::newRow("absent") << QVariant() << 22;
}

void TestStorageNetwork::port()
{
    QFETCH(QVariant, port);
    QFETCH(int, expected);
    QVariantMap config = minimal();
    if (port.isValid())
        config.insert(QStringLiteral("Port"), port);
    StorageSftp connection;
    QVERIFY(connection.setConfig(config));
    QCOMPARE(int(connection.port()), expected);
}

void TestStorageNetwork::defaults()
{
    StorageSftp connection;
    QVERIFY(connection.setConfig(minimal()));
    QCOMPARE(connection.address(), QStringLiteral("sftp.example"));
    QCOMPARE(connection.path(), QStringLiteral("/"));
    QCOMPARE(int(connection.port()), 22);
    QVERIFY(connection.keepAlive());
    QVERIFY(connection.useProxy());
    QVERIFY(connection.password().isEmpty());
    QVERIFY(connection.privateKey().isEmpty());
    QCOMPARE(connection.id(), QUuid(kId));
    QCOMPARE(connection.type(), TypeSftp);
}

void TestStorageNetwork::explicitSwitches()
{
    StorageSftp connection;
    QVariantMap config = minimal();
    config.insert(QStringLiteral("KeepAlive"), false);
    config.insert(QStringLiteral("UseProxy"), false);
    QVERIFY(connection.setConfig(config));
    QVERIFY(!connection.keepAlive());
    QVERIFY(!connection.useProxy());
    // A later configuration without them goes back to the provider's defaults.
    QVERIFY(connection.setConfig(minimal()));
    QVERIFY(connection.keepAlive());
    QVERIFY(connection.useProxy());
}

void TestStorageNetwork::missingCloudIdStoresTheRest()
{
    QVariantMap config = minimal();
    config.remove(QStringLiteral("CloudId"));
    config.insert(QStringLiteral("Port"), 2022);
    StorageSftp connection;
    QVERIFY(!connection.setConfig(config));
    QCOMPARE(connection.address(), QStringLiteral("sftp.example"));
    QCOMPARE(int(connection.port()), 2022);
}

void TestStorageNetwork::missingAddressChangesNothing()
{
    StorageSftp connection;
    QVariantMap config = minimal();
    config.insert(QStringLiteral("Port"), 2022);
    config.insert(QStringLiteral("KeepAlive"), false);
    QVERIFY(connection.setConfig(config));
    QVariantMap without = minimal();
    without.remove(QStringLiteral("Address"));
    QVERIFY(!connection.setConfig(without));
    QCOMPARE(connection.address(), QStringLiteral("sftp.example"));
    QCOMPARE(int(connection.port()), 2022);
    QVERIFY(!connection.keepAlive());
}

void TestStorageNetwork::generateUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expectedPath"); // null: an empty URL
    QTest::newRow("empty path") << "example.org" << "" << "/";
    QTest::newRow("backslashes") << "example.org" << "\\backup\\2017" << "/backup/2017";
    QTest::newRow("relative") << "example.org" << "a\\b" << "/a/b";
    QTest::newRow("blank and percent kept") << "example.org" << "/a b/100%" << "/a b/100%";
    QTest::newRow("host QUrl refuses") << "exa mple.org" << "/x" << QString();
}

void TestStorageNetwork::generateUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(QString, expectedPath);
    Api::StorageSftpPrivate part;
    const QUrl url = part.generateUrl(QStringLiteral("sftp"), host, path);
    if (expectedPath.isNull()) {
        QVERIFY(url.isEmpty());
        return;
    }
    QCOMPARE(url.scheme(), QStringLiteral("sftp"));
    QCOMPARE(url.host(), host);
    QCOMPARE(url.path(QUrl::FullyDecoded), expectedPath);
    QCOMPARE(url.port(), -1);
}

void TestStorageNetwork::pathConcat_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("expected");
    QTest::newRow("root with slash, relative") << "/home/u/" << "a/b.txt" << "/home/u/a/b.txt";
    QTest::newRow("both slashes") << "/home/u/" << "/a/b.txt" << "/home/u/a/b.txt";
    QTest::newRow("neither slash") << "home/u" << "a" << "/home/u/a";
    QTest::newRow("empty first") << "" << "x" << "/x";
    QTest::newRow("root and absolute") << "/" << "/x" << "/x";
    QTest::newRow("only one slash removed") << "/a//" << "/b" << "/a//b";
    QTest::newRow("empty second") << "/srv" << "" << "/srv/";
}

void TestStorageNetwork::pathConcat()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, expected);
    QCOMPARE(Api::StorageSftpPrivate::pathConcat(first, second), expected);
}

void TestStorageNetwork::libcurlFailures_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("retry");

    QTest::newRow("quote") << int(CURLE_QUOTE_ERROR) << "rm command failed" << "ClientRuntimeError"
                           << "rm command failed" << true;
    QTest::newRow("time-out") << int(CURLE_OPERATION_TIMEDOUT) << "" << "Network"
                              << "libcurl runtime error (code: 28)" << true;
    QTest::newRow("host key") << int(CURLE_PEER_FAILED_VERIFICATION) << "" << "SslProblem" << "" << false;
    QTest::newRow("login") << int(CURLE_LOGIN_DENIED) << "Authentication failure" << "InvalidAutorizationAccount"
                           << "Authentication failure" << false;
    QTest::newRow("not found, no text") << int(CURLE_REMOTE_FILE_NOT_FOUND) << "" << "FileNotFound"
                                        << "Remote file not found" << true;
    QTest::newRow("not found, text") << int(CURLE_REMOTE_FILE_NOT_FOUND) << "Could not open" << "FileNotFound"
                                     << "Could not open" << true;
    QTest::newRow("ssh, no text") << int(CURLE_SSH) << "" << "ClientRuntimeError" << "Error from the SSH layer"
                                  << true;
    QTest::newRow("ssh, text") << int(CURLE_SSH) << "Upload failed (5/-31)" << "ClientRuntimeError"
                               << "Upload failed (5/-31)" << true;
    // Refused to this user: asking again changes nothing.
    QTest::newRow("access denied") << int(CURLE_REMOTE_ACCESS_DENIED) << "Permission denied" << "AccessDenied"
                                   << "Permission denied" << false;
    QTest::newRow("write error") << int(CURLE_WRITE_ERROR) << "Failure writing output" << "DataWritingError"
                                 << "Failure writing output" << false;
    // A stored host key of a type the server does not offer.
    QTest::newRow("key exchange") << int(CURLE_FAILED_INIT)
                                  << "Failure establishing ssh session: -5, Unable to exchange encryption keys"
                                  << "SslProblem"
                                  << "Failure establishing ssh session: -5, Unable to exchange encryption keys"
                                  << false;
    // The address itself is refused: every further attempt would fail the same way.
    QTest::newRow("unsupported protocol") << int(CURLE_UNSUPPORTED_PROTOCOL) << "Protocol \"scp\" not supported"
                                          << "Unknown" << "Protocol \"scp\" not supported (sftp://sftp.example:2222/box/)"
                                          << false;
    QTest::newRow("malformed URL, no text") << int(CURLE_URL_MALFORMAT) << "" << "Unknown"
                                            << "URL using bad/illegal format or missing URL (sftp://sftp.example:2222/box/)"
                                            << false;
    QTest::newRow("not built in") << int(CURLE_NOT_BUILT_IN) << "A requested feature was not found"
                                  << "Unknown" << "A requested feature was not found (sftp://sftp.example:2222/box/)"
                                  << false;
}

void TestStorageNetwork::libcurlFailures()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QFETCH(bool, retry);

    Api::StorageSftpPrivate part;
    Utility::Retry budget(QStringLiteral("test"), 1, 1);
    QList<quint32> pauses;
    budget.setPause([&pauses](quint32 ms) { pauses << ms; });
    const curlpp::LibcurlRuntimeError error(text.toStdString(), CURLcode(code));
    const QUrl url(QStringLiteral("sftp://sftp.example:2222/box/"));
    const Thrown thrown =
        NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false, QUuid(), url); });
    QVERIFY2(thrown.is(qPrintable(type)), qPrintable(NrqTest::describe(thrown)));
    QCOMPARE(thrown.message, message);
    QCOMPARE(thrown.retry, retry);
    // None of these is repeated by the request layer itself.
    QVERIFY(pauses.isEmpty());
}

void TestStorageNetwork::resolutionRetriesUntilTheBudgetIsSpent()
{
    NRQ::Core::GlobalConfig::instance().setRetryCount(3);
    Api::StorageSftpPrivate part;
    Utility::Retry budget(QStringLiteral("test"), 10, 10);
    QList<quint32> pauses;
    budget.setPause([&pauses](quint32 ms) { pauses << ms; });
    const curlpp::LibcurlRuntimeError error("Could not resolve host", CURLE_COULDNT_RESOLVE_HOST);

    QVERIFY(NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); }).type.isEmpty());
    QVERIFY(NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); }).type.isEmpty());
    const Thrown third = NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); });
    QVERIFY2(third.is("Network"), qPrintable(NrqTest::describe(third)));
    QCOMPARE(third.code, int(CURLE_COULDNT_RESOLVE_HOST));
    QCOMPARE(pauses, (QList<quint32>{10, 20, 30}));
}

void TestStorageNetwork::unknownCodeIsLoggedThenRetried()
{
    NRQ::Core::GlobalConfig::instance().setRetryCount(2);
    Api::StorageSftpPrivate part;
    Utility::Retry budget(QStringLiteral("test"), 1, 1);
    budget.setPause([](quint32) {});
    const curlpp::LibcurlRuntimeError error("Couldn't connect to server", CURLE_COULDNT_CONNECT);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unknown CURL exception: code: 7")));
    QVERIFY(NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); }).type.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unknown CURL exception: code: 7")));
    const Thrown spent = NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); });
    QVERIFY2(spent.is("ClientRuntimeError"), qPrintable(NrqTest::describe(spent)));
    QCOMPARE(spent.code, int(CURLE_COULDNT_CONNECT));
}

void TestStorageNetwork::stopOrStall()
{
    Api::StorageSftpPrivate part;
    Utility::Retry budget(QStringLiteral("test"), 1, 1);
    budget.setPause([](quint32) {});
    const curlpp::LibcurlRuntimeError error("Callback aborted", CURLE_ABORTED_BY_CALLBACK);
    // Without the user's stop, the abort came from the stall time-out.
    const Thrown stall = NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); });
    QVERIFY2(stall.is("Network"), qPrintable(NrqTest::describe(stall)));
    QCOMPARE(stall.code, int(CURLE_OPERATION_TIMEDOUT));
    // The transfer's own cancel is no stall either, even where time-outs are repeated.
    const QUuid cancelled = QUuid::createUuid();
    Utility::TransferStops::stop(cancelled);
    const Thrown cancel = NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, true, cancelled); });
    QVERIFY2(cancel.is("Terminated"), qPrintable(NrqTest::describe(cancel)));
    Api::ClientCurl::Terminate.store(true);
    const Thrown stop = NrqTest::thrownBy([&] { part.onLibcurlRuntimeError(error, budget, false); });
    QVERIFY2(stop.is("Terminated"), qPrintable(NrqTest::describe(stop)));
}

// What libcurl refuses before it reaches a server: one attempt, and the address named.
void TestStorageNetwork::refusedAddressIsTriedOnce_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("names");
    QTest::newRow("a protocol other than SFTP") << QUrl(QStringLiteral("scp://127.0.0.1/box/a.txt"))
                                               << "scp://127.0.0.1:2222/box/a.txt";
    QTest::newRow("no host") << QUrl(QStringLiteral("sftp:///box/a.txt")) << "sftp://:2222/box/a.txt";
}

void TestStorageNetwork::refusedAddressIsTriedOnce()
{
    QFETCH(QUrl, url);
    QFETCH(QString, names);
    NRQ::Core::GlobalConfig::instance().setRetryCount(2);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    Api::StorageSftpPrivate part;
    QVERIFY(part.setConfig({{"User", "u"},
                            {"Password", "p"},
                            {"KnownHostsFile", folder.filePath(QStringLiteral("known_hosts"))},
                            {"TemporaryPath", folder.path()}}));
    part.setPort(2222);
    const quint64 before = Utility::Retry::retriesInThread();
    QByteArray output;
    const Thrown thrown = NrqTest::thrownBy([&] { part.get(url, output, QUuid()); });
    // No retry counted: the one attempt was the last.
    QCOMPARE(Utility::Retry::retriesInThread() - before, quint64(0));
    QVERIFY2(thrown.is("Unknown"), qPrintable(NrqTest::describe(thrown)));
    QVERIFY2(thrown.message.contains(names), qPrintable(thrown.message));
    QVERIFY(!thrown.retry);
}

QTEST_GUILESS_MAIN(TestStorageNetwork)
#include "tst_storagenetwork.moc"
