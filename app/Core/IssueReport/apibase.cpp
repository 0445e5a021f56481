/*
 * Readies a gSOAP runtime context for one call to the issue-report service and judges the call
 * afterwards. The caller first asks acceptableEndpoint(), whose secure flag goes on to
 * initSoapContext(), where it decides whether initTlsContext() runs. The call comes next, and a
 * failed one is handed to checkSoapError(), which logs it and says whether to try again. The
 * functions share no state of their own: what they set lives in the soap context passed in, so a
 * new context needs the whole set-up again.
 */
#include "Core/IssueReport/apibase.h"

#include "Config/globalconfig.h"
#include "Foundation/Http/clienthttp.h"
#include "Log/nrqdebug.h"
#include "Network/proxy.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QObject>
#include <QUrl>

#include <stdsoap2.h>

#include <sys/socket.h>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Production {

namespace {

// A copy owned by the context, so it lives as long as the context is used.
char* contextCopy(struct soap* soap, const QString& text)
{
    // The UTF-8 array is a temporary that dies at the end of this statement, so its pointer could
    // not be stored in the context directly.
    return soap_strdup(soap, text.toUtf8().constData());
}

} // namespace

// gSOAP takes the return value as the parser's result: SOAP_OK lets reading go on, while another
// code would fail the whole response.
int ApiBase::onUnknownElement(struct soap*, const char* tag)
{
    NrqDebug("SKV").infoH() << "SOAP: unexpected element:" << tag << "skipped";
    return SOAP_OK;
}

// The bundle path is checked in steps, from unset to missing to not a file, before the TLS library
// sees it. Each cause thus gets its own message, where the library would report a bare load
// failure.
bool ApiBase::initTlsContext(struct soap* soap, QString* error)
{
    // Ends each failing path in one expression: it fills the error text if the caller gave a place
    // for it and returns false. A null error is allowed.
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The bundle the cloud connections are given: the start-up's copy in the Certs folder.
    const QString caFile = NRQ::Core::GlobalConfig::instance().sslCertificateInfo();
    if (caFile.isEmpty()) {
        NrqDebug("SKV").error() << "Error on init SOAP SSL context, message: no CA bundle configured";
        return fail(QObject::tr("The secure connection to the issue-report service cannot be set up: "
                                "no CA bundle is configured"));
    }
    const QFileInfo caInfo(caFile);
    // This test has to come before isFile(), which is false for a missing path too and would give
    // the wrong message. A link whose target is gone counts as missing.
    if (!caInfo.exists()) {
        NrqDebug("SKV").error() << "Error on init SOAP SSL context, message: CA bundle missing:" << caFile;
        return fail(QObject::tr("The secure connection to the issue-report service cannot be set up: "
                                "the CA bundle %1 is missing")
                        .arg(caFile));
    }
    if (!caInfo.isFile()) {
        NrqDebug("SKV").error() << "Error on init SOAP SSL context, message: CA bundle not a file:" << caFile;
        return fail(QObject::tr("The secure connection to the issue-report service cannot be set up: "
                                "the CA bundle %1 is not a file")
                        .arg(caFile));
    }
    // Certificates the user chose to trust lift the same errors as on the cloud connections;
    // gSOAP installs the callback with the context, and still checks the host name.
    soap->fsslverify = &NRQ::Cloud::Api::ClientHttp::cert_verify_callback;
    // The bytes are kept in a variable because the call below takes a bare pointer into them.
    // encodeName() gives the form the file system expects, which need not be UTF-8.
    const QByteArray caPath = QFile::encodeName(caFile);
    // The null arguments mean that no client key or password is presented, and that no CA
    // directory or random file is used beside the bundle.
    if (soap_ssl_client_context(soap, SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION, nullptr, nullptr,
                                caPath.constData(), nullptr, nullptr)
        != SOAP_OK) {
        // The detail can be null when gSOAP has no more to say, hence the check before it is
        // logged.
        const char* detail = soap_fault_detail(soap);
        NrqDebug("SKV").error() << "Error on init SOAP SSL context, message:" << (detail ? detail : "")
                                << "CA file:" << caFile;
        return fail(QObject::tr("The secure connection to the issue-report service cannot be set up: "
                                "the CA bundle %1 cannot be loaded")
                        .arg(caFile));
    }
    return true;
}

