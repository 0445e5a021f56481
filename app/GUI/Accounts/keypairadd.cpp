/*
 * Runs the dialog that creates an account from a display name, a key pair and an optional path.
 * Typing only decides whether the buttons are enabled; a test or an accept first rebuilds m_record
 * from the fields, then verifies or stores it. The dialog is disabled during either, through
 * checkConnection and setEnabled.
 */
#include "GUI/Accounts/keypairadd.h"

#include "Core/accountkeys.h"
#include "Foundation/cloudconfignames.h"

#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

KeyPairAdd::KeyPairAdd(Cloud::Type type, const KeyPairRows::Keys& keys, QWidget* parent)
    : AccountBase::Add(type, parent)
    , m_type(type)
    , m_rows(formLayout(), this, keys)
{
    for (QLineEdit* edit : {displayNameEdit(), m_rows.name, m_rows.secret, m_rows.defaultPath})
        connect(edit, &QLineEdit::textEdited, this, &KeyPairAdd::onDataChanged);
    connect(this, &KeyPairAdd::checkConnection, this, &KeyPairAdd::setEnabled);
}

void KeyPairAdd::onDataChanged()
{
    // The path is not required, and spaces alone count as filled here, unlike in the edit dialog.
    setButtonsEnabled(!displayNameEdit()->text().isEmpty() && m_rows.filled(false));
}

void KeyPairAdd::fillRecord()
{
    // The id is new on each call, so testing first does not fix the id the account is stored with.
    QJsonObject record{{Core::AccountKey::Name, displayNameEdit()->text()},
                       {Core::AccountKey::CloudId, QUuid::createUuid().toString()},
                       {Core::AccountKey::CloudType, Cloud::CloudTypeNames.value(m_type)}};
    m_rows.writeKeys(record);
    // writeKeys leaves the path out, so it is added here in the form defaultPathOf gives it.
    record.insert(Core::AccountKey::DefaultPath, defaultPathOf(m_rows.defaultPath->text()));
    m_record = record;
}

bool KeyPairAdd::verifyConnection()
{
    return verify(m_record.toVariantMap(), m_error);
}

bool KeyPairAdd::onTestConnection()
{
    emit checkConnection(false);
    fillRecord();
    const bool success = verifyConnection();
    reportTest(success, m_error);
    emit checkConnection(true);
    return success;
}

void KeyPairAdd::onAccept()
{
    emit checkConnection(false);
    fillRecord();
    if (storeNew(m_record, m_rows.defaultPath, m_error))
        accept();
    emit checkConnection(true);
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
