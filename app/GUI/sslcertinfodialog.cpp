/*
 * Turns the base dialog into a plain viewer by hiding Cancel and the toggle button and calling
 * expandContent() once, which flips the details from hidden to shown.
 */
#include "GUI/sslcertinfodialog.h"

#include <QDialogButtonBox>
#include <QPushButton>

namespace NRQ {
namespace Skovel {
namespace GUI {

SslCertInfoDialog::SslCertInfoDialog(const QSslCertificate& certificate, QWidget* parent)
    : SslCertificateDialogBase(certificate, parent)
{
    m_buttonBox->button(QDialogButtonBox::Cancel)->hide();
    m_expandButton->hide();
    expandContent();
}

SslCertInfoDialog::SslCertInfoDialog(QWidget* parent)
    : SslCertInfoDialog(QSslCertificate(), parent)
{
}

SslCertInfoDialog::~SslCertInfoDialog() = default;

bool SslCertInfoDialog::setCertificate(const QByteArray& pem)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem, QSsl::Pem);
    // Text without a certificate gives a null one, which replaces the one held before.
    m_certificate = certificates.value(0);
    return !m_certificate.isNull();
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
