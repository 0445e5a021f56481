#pragma once

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/keypairrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountBackBlaze {

/// Registers a new Backblaze B2 account. Its Default path must name the container with its id.
class Add : public AccountBase::Add
{
    Q_OBJECT

public:
    explicit Add(QWidget* parent);

signals:
    void checkConnection(bool done);

public slots:
    void onAccept() override;
    bool onTestConnection() override;
    void onDataChanged();

private:
    void fillRecord();
    bool verifyConnection();
    void applyContainerRule();

    bool _showPathMessage = false;
    bool _invalidPath = false;
    KeyPairRows m_rows;
    QJsonObject m_record;
    QString m_error;
    const bool m_useSsl = true;
};

} // namespace AccountBackBlaze
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
