#pragma once

#include "GUI/sslcertificatedialogbase.h"

class QLabel;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// Asks whether to trust a server certificate that no authority vouches for: names the
/// server and the certificate, shows the details on request. Accepted by "&Trust";
/// Cancel is the default button, so Enter and Escape both decline.
class SslCertMakeTrustDialog : public SslCertificateDialogBase
{
    Q_OBJECT

public:
    SslCertMakeTrustDialog(const QSslCertificate& certificate, QWidget* parent);
    /// With the address of the server that presented the certificate.
    SslCertMakeTrustDialog(const QSslCertificate& certificate, const QString& address, QWidget* parent);
    ~SslCertMakeTrustDialog() override;

private:
    QLabel* m_titleLabel = nullptr;
    QLabel* m_informationLabel = nullptr;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_addressLabel = nullptr;
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
