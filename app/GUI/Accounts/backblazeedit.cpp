/*
 * Loads a stored account into the form, keeps a settings map in step with the fields, and on Ok
 * tests the map and lays it over the stored record. Unlike a record built anew for each test, the
 * map lives as long as the dialog, so a value stays in it until it is overwritten. Typing, loading
 * and Ok all pass through the same update, which also applies the path rule. The dialog closes on
 * the store's edit signal, as the Ok handler does not call accept().
 */
#include "GUI/Accounts/backblazeedit.h"

#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Foundation/cloudconfignames.h"
#include "GUI/Accounts/backblazekeys.h"
#include "GUI/Accounts/backblazepath.h"

#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountBackBlaze {

Edit::Edit(const QUuid& accountId, QWidget* parent)
    : AccountBase::Add(Cloud::TypeBackBlaze, parent)
    , m_accountId(accountId)
    , m_rows(formLayout(), this, rowKeys())
{
    setWindowTitle(tr("Edit account"));
    // Loading comes before the connections, so that filling the fields one by one does not trigger
    // updates from a half-filled form. It runs the update itself once at the end.
    loadAccount();
    for (QLineEdit* edit : {displayNameEdit(), m_rows.name, m_rows.secret})
        connect(edit, &QLineEdit::textChanged, this, &Edit::onDataChanged);
    // Only the user's typing: the dialog's own clearing of the path is no change of entry.
    connect(m_rows.defaultPath, &QLineEdit::textEdited, this, &Edit::onDataChanged);
    if (Core::AccountManager* store = Core::AccountManager::instance())
        connect(store, &Core::AccountManager::edit, this, &Edit::reject);
    connect(this, &Edit::checkConnection, this, &Edit::setEnabled);
}

void Edit::loadAccount()
{
    const QJsonObject record = storedRecord(m_accountId);
    displayNameEdit()->setText(record.value(Core::AccountKey::Name).toString());
    m_rows.load(record);
    // The map gets its fixed keys here, such as id, type and SSL use; later updates touch only the
    // name, the provider keys and the path.
    QJsonObject settings{{Core::AccountKey::Name, displayNameEdit()->text()},
                         {Core::AccountKey::CloudId, m_accountId.toString()},
                         {Core::AccountKey::CloudType, Cloud::CloudTypeNames.value(Cloud::TypeBackBlaze)},
                         {Core::AccountKey::DefaultPath, m_rows.defaultPath->text()},
                         {Cloud::Config::UseSsl, m_useSsl}};
    m_rows.writeKeys(settings);
    m_settings = settings.toVariantMap();
    onDataChanged();
}

void Edit::applyContainerRule()
{
    const QString text = m_rows.defaultPath->text();
    if (text.isEmpty()) {
        // The empty path has to be written, since the map would otherwise keep the path from an
        // earlier update.
        m_settings.insert(Core::AccountKey::DefaultPath, QString());
        return;
    }
    if (BackBlazePath::keepsContainerRule(text)) {
        _invalidPath = false;
        m_settings.insert(Core::AccountKey::DefaultPath, defaultPathOf(text));
        return;
    }
    if (text.endsWith(QLatin1Char('/')))
        m_settings.insert(Core::AccountKey::DefaultPath, QString());
    _invalidPath = true;
    if (_showPathMessage) {
        BackBlazePath::showInvalidPathMessage();
        m_rows.defaultPath->clear();
        _showPathMessage = false;
    }
}

void Edit::onDataChanged()
{
    // A name of blanks only, such as "  ", counts as missing. While a required field is missing,
    // the map keeps the last complete entry, and both buttons are disabled so that it cannot be
    // tested or saved.
    const bool filled = !displayNameEdit()->text().trimmed().isEmpty() && m_rows.filled(true);
    if (filled) {
        QJsonObject values{{Core::AccountKey::Name, displayNameEdit()->text()}};
        m_rows.writeKeys(values);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            m_settings.insert(it.key(), it.value().toVariant());
        applyContainerRule();
    }
    setButtonsEnabled(filled);
}

bool Edit::verifyConnection()
{
    return verify(m_settings, m_error);
}

bool Edit::onTestConnection()
{
    emit checkConnection(false);
    const bool success = verifyConnection();
    reportTest(success, m_error);
    emit checkConnection(true);
    return success;
}

void Edit::onAccept()
{
    emit checkConnection(false);
    // Read the form again, because a path cleared by the dialog itself sends no textEdited and the
    // map may not have followed.
    onDataChanged();
    if (!verifyConnection()) {
        showConnectionFailure(m_error);
        emit checkConnection(true);
        return;
    }
    _showPathMessage = true;
    // With the flag raised, this pass reports a path that breaks the rule, empties the field and
    // lowers the flag. The path check is then skipped, and the invalid mark leaves the stored
    // account as it was.
    onDataChanged();
    if (_showPathMessage) {
        const QString path = m_settings.value(Core::AccountKey::DefaultPath).toString();
        if (path.isEmpty()) {
            _invalidPath = false;
        } else {
            const PathCheck check = checkDefaultPath(m_settings, path);
            // No answer, or the dialog closed meanwhile: nothing is stored.
            if (check == PathCheck::Unanswered) {
                emit checkConnection(true);
                return;
            }
            if (check == PathCheck::Missing) {
                if (!askKeepMissingPath()) {
                    m_rows.defaultPath->clear();
                    // The null value stays in the map so that saveEdit overwrites the stored path
                    // with it.
                    m_settings.insert(Core::AccountKey::DefaultPath, QVariant());
                }
                _showPathMessage = false;
            }
        }
    }
    if (!_invalidPath)
        saveEdit(m_accountId, m_settings);
    emit checkConnection(true);
}

} // namespace AccountBackBlaze
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
