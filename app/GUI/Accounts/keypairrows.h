#pragma once

#include <QJsonObject>
#include <QString>

class QFormLayout;
class QLineEdit;
class QWidget;

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// The rows of the dialogs whose accounts sign in with a name and a secret: the name,
/// the secret (masked) and the Default path, each stored under its own key.
class KeyPairRows
{
public:
    struct Keys {
        const char* nameLabel;
        QString nameKey;
        const char* secretLabel;
        QString secretKey;
        QString pathPlaceholder;
    };

    KeyPairRows(QFormLayout* form, QWidget* parent, const Keys& keys);

    QLineEdit* name = nullptr;
    QLineEdit* secret = nullptr;
    QLineEdit* defaultPath = nullptr;

    /// The name and the secret are non-empty (trimmed when asked).
    bool filled(bool trimmed) const;
    /// The name and the secret as typed over record.
    void writeKeys(QJsonObject& record) const;
    /// Fills the three fields from a stored record.
    void load(const QJsonObject& record);

private:
    Keys m_keys;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
