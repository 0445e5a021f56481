#pragma once

#include "Foundation/cloudtype.h"

#include <QDialog>
#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <functional>

class QDialogButtonBox;
class QFormLayout;
class QLineEdit;
class QPushButton;

namespace NRQ {
namespace Skovel {
namespace Core {
class Account;
namespace Operation {
namespace Cloud {
class CallCancel;
}
} // namespace Operation
} // namespace Core
namespace GUI {
namespace Settings {
namespace AccountBase {

/// The window every account dialog shares: the provider's logo and name, the form with the
/// display-name row, and Ok, Cancel and Test Connection. Also the steps of the common flow
/// (test, default-path check, storing) that the provider dialogs run.
class Add : public QDialog
{
    Q_OBJECT

public:
    Add(Cloud::Type type, QWidget* parent);

    /// Hands a new account to the account store; true when it was stored and saved.
    bool saveAccount(const QSharedPointer<Core::Account>& account);

    /// The default-path rule: empty stays empty, otherwise the text ends with "/".
    static QString defaultPathOf(const QString& text);

public slots:
    virtual void onAccept() = 0;
    virtual bool onTestConnection() = 0;

protected:
    QFormLayout* formLayout() const;
    QDialogButtonBox* buttonBox() const;
    QLineEdit* displayNameEdit() const;
    QPushButton* okButton() const;
    QPushButton* testButton() const;

    /// Enables or disables Ok and Test Connection together.
    void setButtonsEnabled(bool enabled);
    /// Adds a line-edit row below the last one.
    QLineEdit* addLineRow(const QString& label, bool secret, const QString& placeholder = QString());

    enum class PathCheck {
        Found,
        Missing,
        Unanswered // the storage gave no answer, or the dialog closed during the check
    };
    enum class PathChoice {
        Keep,
        Drop,
        Abandon // nothing is stored
    };

    /// The store's connection test; error receives the provider's message on failure.
    /// Closing the dialog ends it, request and all.
    bool verify(const QVariantMap& configuration, QString& error);
    /// The result of a Test Connection: the success or the error box; Ok follows the result.
    /// Nothing when the dialog closed during the test.
    void reportTest(bool success, const QString& error);
    /// The error box of a failed connection test; nothing when the dialog closed during it.
    void showConnectionFailure(const QString& error);
    /// What becomes of a default path: kept when empty or found, else the user's answer;
    /// abandoned when its check had no answer.
    PathChoice chooseDefaultPath(const QVariantMap& configuration, const QString& path);
    /// The store's check that the default path exists, ended by closing the dialog. A check
    /// the storage did not answer is told in an error box.
    PathCheck checkDefaultPath(const QVariantMap& configuration, const QString& path);
    /// The question after a default path was not found; true keeps the path.
    static bool askKeepMissingPath();

    /// The Ok of an Add dialog after its record was built: test, default-path check, store.
    /// True when the account was stored.
    bool storeNew(QJsonObject& record, QLineEdit* defaultPath, QString& error);
    /// The Ok of an Edit dialog: test, default-path check, then the stored record with the
    /// dialog's settings laid over it. True when the edit was saved.
    bool storeEdit(const QUuid& id, QVariantMap& settings, QLineEdit* defaultPath, QString& error);
    /// Stores a new account built from the record; a failed save is reported. True when saved.
    bool saveNew(const QJsonObject& record);
    /// Saves the edit: the stored record with the settings laid over it; a failed save is
    /// reported. True when saved.
    bool saveEdit(const QUuid& id, const QVariantMap& settings);

    /// The plain record of a stored account; empty when the store does not hold it.
    static QJsonObject storedRecord(const QUuid& id);

private:
    void showSaveFailure();
    /// Runs one check of the store under a cancel that closing the dialog raises.
    void runCheck(const std::function<void(Core::Operation::Cloud::CallCancel&)>& check);

    QFormLayout* m_form = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QLineEdit* m_displayName = nullptr;
    // The dialog closed while the last check ran: nothing of its flow follows.
    bool m_closedDuringCheck = false;
};

} // namespace AccountBase
} // namespace Settings
} // namespace GUI
} // namespace Skovel
} // namespace NRQ
