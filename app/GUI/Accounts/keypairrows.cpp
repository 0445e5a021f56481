/*
 * Builds the name, secret and path fields shared by the key pair dialogs and moves their texts to
 * and from account records. The Keys given at construction decide the labels and the record keys,
 * so one class serves several providers. The dialogs connect the fields and handle the path's way
 * into a record themselves.
 */
#include "GUI/Accounts/keypairrows.h"

#include "Core/accountkeys.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {

KeyPairRows::KeyPairRows(QFormLayout* form, QWidget* parent, const Keys& keys)
    : m_keys(keys)
{
    // The fields belong to parent, which deletes them; this class only keeps pointers and must not
    // be used after parent is gone.
    name = new QLineEdit(parent);
    form->addRow(QCoreApplication::translate("QObject", keys.nameLabel), name);
    secret = new QLineEdit(parent);
    secret->setEchoMode(QLineEdit::Password);
    form->addRow(QCoreApplication::translate("QObject", keys.secretLabel), secret);
    defaultPath = new QLineEdit(parent);
    defaultPath->setPlaceholderText(keys.pathPlaceholder);
    form->addRow(QCoreApplication::translate("QObject", "Default path:"), defaultPath);
}

bool KeyPairRows::filled(bool trimmed) const
{
    // With "  " as the name, filled(true) is false and filled(false) is true. The path is not
    // looked at, so it may be empty.
    const QString first = trimmed ? name->text().trimmed() : name->text();
    const QString second = trimmed ? secret->text().trimmed() : secret->text();
    return !first.isEmpty() && !second.isEmpty();
}

void KeyPairRows::writeKeys(QJsonObject& record) const
{
    // Texts go in untrimmed and replace older values under these two keys; other entries of the
    // record stay.
    record.insert(m_keys.nameKey, name->text());
    record.insert(m_keys.secretKey, secret->text());
}

void KeyPairRows::load(const QJsonObject& record)
{
    // A key the record lacks yields an empty string, so the field is cleared rather than left as
    // it was.
    name->setText(record.value(m_keys.nameKey).toString());
    secret->setText(record.value(m_keys.secretKey).toString());
    defaultPath->setText(record.value(Core::AccountKey::DefaultPath).toString());
}

} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
