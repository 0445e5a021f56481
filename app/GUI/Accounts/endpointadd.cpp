/*
 * Runs the dialog that creates an account at a typed endpoint. Typing only switches the buttons; a
 * test or an accept builds the record anew from the fields and hands it to the base class to be
 * verified or stored. Both emit checkConnection(false) before the work and checkConnection(true)
 * after it, which locks and unlocks the dialog through setEnabled. The Use SSL box rules the
 * scheme of the endpoint, both when the box is toggled and when the endpoint's editing ends.
 */
#include "GUI/Accounts/endpointadd.h"

#include "Core/accountkeys.h"
#include "GUI/Accounts/endpointtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

EndpointAdd::EndpointAdd(Cloud::Type type, bool withSignature, QWidget* parent)
    : AccountBase::Add(type, parent)
    , m_type(type)
    , m_withSignature(withSignature)
    , m_rows(formLayout(), this, withSignature)
{
    formLayout()->setAlignment(Qt::AlignLeft);
    // Chosen before the signal is connected, so onAuthTypeChanged does not run for the preset. A
    // text that is not found gives -1, which leaves the box without a selection.
    if (m_withSignature)
        m_rows.signatureBox->setCurrentIndex(
            m_rows.signatureBox->findText(QCoreApplication::translate("QObject", "AWS4")));
    // textEdited reports only the user's typing, so the setText calls in the slots below do not
    // come back to onDataChanged.
    for (QLineEdit* edit :
         {displayNameEdit(), m_rows.accessKey, m_rows.secretKey, m_rows.defaultPath, m_rows.endpoint})
        connect(edit, &QLineEdit::textEdited, this, &EndpointAdd::onDataChanged);
    connect(m_rows.endpoint, &QLineEdit::editingFinished, this, &EndpointAdd::onEditingFinished);
    if (m_withSignature)
        connect(m_rows.signatureBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &EndpointAdd::onAuthTypeChanged);
    connect(m_rows.useSslBox, &QCheckBox::stateChanged, this, &EndpointAdd::onUseSslChanged);
    connect(this, &EndpointAdd::checkConnection, this, &EndpointAdd::setEnabled);
}

EndpointAdd::~EndpointAdd()
{
    // Hiding a window that is being destroyed takes the focus from the endpoint field,
    // which would finish its editing on a half-destroyed dialog.
    disconnect(m_rows.endpoint, nullptr, this, nullptr);
}

void EndpointAdd::onEditingFinished()
{
    m_rows.useSsl = m_rows.useSslBox->isChecked();
    m_rows.endpoint->setText(EndpointText::finishedInAdd(m_rows.endpoint->text(), m_rows.useSsl));
}

void EndpointAdd::onAuthTypeChanged(int)
{
    m_rows.takeSignature();
}

void EndpointAdd::onUseSslChanged()
{
    m_rows.useSsl = m_rows.useSslBox->isChecked();
    m_rows.endpoint->setText(EndpointText::schemeSwitched(m_rows.endpoint->text(), m_rows.useSsl));
}

void EndpointAdd::onDataChanged()
{
    setButtonsEnabled(!displayNameEdit()->text().isEmpty() && m_rows.filled(false));
}

void EndpointAdd::fillRecord()
{
    // Every call draws a new id, so a tested record and the one stored afterwards differ in
    // CloudId.
    QJsonObject record{{Core::AccountKey::Name, displayNameEdit()->text()},
                       {Core::AccountKey::CloudId, QUuid::createUuid().toString()},
                       {Core::AccountKey::CloudType, Cloud::CloudTypeNames.value(m_type)}};
    m_rows.writeTo(record);
    m_record = record;
}

bool EndpointAdd::verifyConnection()
{
    return verify(m_record.toVariantMap(), m_error);
}

bool EndpointAdd::onTestConnection()
{
    emit checkConnection(false);
    fillRecord();
    const bool success = verifyConnection();
    reportTest(success, m_error);
    emit checkConnection(true);
    return success;
}

void EndpointAdd::onAccept()
{
    emit checkConnection(false);
    fillRecord();
    // Only a successful store closes the dialog; otherwise it stays open with its entries and is
    // enabled again below.
    if (storeNew(m_record, m_rows.defaultPath, m_error))
        accept();
    emit checkConnection(true);
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
