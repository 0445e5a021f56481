#include "Config/globalconfig.h"
#include "Foundation/Exception/exception.h"
#include "Foundation/Http/clientcurl.h"
#include "Foundation/Http/curlerrormapping.h"
#include "Foundation/Http/httpcall.h"
#include "Foundation/Http/retrydecision.h"

#include <QtTest>

#include <curl/curl.h>
#include <curlpp/Exception.hpp>

using NRQ::Cloud::Api::ClientCurl;
using NRQ::Cloud::Api::CloudHttp;
using NRQ::Cloud::Api::CurlErrorMapping;
using NRQ::Cloud::Api::HttpCall;
using NRQ::Cloud::Api::RetryDecision;
using NRQ::Core::GlobalConfig;
namespace Exception = NRQ::Cloud::Api::Exception;

namespace {

// "retry" when the mapping asks for another attempt, else the exception it threw with its code.
QString mapped(int code, bool retryTimeout, bool shortBody, int& thrownCode)
{
    QMap<QByteArray, QByteArray> headers;
    const QUrl url(QStringLiteral("http://127.0.0.1/x"));
    HttpCall call(CloudHttp::CloudHttpPrivate::PUT, url, headers);
    call.shortBody = shortBody;
    RetryDecision retry(call);
    const curlpp::LibcurlRuntimeError error("libcurl says no", static_cast<CURLcode>(code));
    thrownCode = 0;
    // SslProblem is a Network error: the more special one is caught first.
    try {
        CurlErrorMapping::handle(error, call, retry, retryTimeout);
        return QStringLiteral("retry");
    } catch (const Exception::SslProblem& e) {
        thrownCode = e.code();
        return QStringLiteral("SslProblem");
    } catch (const Exception::Network& e) {
        thrownCode = e.code();
        return QStringLiteral("Network");
    } catch (const Exception::DataWritingError&) {
        return QStringLiteral("DataWritingError");
    } catch (const Exception::Terminated&) {
        return QStringLiteral("Terminated");
    } catch (const Exception::InvalidData&) {
        return QStringLiteral("InvalidData");
    } catch (const Exception::Unknown& e) {
        return QStringLiteral("Unknown:") + e.message();
    }
}

} // namespace

class TestCurlErrorMapping : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { GlobalConfig::instance().setRetryTimeout(1); }

    void cleanup()
    {
        GlobalConfig::instance().setRetryCount(5);
        ClientCurl::Terminate.store(false);
    }

    void codes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retryTimeout");
        QTest::addColumn<bool>("budgetLeft");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("shortBody");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("thrownCode");
        QTest::newRow("6, budget left") << 6 << true << true << false << false << "retry" << 0;
        QTest::newRow("6, budget spent") << 6 << true << false << false << false << "Network" << 6;
        QTest::newRow("7, budget spent") << 7 << true << false << false << false << "Network" << 7;
        QTest::newRow("28 of get") << 28 << false << true << false << false << "Network" << 28;
        QTest::newRow("28 of put") << 28 << true << true << false << false << "retry" << 0;
        QTest::newRow("23") << 23 << true << true << false << false << "DataWritingError" << 0;
        QTest::newRow("42 after a stop") << 42 << true << true << true << false << "Terminated" << 0;
        QTest::newRow("42, body ran dry") << 42 << true << true << false << true << "InvalidData" << 0;
        QTest::newRow("42, stalled") << 42 << true << true << false << false << "retry" << 0;
        QTest::newRow("42, stalled, budget spent") << 42 << true << false << false << false << "Network" << 28;
        QTest::newRow("60") << 60 << true << true << false << false << "SslProblem" << 60;
        QTest::newRow("1, budget left") << 1 << true << true << false << false
                                        << "Unknown:libcurl says no (http://127.0.0.1/x)" << 0;
        QTest::newRow("3, budget left") << 3 << true << true << false << false
                                        << "Unknown:libcurl says no (http://127.0.0.1/x)" << 0;
        QTest::newRow("4, budget left") << 4 << true << true << false << false
                                        << "Unknown:libcurl says no (http://127.0.0.1/x)" << 0;
        QTest::newRow("35, budget left") << 35 << true << true << false << false << "retry" << 0;
        QTest::newRow("35, budget spent") << 35 << true << false << false << false << "Unknown:libcurl says no" << 0;
    }

    void codes()
    {
        QFETCH(int, code);
        QFETCH(bool, retryTimeout);
        QFETCH(bool, budgetLeft);
        QFETCH(bool, stopped);
        QFETCH(bool, shortBody);
        QFETCH(QString, result);
        QFETCH(int, thrownCode);
        GlobalConfig::instance().setRetryCount(budgetLeft ? 5 : 1);
        ClientCurl::Terminate.store(stopped);
        int thrown = 0;
        QCOMPARE(mapped(code, retryTimeout, shortBody, thrown), result);
        QCOMPARE(thrown, thrownCode);
    }

    // Some failures leave libcurl's error buffer empty; the message is never empty.
    void emptyTextTakesLibcurlsWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("3") << 3 << QString::fromUtf8(curl_easy_strerror(CURLE_URL_MALFORMAT));
        QTest::newRow("6") << 6 << QString::fromUtf8(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST));
        QTest::newRow("35") << 35 << QString::fromUtf8(curl_easy_strerror(CURLE_SSL_CONNECT_ERROR));
    }

    void emptyTextTakesLibcurlsWords()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QVERIFY(!text.isEmpty());
        const curlpp::LibcurlRuntimeError error("", static_cast<CURLcode>(code));
        QCOMPARE(CurlErrorMapping::text(error), text);

        GlobalConfig::instance().setRetryCount(1);
        QMap<QByteArray, QByteArray> headers;
        const QUrl url(QStringLiteral("http://a b/"));
        HttpCall call(CloudHttp::CloudHttpPrivate::GET, url, headers);
        RetryDecision retry(call);
        QString message;
        try {
            CurlErrorMapping::handle(error, call, retry, false);
        } catch (const Exception::Base& e) {
            message = e.message();
        }
        QVERIFY2(message.startsWith(text), qPrintable(message));
    }

    void stallMessageNamesTheTimeout()
    {
        GlobalConfig& config = GlobalConfig::instance();
        const int old = config.timeout();
        config.setTimeout(60);
        QCOMPARE(CurlErrorMapping::stallMessage(),
                 QStringLiteral("Operation too slow. Less than 0 bytes transferred the last 60seconds"));
        config.setTimeout(old);
    }
};

QTEST_GUILESS_MAIN(TestCurlErrorMapping)
#include "tst_curlerrormapping.moc"
