/*
 * Builds the credential and connection rows of an S3-style account form and moves their values to
 * and from a JSON account record. The constructor creates the widgets, load fills them from a
 * stored record, filled checks the required texts and writeTo puts the values into a record. The
 * texts are read from the widgets at write time, but the SSL flag and the signature come from the
 * members useSsl and signature, so these must be up to date before writeTo runs.
 */
#include "GUI/Accounts/s3endpointrows.h"

#include "Core/accountkeys.h"
#include "Foundation/cloudconfignames.h"
#include "GUI/Accounts/accountbase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpacerItem>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

namespace {

QString objectTr(const char* text)
{
    return QCoreApplication::translate("QObject", text);
}

QLineEdit* addRow(QFormLayout* form, QWidget* parent, const QString& label)
{
    auto* edit = new QLineEdit(parent);
    form->addRow(label, edit);
    return edit;
}

} // namespace

S3EndpointRows::S3EndpointRows(QFormLayout* form, QWidget* parent, bool withSignature)
    : signature(Cloud::Config::S3::SignatureV4)
{
    accessKey = addRow(form, parent, objectTr("Access Key:"));
    secretKey = addRow(form, parent, objectTr("Secret Key:"));
    secretKey->setEchoMode(QLineEdit::Password);
    defaultPath = addRow(form, parent, objectTr("Default path:"));
    defaultPath->setPlaceholderText(QStringLiteral("container/folder/.../"));
    endpoint = addRow(form, parent, objectTr("Endpoint"));
    // Without this choice signatureBox stays null and signature keeps the V4 value set above, so
    // later code has to test the pointer.
    if (withSignature) {
        signatureBox = new QComboBox(parent);
        signatureBox->addItem(objectTr("AWS2"), Cloud::Config::S3::SignatureV2);
        signatureBox->addItem(objectTr("AWS4"), Cloud::Config::S3::SignatureV4);
        form->addRow(objectTr("Signature version:"), signatureBox);
    }
    auto* sslRow = new QHBoxLayout;
    sslRow->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    useSslBox = new QCheckBox(objectTr("Use SSL"), parent);
    useSslBox->setChecked(true);
    sslRow->addWidget(useSslBox);
    form->addRow(sslRow);
}

bool S3EndpointRows::filled(bool trimmed) const
{
    // Default path is optional and is not tested. Trimming serves the test alone: with trimmed
    // set, a text of two spaces counts as empty, yet writeTo passes the credentials and endpoint
    // on as typed.
    for (const QLineEdit* edit : {accessKey, secretKey, endpoint}) {
        if ((trimmed ? edit->text().trimmed() : edit->text()).isEmpty())
            return false;
    }
    return true;
}

void S3EndpointRows::writeTo(QJsonObject& record) const
{
    record.insert(Cloud::Config::S3::AccessKey, accessKey->text());
    record.insert(Cloud::Config::S3::SecretKey, secretKey->text());
    record.insert(Cloud::Config::Endpoint, endpoint->text());
    record.insert(Cloud::Config::S3::Signature, signature);
    record.insert(Cloud::Config::UseSsl, useSsl);
    record.insert(Core::AccountKey::DefaultPath, AccountBase::Add::defaultPathOf(defaultPath->text()));
}

void S3EndpointRows::load(const QJsonObject& record)
{
    accessKey->setText(record.value(Cloud::Config::S3::AccessKey).toString());
    secretKey->setText(record.value(Cloud::Config::S3::SecretKey).toString());
    endpoint->setText(record.value(Cloud::Config::Endpoint).toString());
    defaultPath->setText(record.value(Core::AccountKey::DefaultPath).toString());
    // A record without the SSL key loads as off, although a new form starts with it on.
    useSslBox->setChecked(record.value(Cloud::Config::UseSsl).toBool(false));
    useSsl = useSslBox->isChecked();
    if (signatureBox) {
        const int stored = signatureBox->findData(record.value(Cloud::Config::S3::Signature).toString());
        // findData gives -1 for a missing or unknown signature, and index 0 then selects AWS2.
        signatureBox->setCurrentIndex(stored < 0 ? 0 : stored);
        takeSignature();
    }
}

void S3EndpointRows::takeSignature()
{
    if (signatureBox)
        signature = signatureBox->currentData().toString();
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
