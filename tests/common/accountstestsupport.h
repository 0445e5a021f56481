#pragma once

// Accounts for the tests of the account list: stored records of the store's file, written
// into the test's home, and the store emptied between tests.

#include "Core/account.h"
#include "Core/accountmanager.h"

#include "Foundation/cloudtype.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace AccountsTest {

inline QJsonObject record(const QString& id, const QString& name, const QString& type)
{
    using NRQ::Skovel::Core::Account;
    return QJsonObject{{"Name", name},         {"CloudId", id},       {"CloudType", type}, {"DefaultPath", ""},
                       {"AccessKey", "ak"},    {"AccountName", "an"},
                       {"SecretKey", QString::fromLatin1(Account::encryptPassword("sk"))}};
}

inline NRQ::Skovel::Core::AccountManager& store()
{
    return *NRQ::Skovel::Core::AccountManager::instance();
}

/// Empties the store and its file.
inline void reset()
{
    store().accounts().clear();
    QDir(QDir::homePath() + QStringLiteral("/.Pellox")).removeRecursively();
}

inline bool writeFile(const QJsonArray& records)
{
    const QString path = NRQ::Skovel::Core::AccountManager::filePath();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(QJsonDocument(records).toJson()) > 0;
}

inline bool add(const QString& id, const QString& name, const QString& type)
{
    return store().addAccount(NRQ::Skovel::Core::Account::fromStored(record(id, name, type)));
}

} // namespace AccountsTest
