#pragma once

#include "GUI/sslcertificatedialogbase.h"

namespace NRQ {
namespace Skovel {
namespace GUI {

/// Shows a certificate's details, expanded, with a single Ok button.
class SslCertInfoDialog : public SslCertificateDialogBase
{
    Q_OBJECT

public:
    SslCertInfoDialog(const QSslCertificate& certificate, QWidget* parent);
    explicit SslCertInfoDialog(QWidget* parent);
    ~SslCertInfoDialog() override;

    /// Holds the first certificate of the PEM text from now on (the rows stay as built);
    /// false when that is null.
    bool setCertificate(const QByteArray& pem);
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
