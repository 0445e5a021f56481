#pragma once

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/s3endpointrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// Changes a stored account reached at an endpoint the user types.
class EndpointEdit : public AccountBase::Add
{
    Q_OBJECT

public:
    /// withSignature: the form offers the signature version; without it the account signs with version 4.
    EndpointEdit(Cloud::Type type, bool withSignature, const QUuid& accountId, QWidget* parent);
    ~EndpointEdit() override;

signals:
    void checkConnection(bool done);

public slots:
    void onAccept() override;
    bool onTestConnection() override;
    void onEditingFinished();
    void onAuthTypeChanged(int index);
    void onUseSslChanged();
    void onDataChanged();

private:
    bool verifyConnection();
    void loadAccount();

    Cloud::Type m_type;
    bool m_withSignature;
    QUuid m_accountId;
    S3EndpointRows m_rows;
    QVariantMap m_settings;
    QString m_error;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
