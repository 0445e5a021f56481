#include "Foundation/Http/clienthttp.h"

#include "Config/globalconfig.h"
#include "Log/nrqdebug.h"
#include "Ssl/sslcertificatecache.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <curlpp/Easy.hpp>
#include <curlpp/Options.hpp>

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// The table is keyed by OpenSSL's names. OpenSSL 3 keeps the 1.0 numbers except for
// "invalid CA certificate" (24 in 1.0, where 3 puts "no issuer public key").
static_assert(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT == 2 && X509_V_ERR_CERT_SIGNATURE_FAILURE == 7
                  && X509_V_ERR_CRL_SIGNATURE_FAILURE == 8 && X509_V_ERR_CERT_HAS_EXPIRED == 10
                  && X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT == 18 && X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN == 19
                  && X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY == 20 && X509_V_ERR_CERT_REVOKED == 23
                  && X509_V_ERR_INVALID_PURPOSE == 26 && X509_V_ERR_CERT_UNTRUSTED == 27
                  && X509_V_ERR_KEYUSAGE_NO_CERTSIGN == 32 && X509_V_ERR_KEYUSAGE_NO_CRL_SIGN == 35
                  && X509_V_ERR_INVALID_EXTENSION == 41 && X509_V_ERR_NO_EXPLICIT_POLICY == 43,
              "OpenSSL verification error numbers changed");

// Verification errors that a user-trusted server certificate may lift.
const QHash<int, QString> VerifyErrorTexts = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, QStringLiteral("unable to get issuer certificate")},
    {X509_V_ERR_UNABLE_TO_GET_CRL, QStringLiteral("unable to get certificate CRL")},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, QStringLiteral("unable to decrypt certificate's signature")},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE, QStringLiteral("unable to decrypt CRL's signature")},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, QStringLiteral("unable to decode issuer public key")},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, QStringLiteral("certificate signature failure")},
    {X509_V_ERR_CRL_SIGNATURE_FAILURE, QStringLiteral("CRL signature failure")},
    {X509_V_ERR_CERT_NOT_YET_VALID, QStringLiteral("certificate is not yet valid")},
    {X509_V_ERR_CERT_HAS_EXPIRED, QStringLiteral("certificate has expired")},
    {X509_V_ERR_CRL_NOT_YET_VALID, QStringLiteral("CRL is not yet valid")},
    {X509_V_ERR_CRL_HAS_EXPIRED, QStringLiteral("CRL has expired")},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, QStringLiteral("format error in certificate's notBefore field")},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, QStringLiteral("format error in certificate's notAfter field")},
    {X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD, QStringLiteral("format error in CRL's lastUpdate field")},
    {X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD, QStringLiteral("format error in CRL's nextUpdate field")},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, QStringLiteral("self signed certificate")},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, QStringLiteral("self signed certificate in certificate chain")},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, QStringLiteral("unable to get local issuer certificate")},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, QStringLiteral("unable to verify the first certificate")},
    {X509_V_ERR_CERT_CHAIN_TOO_LONG, QStringLiteral("certificate chain too long")},
    {X509_V_ERR_CERT_REVOKED, QStringLiteral("certificate revoked")},
    {X509_V_ERR_INVALID_CA, QStringLiteral("invalid CA certificate")},
    {X509_V_ERR_CERT_UNTRUSTED, QStringLiteral("certificate not trusted")},
    {X509_V_ERR_CERT_REJECTED, QStringLiteral("certificate rejected")},
    {X509_V_ERR_SUBJECT_ISSUER_MISMATCH, QStringLiteral("subject issuer mismatch")},
    {X509_V_ERR_AKID_SKID_MISMATCH, QStringLiteral("authority and subject key identifier mismatch")},
    {X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH, QStringLiteral("authority and issuer serial number mismatch")},
    {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, QStringLiteral("key usage does not include certificate signing")},
    {X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, QStringLiteral("key usage does not include CRL from sign")},
    {X509_V_ERR_INVALID_EXTENSION, QStringLiteral("invalid or inconsistent certificate extension")},
    {X509_V_ERR_INVALID_POLICY_EXTENSION, QStringLiteral("invalid or inconsistent certificate policy extension")},
    {X509_V_ERR_NO_EXPLICIT_POLICY, QStringLiteral("no explicit policy")},
};

