/*
 * Runs the dialog that changes a stored account reached at a typed endpoint. loadAccount fills the
 * fields and m_settings from the stored record; after that onDataChanged copies the fields into
 * m_settings whenever the required ones are filled. Testing and accepting work from m_settings, so
 * a slot that changes a row's state must end in onDataChanged or the change is not used. Unlike in
 * the add dialog, a scheme typed into the endpoint sets the Use SSL box.
 */
#include "GUI/Accounts/endpointedit.h"

#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "GUI/Accounts/endpointtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

EndpointEdit::EndpointEdit(Cloud::Type type, bool withSignature, const QUuid& accountId, QWidget* parent)
    : AccountBase::Add(type, parent)
    , m_type(type)
    , m_withSignature(withSignature)
    , m_accountId(accountId)
    , m_rows(formLayout(), this, withSignature)
{
    setWindowTitle(tr("Edit account"));
    // Loaded before the signals are connected, so filling the fields does not run the slots on a
    // half-loaded form.
    loadAccount();
    // textChanged also fires for setText, so an endpoint rewritten by the dialog reaches
    // m_settings too. The path below reports only typing.
    for (QLineEdit* edit : {displayNameEdit(), m_rows.accessKey, m_rows.secretKey, m_rows.endpoint})
        connect(edit, &QLineEdit::textChanged, this, &EndpointEdit::onDataChanged);
    connect(m_rows.defaultPath, &QLineEdit::textEdited, this, &EndpointEdit::onDataChanged);
    connect(m_rows.endpoint, &QLineEdit::editingFinished, this, &EndpointEdit::onEditingFinished);
    if (m_withSignature)
        connect(m_rows.signatureBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &EndpointEdit::onAuthTypeChanged);
    connect(m_rows.useSslBox, &QCheckBox::stateChanged, this, &EndpointEdit::onUseSslChanged);
    // onAccept does not close the dialog; this signal of the store does, through reject.
    if (Core::AccountManager* store = Core::AccountManager::instance())
        connect(store, &Core::AccountManager::edit, this, &EndpointEdit::reject);
    connect(this, &EndpointEdit::checkConnection, this, &EndpointEdit::setEnabled);
}

void EndpointEdit::loadAccount()
{
    const QJsonObject record = storedRecord(m_accountId);
    displayNameEdit()->setText(record.value(Core::AccountKey::Name).toString());
    m_rows.load(record);
    // Without the choice the account signs with version 4, whatever the record holds.
    if (!m_withSignature)
        m_rows.signature = Cloud::Config::S3::SignatureV4;
    // The stored id is kept, so the settings still describe the same account. They are built after
    // the signature is settled, because writeTo takes the state of the rows.
    QJsonObject settings{{Core::AccountKey::Name, displayNameEdit()->text()},
                         {Core::AccountKey::CloudId, m_accountId.toString()},
                         {Core::AccountKey::CloudType, Cloud::CloudTypeNames.value(m_type)}};
    m_rows.writeTo(settings);
    // Inserted last, so the path as loaded replaces whatever writeTo may have put under this key.
    settings.insert(Core::AccountKey::DefaultPath, m_rows.defaultPath->text());
    m_settings = settings.toVariantMap();
    // No signal is connected yet, so the first state of the buttons has to be set by hand.
    onDataChanged();
}

EndpointEdit::~EndpointEdit()
{
    // Hiding a window that is being destroyed takes the focus from the endpoint field,
    // which would finish its editing on a half-destroyed dialog.
    disconnect(m_rows.endpoint, nullptr, this, nullptr);
}

void EndpointEdit::onEditingFinished()
{
    m_rows.endpoint->setText(EndpointText::finishedInEdit(m_rows.endpoint->text(), m_rows.useSsl));
    // The box shows the scheme the endpoint now has, so the stored flag is the one seen.
    const QSignalBlocker blocker(m_rows.useSslBox);
    // Unblocked, this would run onUseSslChanged and rewrite the endpoint a second time.
    m_rows.useSslBox->setChecked(m_rows.useSsl);
    // Needed even after setText, which emits nothing when the text stays the same.
    onDataChanged();
}

void EndpointEdit::onAuthTypeChanged(int)
{
    m_rows.takeSignature();
    onDataChanged();
}

void EndpointEdit::onUseSslChanged()
{
    m_rows.useSsl = m_rows.useSslBox->isChecked();
    m_rows.endpoint->setText(EndpointText::schemeSwitched(m_rows.endpoint->text(), m_rows.useSsl));
    // An endpoint without a scheme is not changed by the switch, so no textChanged would carry the
    // new flag into m_settings.
    onDataChanged();
}

void EndpointEdit::onDataChanged()
{
    // A name of spaces alone counts as empty, yet an accepted name is stored as typed, outer
    // spaces included.
    const bool filled = !displayNameEdit()->text().trimmed().isEmpty() && m_rows.filled(true);
    // While a required field is empty, m_settings keeps the last complete values and the buttons
    // stay disabled.
    if (filled) {
        QJsonObject values;
        m_rows.writeTo(values);
        m_settings.insert(Core::AccountKey::Name, displayNameEdit()->text());
        // Merged key by key, so entries the rows do not write, such as CloudId and CloudType,
        // survive.
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            m_settings.insert(it.key(), it.value().toVariant());
    }
    setButtonsEnabled(filled);
}

bool EndpointEdit::verifyConnection()
{
    return verify(m_settings, m_error);
}

bool EndpointEdit::onTestConnection()
{
    emit checkConnection(false);
    const bool success = verifyConnection();
    reportTest(success, m_error);
    emit checkConnection(true);
    return success;
}

void EndpointEdit::onAccept()
{
    emit checkConnection(false);
    storeEdit(m_accountId, m_settings, m_rows.defaultPath, m_error);
    emit checkConnection(true);
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
