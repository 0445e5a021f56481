/*
 * Keeps one account's JSON record with its provider secret encrypted in memory, and decrypts it
 * only into copies. The factories all end in create(), which checks the required keys and picks
 * the class by cloud type; the constructor then brings the secret into protected form.
 * secretKeyOf() tells both the constructor and record() which entry that is, so the two cannot
 * disagree about the key.
 */
#include "Core/account.h"

#include "Core/accountkeys.h"
#include "Core/amazons3likeaccount.h"
#include "Core/System/passwordprotection.h"
#include "Log/nrqdebug.h"

namespace NRQ {
namespace Skovel {
namespace Core {

namespace {

QString plainText(const QByteArray& bytes)
{
    // Cuts at the first zero byte, so "ab" followed by zero bytes reads as "ab"; without a zero
    // byte the whole array is taken.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

QSharedPointer<Account> Account::create(const QJsonObject& record, bool stored)
{
    if (!record.contains(AccountKey::CloudId) || !record.contains(AccountKey::CloudType)
        || !record.contains(AccountKey::Name))
        return QSharedPointer<Account>();
    const Cloud::Type type = Cloud::cloudTypeFromName(record.value(AccountKey::CloudType).toString());
    if (Cloud::S3CompatibleTypes.contains(type) || Cloud::AmazonS3Types.contains(type))
        return QSharedPointer<Account>(new AmazonS3LikeAccount(record, stored, type));
    return QSharedPointer<Account>(new Account(record, stored, type));
}

QSharedPointer<Account> Account::createNew(const QJsonObject& record)
{
    return create(record, false);
}

QSharedPointer<Account> Account::fromStored(const QJsonObject& record)
{
    return create(record, true);
}

Account::Account(const QJsonObject& record, bool stored, Cloud::Type type)
    : m_type(type)
    , m_record(record)
{
    // The type comes as a parameter because create() has already worked it out from the record to
    // choose the class.
    const QString key = secretKeyOf(type);
    // A kind without a secret, or a record that lacks the entry, is kept as it came; no empty
    // secret is added.
    if (key.isEmpty() || !m_record.contains(key))
        return;
    const QByteArray value = m_record.value(key).toString().toUtf8();
    // A stored value without the protected form was written in plain (by hand or by an
    // older build): it is protected now, so the next save stores it protected.
    if (stored && isProtectedText(value))
        return;
    if (stored)
        NrqDebug("SKV").infoH() << "Plain stored secret is protected at the next save, account:"
                                << m_record.value(AccountKey::CloudId).toString();
    // A secret from a dialog is encrypted whatever it looks like, since only stored values go
    // through the form test above.
    m_record.insert(key, QString::fromLatin1(Core::encryptPassword(value)));
}

Account::~Account() = default;

QString Account::secretKeyOf(Cloud::Type type)
{
    // The same test as in create(), so the kinds built as AmazonS3LikeAccount are the ones that
    // use the S3 secret key.
    if (Cloud::S3CompatibleTypes.contains(type) || Cloud::AmazonS3Types.contains(type))
        return Cloud::Config::S3::SecretKey;
    switch (type) {
    case Cloud::TypeAzureBlob:
        return Cloud::Config::AzureBlob::Password;
    case Cloud::TypeBackBlaze:
        return Cloud::Config::BackBlaze::ApplicationKey;
    case Cloud::TypeSftp:
        return Cloud::Config::Sftp::Password;
    default:
        return QString();
    }
}

QUuid Account::id() const
{
    return QUuid(m_record.value(AccountKey::CloudId).toString());
}

QString Account::name() const
{
    return m_record.value(AccountKey::Name).toString();
}

QString Account::defaultPath() const
{
    return m_record.value(AccountKey::DefaultPath).toString();
}

Cloud::Type Account::type() const
{
    return m_type;
}

QJsonObject Account::record() const
{
    return revealed(secretKeyOf(m_type));
}

QJsonObject Account::storedRecord() const
{
    return m_record;
}

QVariantMap Account::configuration() const
{
    return record().toVariantMap();
}

QJsonObject Account::revealed(const QString& key) const
{
    QJsonObject copy = m_record;
    if (key.isEmpty() || !copy.contains(key))
        return copy;
    bool ok = false;
    const QByteArray plain = Core::decryptPassword(copy.value(key).toString().toUtf8(), &ok);
    if (!ok)
        NrqDebug("SKV").error() << "Stored secret cannot be decrypted, account:" << id().toString();
    // Only the copy changes. After a failed decryption the key stays with an empty value, while
    // m_record still holds the stored text, so saving does not lose it.
    copy.insert(key, ok ? plainText(plain) : QString());
    return copy;
}

QByteArray Account::encryptPassword(const QByteArray& plain)
{
    return Core::encryptPassword(plain);
}

QByteArray Account::decryptPassword(const QByteArray& text)
{
    return Core::decryptPassword(text);
}

} // namespace Core
} // namespace Skovel
} // namespace NRQ

