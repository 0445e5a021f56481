#pragma once

#include "Foundation/cloudtype.h"

#include <QIcon>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {

class Account;
namespace Operation {
namespace Cloud {
class CallCancel;
}
} // namespace Operation

/// The user's storage accounts: every record of "accounts.json" in memory by identifier,
/// written back (mode 0600, replaced whole) when accounts are added, edited or removed,
/// each change announced by a signal. Also runs the checks the account dialogs need
/// before they store an account: a connection test, the same with the certificate trust
/// question, and whether a default path exists. GUI thread only; one check at a time.
class AccountManager : public QObject
{
    Q_OBJECT

public:
    /// Made on the first call as a child of the application object; null once that is gone.
    static AccountManager* instance();

    /// The path of "accounts.json"; empty when the configuration folder cannot be made.
    static QString filePath();

    QMap<QUuid, QSharedPointer<Account>>& accounts();

    /// Reads "accounts.json" unless accounts are loaded already. A file that does not
    /// parse as an array of records is copied aside first and not rewritten until then.
    void load();
    /// Writes every account's stored record; false (file unchanged) on any failure.
    bool save();
    /// Stores a new account; false, and the account not kept, when it cannot be saved.
    bool addAccount(const QSharedPointer<Account>& account);
    /// Replaces the account by one built from the plain record and saves; false, and the
    /// former account kept, when the record builds no account or the file is not written.
    bool editAccount(const QUuid& id, const QJsonObject& record);

    /// One container listing with the configuration: 0 success, 1 failure, 5 certificate
    /// problem; error receives the failure text on a non-zero code. A storage that does not
    /// answer within the network time-out fails with a text naming the address and the
    /// seconds; its request is ended then, as it is when the caller raises cancel.
    int testConnection(const QVariantMap& configuration, QString& error,
                       Operation::Cloud::CallCancel* cancel = nullptr);
    /// The test of the account dialogs: on a certificate problem of an account with an
    /// endpoint it asks whether to trust the server and, if trusted, tests once more.
    bool checkConnection(const QVariantMap& configuration, QString& error,
                         Operation::Cloud::CallCancel* cancel = nullptr);
    /// Whether "container/folder/.../" can be the account's default path. When the storage
    /// gave no answer (none within the network time-out, or cancel raised), false, and
    /// unanswered receives why; it is left as it is when the storage answered.
    bool checkDefaultPath(const QVariantMap& configuration, const QString& path, QString* unanswered = nullptr,
                          Operation::Cloud::CallCancel* cancel = nullptr);

    /// The configuration of the check in progress; empty when none runs.
    const QVariantMap& testSettings() const;

    /// Test seam: entries laid over the configuration of every check (an endpoint for the
    /// providers whose dialogs have none). Empty by default.
    static void setCheckOverrides(const QVariantMap& entries);

    /// Display name of a provider kind.
    static QString typeName(Cloud::Type type);
    /// The provider's logo (variant 0 lists, 4 dialog headers).
    static QIcon typeIcon(Cloud::Type type, int variant);

public slots:
    /// Asks the user, then deletes the account from the file and the map.
    bool removeAccount(const QUuid& id);

signals:
    void add(QUuid id);
    void update(QUuid id);
    void remove(QUuid id);
    void edit();
    void nameChanged(QString name, QUuid id);
    void defaultPathChanged(QString path, QUuid id);

private:
    explicit AccountManager(QObject* parent);

    bool confirmRemoval(const QString& name);
    bool keepDamagedFile(const QString& path, const QByteArray& content);
    static QVariantMap freshTestSettings(const QVariantMap& configuration);
    static QVariantMap& checkOverrides();

    // Holds plain secrets only while a check runs.
    QVariantMap m_testSettings;
    QMap<QUuid, QSharedPointer<Account>> m_accounts;
    // The file holds content that is not a list of accounts and could not be copied aside.
    bool m_fileUnsafe = false;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
