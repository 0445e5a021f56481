#pragma once

#include <QDialog>
#include <QSslCertificate>
#include <QString>
#include <QVector>

class QDialogButtonBox;
class QPushButton;

namespace NRQ {
namespace Skovel {
namespace GUI {

/// Shows one TLS certificate: subject, issuer, validity and fingerprints in a scroll
/// area that the user shows or hides with a button.
class SslCertificateDialogBase : public QDialog
{
    Q_OBJECT

public:
    /// One row of the details: 0 spacer, 1 section header, 2 labelled value.
    struct ContentData
    {
        int kind = 0;
        QString label;
        QString value;
    };

    SslCertificateDialogBase(const QSslCertificate& certificate, QWidget* parent);
    ~SslCertificateDialogBase() override;

    /// The rows for a certificate, in display order.
    static QVector<ContentData> contentRows(const QSslCertificate& certificate);
    /// A digest as upper-case hexadecimal pairs separated by single spaces.
    static QString fingerprint(const QByteArray& digest);

    static const QString& noValueText();
    static const QString& showText();
    static const QString& hideText();
    static const QString& certificateText();
    static const QString& trustQuestionText();
    static const QString& trustInformationText();

protected slots:
    void expandContent();

protected:
    QPushButton* m_expandButton = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    QWidget* m_content = nullptr;
    bool m_detailsHidden = true;
    QSslCertificate m_certificate;

private:
    QWidget* buildContent();
};

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
