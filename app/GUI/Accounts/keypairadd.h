#pragma once

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// Registers a new account of a provider whose form holds a key pair (name and secret).
class KeyPairAdd : public AccountBase::Add
{
    Q_OBJECT

public:
    KeyPairAdd(Cloud::Type type, const KeyPairRows::Keys& keys, QWidget* parent);

signals:
    void checkConnection(bool done);

public slots:
    void onAccept() override;
    bool onTestConnection() override;
    void onDataChanged();

private:
    void fillRecord();
    bool verifyConnection();

    Cloud::Type m_type;
    KeyPairRows m_rows;
    QJsonObject m_record;
    QString m_error;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