// Must run on a context before its call. After false the context is only partly set up, with the
// hook and limits in place but no proxy, and is to be dropped.
bool ApiBase::initSoapContext(struct soap* soap, bool secure, const TimeLimits& limits, QString* error)
{
    soap->fignore = &ApiBase::onUnknownElement;
    // Strict reading enforces the required response elements; the hook still skips unknown ones.
    soap_set_imode(soap, SOAP_XML_STRICT);
    // gSOAP reads positive values as seconds, negative ones as microseconds and zero as no limit,
    // so a zero in the limits would let a silent server block the thread.
    soap->connect_timeout = limits.connect;
    soap->send_timeout = limits.transfer;
    soap->recv_timeout = limits.transfer;
    // A server that drops the connection must not end the process with SIGPIPE.
    soap->socket_flags = MSG_NOSIGNAL;

    // For plain http the TLS set-up is skipped altogether, so a missing CA bundle does not stop
    // such a call.
    if (secure && !initTlsContext(soap, error))
        return false;

    // These settings are a local that ends with this function, while the context needs the texts
    // during the later call; that is why they are copied into it.
    const NRQ::Core::Network::Proxy::Settings proxy = NRQ::Core::Network::Proxy::instance().settings();
    if (proxy.used) {
        soap->proxy_host = contextCopy(soap, proxy.address);
        soap->proxy_port = static_cast<int>(proxy.port);
        if (!proxy.user.isEmpty())
            soap->proxy_userid = contextCopy(soap, proxy.user);
        if (!proxy.password.isEmpty())
            soap->proxy_passwd = contextCopy(soap, proxy.password);
    }
    return true;
}

// The code is matched against gSOAP's error classes in turn, and the first match decides. An HTTP
// status such as 503 arrives as the code itself and gives true; a SOAP fault is an answer from the
// service and gives false, as sending the same request again would not change it.
bool ApiBase::checkSoapError(int code, const QByteArray& faultString, const QByteArray& faultDetail)
{
    auto logDetail = [&faultDetail]() {
        if (!faultDetail.isEmpty())
            NrqDebug("SKV").infoH() << QString::fromUtf8(faultDetail.constData());
    };
    if (soap_http_error_check(code)) {
        NrqDebug("SKV").error() << "Http request error, message:" << faultString;
        logDetail();
        return true;
    }
    if (soap_soap_error_check(code)) {
        NrqDebug("SKV").error() << "SOAP request error, message:" << faultString;
        logDetail();
        NrqDebug("SKV").error() << "Unknown SOAP exception";
        return false;
    }
    if (soap_xml_error_check(code)) {
        NrqDebug("SKV").error() << "Check xml request error, message:" << faultString;
        logDetail();
        return false;
    }
    if (soap_tcp_error_check(code)) {
        NrqDebug("SKV").error() << "Network request error, message:" << faultString;
        logDetail();
        return true;
    }
    if (soap_ssl_error_check(code)) {
        NrqDebug("SKV").error() << "SSL request error, message:" << faultString;
        logDetail();
        return true;
    }
    if (soap_zlib_error_check(code)) {
        NrqDebug("SKV").error() << "Zlib request error, message:" << faultString;
        logDetail();
        return false;
    }
    // A code outside these classes is not logged here and ends the attempts.
    return false;
}

bool ApiBase::acceptableEndpoint(const QString& endpoint, bool* secure)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool https = scheme == QLatin1String("https");
    if (secure)
        *secure = https;
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (https)
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    // Plain http only to this machine (the tests' stand-in service).
    const QHostAddress address(url.host());
    return url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
}

} // namespace Production
} // namespace Core
} // namespace Skovel
} // namespace NRQ
