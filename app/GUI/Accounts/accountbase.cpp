/*
 * Builds the window the account dialogs share and runs the steps between a filled form and a
 * stored account. A provider dialog adds its rows, then passes a record or a settings map through
 * the connection test, the default-path check and the save, each step able to stop the flow. Both
 * checks go through one runner that ties a cancel to the closing of the dialog and notes the
 * closing in a member flag. The later steps read that flag to keep quiet, so it has to be read
 * before another check resets it.
 */
#include "GUI/Accounts/accountbase.h"

#include "Core/account.h"
#include "Core/accountkeys.h"
#include "Core/accountmanager.h"
#include "Core/Operation/Cloud/callcancel.h"
#include "GUI/Errors/errorinfo.h"
#include "GUI/Info/successifo.h"
#include "GUI/Widgets/focuschain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFont>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace NRQ {
namespace Skovel {
namespace GUI {
namespace Settings {
namespace AccountBase {

namespace {

QSpacerItem* stretch()
{
    return new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

bool Add::askKeepMissingPath()
{
    // This function is static and has no dialog at hand, so the box hangs on whichever window is
    // active.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowFlags(box.windowFlags() | Qt::Sheet);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Vantix Skovel"));
    box.setText(QStringLiteral("<span style = 'font-weight: normal'>%1</span>")
                    .arg(QStringLiteral("Default path has not been found.<br />Do you want to save it?")));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // Anything but Yes, Escape included, counts as a refusal, and the callers then empty the path.
    return box.exec() == QMessageBox::Yes;
}

Add::Add(Cloud::Type type, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Add account"));
    auto* layout = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    header->addItem(stretch());
    auto* logo = new QLabel(this);
    logo->setPixmap(Core::AccountManager::typeIcon(type, 4).pixmap(32, 32));
    header->addWidget(logo);
    auto* name = new QLabel(Core::AccountManager::typeName(type), this);
    QFont font = name->font();
    font.setPointSize(font.pointSize() + 10);
    name->setFont(font);
    header->addWidget(name);
    header->addItem(stretch());
    layout->addLayout(header);

    layout->addWidget(new QLabel(QStringLiteral("<small>%1</small>")
                                     .arg(tr("To get started, fill out the following information:")),
                                 this));

    m_form = new QFormLayout;
    m_form->setContentsMargins(0, 0, 0, 0);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_displayName = new QLineEdit(this);
    m_displayName->setMinimumWidth(150);
    m_form->addRow(tr("Display Name:"), m_displayName);
    layout->addLayout(m_form);

    // The Help button is borrowed for the connection test. It has the help role, so a click
    // neither accepts nor rejects the dialog, and the window stays open for the result.
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    testButton()->setText(tr("Test Connection"));
    // Nothing is filled in yet. The provider dialog enables both buttons once its own required
    // rows have text.
    setButtonsEnabled(false);
    layout->addWidget(m_buttons);

    // The button box comes before the provider's rows, which would put it between the
    // Display Name and them in the Tab order.
    Widgets::FocusChain::keep(this);

    connect(testButton(), &QPushButton::clicked, this, &Add::onTestConnection);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &Add::onAccept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &Add::reject);
}

QFormLayout* Add::formLayout() const
{
    return m_form;
}

QDialogButtonBox* Add::buttonBox() const
{
    return m_buttons;
}

QLineEdit* Add::displayNameEdit() const
{
    return m_displayName;
}

QPushButton* Add::okButton() const
{
    return m_buttons->button(QDialogButtonBox::Ok);
}

QPushButton* Add::testButton() const
{
    return m_buttons->button(QDialogButtonBox::Help);
}

void Add::setButtonsEnabled(bool enabled)
{
    okButton()->setEnabled(enabled);
    testButton()->setEnabled(enabled);
}

QLineEdit* Add::addLineRow(const QString& label, bool secret, const QString& placeholder)
{
    auto* edit = new QLineEdit(this);
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    edit->setPlaceholderText(placeholder);
    m_form->addRow(label, edit);
    return edit;
}

// "bucket/folder" becomes "bucket/folder/", while "bucket/folder/" and an empty text come back
// unchanged. Adding a slash to an empty text would turn "no default path" into the path "/".
QString Add::defaultPathOf(const QString& text)
{
    if (text.isEmpty() || text.endsWith(QLatin1Char('/')))
        return text;
    return text + QLatin1Char('/');
}

bool Add::saveAccount(const QSharedPointer<Core::Account>& account)
{
    Core::AccountManager* store = Core::AccountManager::instance();
    return store && store->addAccount(account);
}

// The cancel lives on this stack frame and the slot refers to it, so the connection must not
// outlast the call. The flag is reset at each start and therefore speaks of the latest check
// alone. A user can close the dialog during the check only if the check lets the GUI thread handle
// events.
void Add::runCheck(const std::function<void(Core::Operation::Cloud::CallCancel&)>& check)
{
    Core::Operation::Cloud::CallCancel cancel;
    m_closedDuringCheck = false;
    // The user gave up on the check: its request must not go on behind a closed window.
    const QMetaObject::Connection closing = connect(this, &QDialog::finished, &cancel, [this, &cancel]() {
        m_closedDuringCheck = true;
        cancel.raise();
    });
    check(cancel);
    disconnect(closing);
}

// Without an account store the test counts as failed and the error text stays as the caller passed
// it.
bool Add::verify(const QVariantMap& configuration, QString& error)
{
    Core::AccountManager* store = Core::AccountManager::instance();
    bool success = false;
    runCheck([&](Core::Operation::Cloud::CallCancel& cancel) {
        success = store && store->checkConnection(configuration, error, &cancel);
    });
    return success;
}

void Add::showConnectionFailure(const QString& error)
{
    if (m_closedDuringCheck)
        return;
    Errors::ErrorInfo box(tr("Connection failed. Check your credentials."), error, this);
    box.exec();
}

void Add::reportTest(bool success, const QString& error)
{
    if (m_closedDuringCheck)
        return;
    if (success) {
        // Ok is set before the modal box opens, so its state is already right when the user
        // returns to the form.
        okButton()->setEnabled(true);
        Info::SuccessIfo box(tr("Connection success!"), this);
        box.exec();
        return;
    }
    showConnectionFailure(error);
    okButton()->setEnabled(false);
}

// An empty path skips the check and the question. A found path is kept, an unanswered check
// abandons the save, and only a path reported as missing brings up the question.
Add::PathChoice Add::chooseDefaultPath(const QVariantMap& configuration, const QString& path)
{
    if (path.isEmpty())
        return PathChoice::Keep;
    switch (checkDefaultPath(configuration, path)) {
    case PathCheck::Found:
        return PathChoice::Keep;
    case PathCheck::Unanswered:
        return PathChoice::Abandon;
    case PathCheck::Missing:
        break;
    }
    return askKeepMissingPath() ? PathChoice::Keep : PathChoice::Drop;
}

Add::PathCheck Add::checkDefaultPath(const QVariantMap& configuration, const QString& path)
{
    Core::AccountManager* store = Core::AccountManager::instance();
    // With no store to ask, the path is treated as missing, which leaves the decision to the user.
    if (!store)
        return PathCheck::Missing;
    bool found = false;
    QString unanswered;
    runCheck([&](Core::Operation::Cloud::CallCancel& cancel) {
        found = store->checkDefaultPath(configuration, path, &unanswered, &cancel);
    });
    if (found)
        return PathCheck::Found;
    // Tested before the error text, because a check cut short by closing may leave such a text
    // too, and an error box would then appear for a dialog the user has left.
    if (m_closedDuringCheck)
        return PathCheck::Unanswered;
    if (unanswered.isEmpty())
        return PathCheck::Missing;
    // Silence is no sign that the path is missing: the question would say what did not happen.
    Errors::ErrorInfo box(tr("The default path could not be checked."), unanswered, this);
    box.exec();
    return PathCheck::Unanswered;
}

// The order matters: the path check uses the same credentials, so it runs only after they have
// passed the connection test. The record is changed in place, and the caller sees a dropped path
// in it.
bool Add::storeNew(QJsonObject& record, QLineEdit* defaultPath, QString& error)
{
    if (!verify(record.toVariantMap(), error)) {
        showConnectionFailure(error);
        return false;
    }
    const QString path = record.value(Core::AccountKey::DefaultPath).toString();
    switch (chooseDefaultPath(record.toVariantMap(), path)) {
    case PathChoice::Abandon:
        return false;
    case PathChoice::Drop:
        // Both copies have to go. The record was built from the field earlier, so clearing the
        // field alone would still store the old path.
        defaultPath->clear();
        record.insert(Core::AccountKey::DefaultPath, QString());
        break;
    case PathChoice::Keep:
        break;
    }
    return saveNew(record);
}

bool Add::saveNew(const QJsonObject& record)
{
    if (saveAccount(Core::Account::createNew(record)))
        return true;
    showSaveFailure();
    return false;
}

void Add::showSaveFailure()
{
    Errors::ErrorInfo box(tr("The account could not be saved."), QString(), this);
    box.exec();
}

// A missing store, an unknown id and a null account all end in an empty object, so callers can
// read keys without a null test.
QJsonObject Add::storedRecord(const QUuid& id)
{
    Core::AccountManager* store = Core::AccountManager::instance();
    const QSharedPointer<Core::Account> account = store ? store->accounts().value(id) : nullptr;
    return account ? account->record() : QJsonObject();
}

// Follows the steps of storeNew on a settings map, but ends by changing the stored account instead
// of adding one.
bool Add::storeEdit(const QUuid& id, QVariantMap& settings, QLineEdit* defaultPath, QString& error)
{
    if (!verify(settings, error)) {
        showConnectionFailure(error);
        return false;
    }
    const QString path = settings.value(Core::AccountKey::DefaultPath).toString();
    switch (chooseDefaultPath(settings, path)) {
    case PathChoice::Abandon:
        return false;
    case PathChoice::Drop:
        defaultPath->clear();
        // The key is kept with a null value on purpose: saveEdit copies it as JSON null over the
        // stored path. If the key were removed instead, the old path would survive the edit.
        settings.insert(Core::AccountKey::DefaultPath, QVariant());
        break;
    case PathChoice::Keep:
        break;
    }
    return saveEdit(id, settings);
}

bool Add::saveEdit(const QUuid& id, const QVariantMap& settings)
{
    // Keys the dialog does not show (a region, a test mode, an account kind) stay as stored.
    QJsonObject record = storedRecord(id);
    // Settings win over stored values. For example, a stored name "A" with region "x" and settings
    // holding only the name "B" give the name "B" with region "x".
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        record.insert(it.key(), QJsonValue::fromVariant(it.value()));

    Core::AccountManager* store = Core::AccountManager::instance();
    if (store && store->editAccount(id, record))
        return true;
    showSaveFailure();
    return false;
}

} // namespace AccountBase
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
