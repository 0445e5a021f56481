#pragma once

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/s3endpointrows.h"

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

/// Registers a new account at an endpoint the user types.
class EndpointAdd : public AccountBase::Add
{
    Q_OBJECT

public:
    /// withSignature: the form offers the signature version; without it the account signs with version 4.
    EndpointAdd(Cloud::Type type, bool withSignature, QWidget* parent);
    ~EndpointAdd() override;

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
    void fillRecord();
    bool verifyConnection();

    Cloud::Type m_type;
    bool m_withSignature;
    S3EndpointRows m_rows;
    QJsonObject m_record;
    QString m_error;
};

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
