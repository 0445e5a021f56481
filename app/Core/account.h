#pragma once

#include "Foundation/cloudtype.h"

#include <QJsonObject>
#include <QSharedPointer>
#include <QString>
#include <QUuid>
#include <QVariantMap>

namespace NRQ {
namespace Skovel {
namespace Core {

/// One storage account: its record as stored in "accounts.json", with the provider
/// secret protected. Immutable; shared by pointer. record() hands out a copy with the
/// secret in plain, which is the account's cloud configuration.
class Account
{
public:
    /// A new account from a record in stored form (stored true, as read from the file) or
    /// with its secret in plain (as a dialog fills it); null without "CloudId",
    /// "CloudType" or "Name". S3-family kinds give an AmazonS3LikeAccount.
    static QSharedPointer<Account> create(const QJsonObject& record, bool stored);
    static QSharedPointer<Account> createNew(const QJsonObject& record);
    static QSharedPointer<Account> fromStored(const QJsonObject& record);

    virtual ~Account();

    /// The identifier from "CloudId"; null when that is not an identifier.
    QUuid id() const;
    QString name() const;
    QString defaultPath() const;
    Cloud::Type type() const;

    /// A copy of the record with the provider secret in plain. A stored secret that does
    /// not decrypt gives an empty value (and a log line).
    virtual QJsonObject record() const;
    /// A copy of the record as stored, the secret protected.
    virtual QJsonObject storedRecord() const;
    /// record() as a cloud configuration.
    QVariantMap configuration() const;

    /// The record key of the provider secret of a kind; empty for kinds without one.
    static QString secretKeyOf(Cloud::Type type);

    static QByteArray encryptPassword(const QByteArray& plain);
    static QByteArray decryptPassword(const QByteArray& text);

    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

protected:
    Account(const QJsonObject& record, bool stored, Cloud::Type type);

    /// The record with the value under key decrypted.
    QJsonObject revealed(const QString& key) const;

private:
    Cloud::Type m_type;
    QJsonObject m_record;
};

} // namespace Core
} // namespace Skovel
} // namespace NRQ
