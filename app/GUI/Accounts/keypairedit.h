#pragma once

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// Changes a stored account of a provider whose form holds a key pair (name and secret).
class KeyPairEdit : public AccountBase::Add
{
    Q_OBJECT

public:
    KeyPairEdit(Cloud::Type type, const KeyPairRows::Keys& keys, const QUuid& accountId, QWidget* parent);

signals:
    void checkConnection(bool done);

public slots:
    void onAccept() override;
    bool onTestConnection() override;
    void onDataChanged();

private:
    bool verifyConnection();
    void loadAccount();

    Cloud::Type m_type;
    QUuid m_accountId;
    KeyPairRows m_rows;
    QVariantMap m_settings;
    QString m_error;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
