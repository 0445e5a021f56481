/*
 * Runs the dialog that changes a stored key pair account. loadAccount copies the stored record
 * into the fields and m_settings, and onDataChanged keeps m_settings in step with complete
 * entries. Testing and accepting use m_settings without reading the name or the keys again, so an
 * edit that bypasses onDataChanged would be lost. The dialog is disabled while either runs.
 */
#include "GUI/Accounts/keypairedit.h"

#include "Core/accountkeys.h"
#include "Core/accountmanager.h"

#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

KeyPairEdit::KeyPairEdit(Cloud::Type type, const KeyPairRows::Keys& keys, const QUuid& accountId, QWidget* parent)
    : AccountBase::Add(type, parent)
    , m_type(type)
    , m_accountId(accountId)
    , m_rows(formLayout(), this, keys)
{
    setWindowTitle(tr("Edit account"));
    // Comes before the connects, so the setText calls inside do not run onDataChanged against
    // settings that are not built yet.
    loadAccount();
    for (QLineEdit* edit : {displayNameEdit(), m_rows.name, m_rows.secret})
        connect(edit, &QLineEdit::textChanged, this, &KeyPairEdit::onDataChanged);
    // Only the user's typing: the dialog's own clearing of the path is no change of entry.
    connect(m_rows.defaultPath, &QLineEdit::textEdited, this, &KeyPairEdit::onDataChanged);
    // The dialog closes on this signal of the store, through reject; onAccept itself never calls
    // accept.
    if (Core::AccountManager* store = Core::AccountManager::instance())
        connect(store, &Core::AccountManager::edit, this, &KeyPairEdit::reject);
    connect(this, &KeyPairEdit::checkConnection, this, &KeyPairEdit::setEnabled);
}

void KeyPairEdit::loadAccount()
{
    const QJsonObject record = storedRecord(m_accountId);
    displayNameEdit()->setText(record.value(Core::AccountKey::Name).toString());
    m_rows.load(record);
    // Holds the identity of the account, which later edits do not touch: onDataChanged writes only
    // the name, the path and the two keys.
    QJsonObject settings{{Core::AccountKey::Name, displayNameEdit()->text()},
                         {Core::AccountKey::CloudId, m_accountId.toString()},
                         {Core::AccountKey::CloudType, Cloud::CloudTypeNames.value(m_type)},
                         {Core::AccountKey::DefaultPath, m_rows.defaultPath->text()}};
    m_rows.writeKeys(settings);
    m_settings = settings.toVariantMap();
    // Sets the first state of the buttons. With a complete record it also replaces the path just
    // loaded by its defaultPathOf form.
    onDataChanged();
}

void KeyPairEdit::onDataChanged()
{
    // Stricter than the add dialog: a name or key made of spaces alone disables the buttons.
    const bool filled = !displayNameEdit()->text().trimmed().isEmpty() && m_rows.filled(true);
    // An incomplete form leaves m_settings at the last complete entry, so clearing the secret does
    // not erase it there.
    if (filled) {
        QJsonObject values{{Core::AccountKey::Name, displayNameEdit()->text()},
                           {Core::AccountKey::DefaultPath, defaultPathOf(m_rows.defaultPath->text())}};
        m_rows.writeKeys(values);
        // Merging rather than assigning keeps CloudId and CloudType, which values does not hold.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            m_settings.insert(it.key(), it.value().toVariant());
    }
    setButtonsEnabled(filled);
}

bool KeyPairEdit::verifyConnection()
{
    return verify(m_settings, m_error);
}

bool KeyPairEdit::onTestConnection()
{
    emit checkConnection(false);
    const bool success = verifyConnection();
    reportTest(success, m_error);
    emit checkConnection(true);
    return success;
}

void KeyPairEdit::onAccept()
{
    emit checkConnection(false);
    // The path field is passed beside the settings, which already hold the path's value.
    storeEdit(m_accountId, m_settings, m_rows.defaultPath, m_error);
    emit checkConnection(true);
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