// A forged or revoked certificate stays refused whoever trusts it.
const QSet<int> NeverForgiven = {
    X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE,
    X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE,
    X509_V_ERR_CERT_SIGNATURE_FAILURE,
    X509_V_ERR_CRL_SIGNATURE_FAILURE,
    X509_V_ERR_CERT_REVOKED,
};

// Trust the user gave covers the server's own certificate only, not an issuer above it.
bool isServerCertificate(X509_STORE_CTX* context, X509* certificate)
{
    X509* leaf = X509_STORE_CTX_get0_cert(context);
    return X509_STORE_CTX_get_error_depth(context) == 0 && certificate && leaf
        && X509_cmp(certificate, leaf) == 0;
}

} // namespace

ClientHttp::ClientHttp() = default;

ClientHttp::~ClientHttp() = default;

void ClientHttp::setSslVerifyState(SslVerifyPeerState state)
{
    m_sslVerifyState = state;
}

ClientHttp::SslVerifyPeerState ClientHttp::sslVerifyState() const
{
    return m_sslVerifyState;
}

QSharedPointer<curlpp::Easy> ClientHttp::item(QIODevice* body, QIODevice* header, QIODevice* verbose,
                                              const QUuid& id)
{
    QSharedPointer<curlpp::Easy> easy = ClientCurl::item(body, header, verbose, id);

    switch (m_sslVerifyState) {
    case VerifyNone:
        easy->setOpt(curlpp::options::SslVerifyPeer(false));
        easy->setOpt(curlpp::options::SslVerifyHost(0L));
        break;
    case VerifyPeer:
    case VerifyPeerService:
        easy->setOpt(curlpp::options::SslVerifyPeer(true));
        easy->setOpt(curlpp::options::SslVerifyHost(2L));
        easy->setOpt(curlpp::options::SslCtxFunction(&ClientHttp::sslCtxCallback));
        break;
    }

    const QString caBundle = Core::GlobalConfig::instance().sslCertificateInfo();
    if (!caBundle.isEmpty() && QFileInfo(caBundle).isFile())
        easy->setOpt(curlpp::options::CaInfo(caBundle.toUtf8().toStdString()));
    return easy;
}

CURLcode ClientHttp::sslCtxCallback(void* sslContext)
{
    SSL_CTX_set_verify(static_cast<SSL_CTX*>(sslContext), SSL_VERIFY_PEER, &ClientHttp::cert_verify_callback);
    return CURLE_OK;
}

QByteArray ClientHttp::pem(X509* certificate)
{
    if (!certificate)
        return QByteArray();
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return QByteArray();
    QByteArray text;
    if (PEM_write_bio_X509(bio, certificate) == 1) {
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio, &data);
        if (length > 0 && data)
            text = QByteArray(data, static_cast<int>(length));
    }
    BIO_free(bio);
    return text;
}

int ClientHttp::cert_verify_callback(int preverify, X509_STORE_CTX* context)
{
    const int error = X509_STORE_CTX_get_error(context);
    const auto text = VerifyErrorTexts.constFind(error);
    if (text == VerifyErrorTexts.constEnd() || NeverForgiven.contains(error))
        return preverify;

    X509* certificate = X509_STORE_CTX_get_current_cert(context);
    if (!isServerCertificate(context, certificate))
        return preverify;
    if (!Core::Ssl::SslCertificateCache::instance().isCache(pem(certificate)))
        return preverify;

    NrqDebug("NRC").debug() << "Skip SSL error:" << error << text.value();
    X509_STORE_CTX_set_error(context, X509_V_OK);
    X509_STORE_CTX_set_error_depth(context, 0);
    return 1;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
