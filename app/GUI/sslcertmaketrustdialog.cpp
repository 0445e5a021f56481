/*
 * Puts a question about a server's certificate above the details that the base dialog builds, and
 * makes declining the easy answer. The base constructor has already filled the layout and the
 * button box, so this one inserts its header at the top and relabels the existing buttons. The
 * answer is the dialog's result; the class itself stores no trust.
 */
#include "GUI/sslcertmaketrustdialog.h"

#include "GUI/iconmanager.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {

SslCertMakeTrustDialog::SslCertMakeTrustDialog(const QSslCertificate& certificate, QWidget* parent)
    : SslCertMakeTrustDialog(certificate, QString(), parent)
{
}

SslCertMakeTrustDialog::SslCertMakeTrustDialog(const QSslCertificate& certificate, const QString& address,
                                               QWidget* parent)
    : SslCertificateDialogBase(certificate, parent)
{
    // The cast relies on the base constructor having installed a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // Both go in at index 0, so the header, added second, ends above the gap: header, 30 pixels,
    // details, buttons.
    layout->insertSpacing(0, 30);
    auto* header = new QHBoxLayout;
    layout->insertLayout(0, header);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_iconLabel->setPixmap(TKV::GUI::IconManager::icon(TKV::GUI::IconManager::Lock, 6).pixmap(64, 64));
    header->addWidget(m_iconLabel);

    auto* texts = new QVBoxLayout;
    header->addLayout(texts);
    m_titleLabel = new QLabel(QStringLiteral("%1 %2?").arg(
                                  trustQuestionText(), certificate.subjectInfo(QSslCertificate::CommonName).value(0)),
                              this);
    // The common name comes from the certificate, so markup in it must show as plain characters.
    m_titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = m_titleLabel->font();
    bold.setWeight(75);
    m_titleLabel->setFont(bold);
    m_titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(m_titleLabel);

    // The user decides about this server: its address is in view.
    m_addressLabel = new QLabel(
        QStringLiteral("%1 %2").arg(QCoreApplication::translate("QObject", "Server:"), address), this);
    m_addressLabel->setObjectName(QStringLiteral("serverAddress"));
    m_addressLabel->setTextFormat(Qt::PlainText);
    m_addressLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The constructor without an address passes an empty one, and the line is then hidden.
    m_addressLabel->setVisible(!address.isEmpty());
    texts->addWidget(m_addressLabel);

    m_informationLabel = new QLabel(trustInformationText(), this);
    m_informationLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_informationLabel->setWordWrap(true);
    QFont small = m_informationLabel->font();
    small.setPointSize(small.pointSize() - 1);
    small.setWeight(50);
    m_informationLabel->setFont(small);
    texts->addWidget(m_informationLabel);

    QPushButton* trust = m_buttonBox->button(QDialogButtonBox::Ok);
    trust->setText(QCoreApplication::translate("QObject", "&Trust"));
    // An auto-default button becomes the default when it gets focus. With that off, Enter goes to
    // Cancel even while this button has the focus.
    trust->setAutoDefault(false);
    trust->setDefault(false);
    QPushButton* cancel = m_buttonBox->button(QDialogButtonBox::Cancel);
    cancel->setDefault(true);
    cancel->setFocus();
}

SslCertMakeTrustDialog::~SslCertMakeTrustDialog() = default;

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
