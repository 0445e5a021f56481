#pragma once

#include <QJsonObject>
#include <QString>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// The rows of the S3 Compatible and Minio dialogs below the display name: Access Key,
/// Secret Key, Default path, Endpoint, the signature choice (S3 Compatible only) and
/// Use SSL, with the values they give a record.
class S3EndpointRows
{
public:
    S3EndpointRows(QFormLayout* form, QWidget* parent, bool withSignature);

    QLineEdit* accessKey = nullptr;
    QLineEdit* secretKey = nullptr;
    QLineEdit* defaultPath = nullptr;
    QLineEdit* endpoint = nullptr;
    QComboBox* signatureBox = nullptr;
    QCheckBox* useSslBox = nullptr;

    /// The SSL flag and the signature the record gets.
    bool useSsl = true;
    QString signature;

    /// Access Key, Secret Key and Endpoint non-empty (trimmed when asked).
    bool filled(bool trimmed) const;
    /// "AccessKey", "SecretKey", "Endpoint", "Signature", "UseSsl" and "DefaultPath" over record.
    void writeTo(QJsonObject& record) const;
    /// Fills the fields, the check box, the flag and the signature from a stored record.
    void load(const QJsonObject& record);
    /// The signature of the chosen item.
    void takeSignature();
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
