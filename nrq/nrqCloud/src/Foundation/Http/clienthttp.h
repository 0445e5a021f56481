#pragma once

#include "Foundation/Http/clientcurl.h"

#include <QByteArray>

typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;

namespace NRQ {
namespace Cloud {
namespace Api {

/// Request runner of every HTTP request: the common handle set-up plus the
/// server-certificate verification against the CA bundle, with exceptions for
/// server certificates the user chose to trust.
class ClientHttp : public ClientCurl
{
public:
    enum SslVerifyPeerState {
        VerifyNone = 0,
        VerifyPeer = 1,
        VerifyPeerService = 2
    };

    ClientHttp();
    ~ClientHttp() override;

    /// Applies from the next item() call; a new client verifies (VerifyPeer).
    void setSslVerifyState(SslVerifyPeerState state);
    SslVerifyPeerState sslVerifyState() const;

    QSharedPointer<curlpp::Easy> item(QIODevice* body, QIODevice* header, QIODevice* verbose,
                                      const QUuid& id) override;

    /// Called by libcurl with the connection's OpenSSL context before the handshake.
    static CURLcode sslCtxCallback(void* sslContext);
    /// The certificate as PEM text, the form in which the trusted store keeps it.
    static QByteArray pem(X509* certificate);
    /// OpenSSL verification callback: forgives listed errors of a user-trusted server certificate.
    static int cert_verify_callback(int preverify, X509_STORE_CTX* context);

private:
    // Servers are verified unless the caller turns it off.
    SslVerifyPeerState m_sslVerifyState = VerifyPeer;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
