/*
 * Collects the form into a JSON record, tests it and stores it as a new account, with an extra
 * rule for the default path. The record is rebuilt from the fields at every test and on Ok, so the
 * fields are the source and the record a snapshot. Two flags carry the path rule between the
 * steps: one lets the next rebuild report a bad path, the other blocks the save.
 */
#include "GUI/Accounts/backblazeadd.h"

#include "Core/accountkeys.h"
#include "Foundation/cloudconfignames.h"
#include "GUI/Accounts/backblazekeys.h"
#include "GUI/Accounts/backblazepath.h"

#include <QLineEdit>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountBackBlaze {

Add::Add(QWidget* parent)
    : AccountBase::Add(Cloud::TypeBackBlaze, parent)
    , m_rows(formLayout(), this, rowKeys())
{
    for (QLineEdit* edit : {displayNameEdit(), m_rows.name, m_rows.secret, m_rows.defaultPath})
        connect(edit, &QLineEdit::textEdited, this, &Add::onDataChanged);
    // The signal's argument is the enabled state: false locks the whole dialog during a check and
    // true frees it. Each way out of a check must therefore emit true, or the dialog stays locked.
    connect(this, &Add::checkConnection, this, &Add::setEnabled);
}

void Add::onDataChanged()
{
    setButtonsEnabled(!displayNameEdit()->text().isEmpty() && m_rows.filled(false));
}

void Add::applyContainerRule()
{
    const QString text = m_rows.defaultPath->text();
    if (text.isEmpty())
        return;
    if (BackBlazePath::keepsContainerRule(text)) {
        _invalidPath = false;
        m_record.insert(Core::AccountKey::DefaultPath, defaultPathOf(text));
        return;
    }
    if (text.endsWith(QLatin1Char('/')))
        m_record.insert(Core::AccountKey::DefaultPath, QString());
    _invalidPath = true;
    if (_showPathMessage) {
        BackBlazePath::showInvalidPathMessage();
        m_rows.defaultPath->clear();
        _showPathMessage = false;
    }
}

void Add::fillRecord()
{
    // A new id is made at every call, so a test and the later save carry different ids. The one in
    // the record given to saveNew is the one that counts.
    m_record = QJsonObject{{Core::AccountKey::Name, displayNameEdit()->text()},
                           {Core::AccountKey::CloudId, QUuid::createUuid().toString()},
                           {Core::AccountKey::CloudType, Cloud::CloudTypeNames.value(Cloud::TypeBackBlaze)},
                           {Cloud::Config::UseSsl, m_useSsl}};
    m_rows.writeKeys(m_record);
    applyContainerRule();
}

bool Add::verifyConnection()
{
    return verify(m_record.toVariantMap(), m_error);
}

bool Add::onTestConnection()
{
    emit checkConnection(false);
    fillRecord();
    const bool success = verifyConnection();
    reportTest(success, m_error);
    emit checkConnection(true);
    return success;
}

void Add::onAccept()
{
    emit checkConnection(false);
    fillRecord();
    if (!verifyConnection()) {
        showConnectionFailure(m_error);
        emit checkConnection(true);
        return;
    }
    // Now a path that breaks the rule is reported (and the field emptied).
    _showPathMessage = true;
    // The second pass may show the message, which empties the field and lowers the flag. The block
    // below is then skipped and the invalid mark prevents the save. On the next Ok with the field
    // left empty, the flag is still up after this pass, the empty record path clears the mark and
    // the account can be saved.
    fillRecord();
    if (_showPathMessage) {
        const QString path = m_record.value(Core::AccountKey::DefaultPath).toString();
        if (path.isEmpty()) {
            _invalidPath = false;
        } else {
            const PathCheck check = checkDefaultPath(m_record.toVariantMap(), path);
            // No answer, or the dialog closed meanwhile: nothing is stored.
            if (check == PathCheck::Unanswered) {
                emit checkConnection(true);
                return;
            }
            if (check == PathCheck::Missing) {
                if (!askKeepMissingPath()) {
                    m_rows.defaultPath->clear();
                    m_record.insert(Core::AccountKey::DefaultPath, QString());
                }
                _showPathMessage = false;
            }
        }
    }
    if (!_invalidPath && saveNew(m_record))
        accept();
    emit checkConnection(true);
}

} // namespace AccountBackBlaze
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
