#pragma once

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountBackBlaze {

/// Changes a stored Backblaze B2 account. Its Default path must name the container with its id.
class Edit : public AccountBase::Add
{
    Q_OBJECT

public:
    Edit(const QUuid& accountId, QWidget* parent);

signals:
    void checkConnection(bool done);

public slots:
    void onAccept() override;
    bool onTestConnection() override;
    void onDataChanged();

private:
    bool verifyConnection();
    void loadAccount();
    void applyContainerRule();

    bool _showPathMessage = false;
    bool _invalidPath = false;
    QUuid m_accountId;
    KeyPairRows m_rows;
    QVariantMap m_settings;
    QString m_error;
    const bool m_useSsl = true;
};

} // namespace AccountBackBlaze
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
