// Account records: which class holds which kind, which key is protected, the stored form
// read back unchanged, plain stored secrets protected for the next save, and a stored
// secret that does not decrypt.

#include "Core/account.h"
#include "Core/amazons3likeaccount.h"
#include "Core/System/passwordprotection.h"

#include "../../nrqCloud/Foundation/Connection/connectionfixtures.h"
#include "skoveltest.h"

#include <QtTest>

using NRQ::Skovel::Core::Account;
using NRQ::Skovel::Core::AmazonS3LikeAccount;

namespace {

// A complete record with a fresh CloudId on each call. With an empty secretKey the record has no
// secret entry at all, which is not the same as an entry with an empty value.
QJsonObject record(const QString& type, const QString& secretKey, const QString& secret)
{
    QJsonObject r{{"Name", "Work"},
                  {"CloudId", QUuid::createUuid().toString()},
                  {"CloudType", type},
                  {"DefaultPath", "bucket/folder/"}};
    if (!secretKey.isEmpty())
        r.insert(secretKey, secret);
    return r;
}

} // namespace

class TestAccount : public QObject
{
    Q_OBJECT

private slots:
    void protectedKeyPerKind_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("secretKey");
        QTest::addColumn<bool>("s3Like");

        QTest::newRow("AmazonS3") << "AmazonS3" << "SecretKey" << true;
        QTest::newRow("AmazonS3Chinese") << "AmazonS3Chinese" << "SecretKey" << true;
        QTest::newRow("S3Compatible") << "S3Compatible" << "SecretKey" << true;
        QTest::newRow("Scality") << "Scality" << "SecretKey" << true;
        QTest::newRow("Minio") << "Minio" << "SecretKey" << true;
        QTest::newRow("Pellox") << "Pellox" << "SecretKey" << true;
        QTest::newRow("AzureBlob") << "AzureBlob" << "Password" << false;
        QTest::newRow("BackBlaze") << "BackBlaze" << "ApplicationKey" << false;
        QTest::newRow("Sftp") << "Sftp" << "Password" << false;
    }

    // Follows one secret through typed record, stored form and reading back. createNew() takes the
    // secret as plain text and protects it; fromStored() must recognise a secret that is protected
    // already.
    void protectedKeyPerKind()
    {
        QFETCH(QString, type);
        QFETCH(QString, secretKey);
        QFETCH(bool, s3Like);

        // Has a non-ASCII letter and the Base64 characters slash, plus and equals sign, and must
        // still be taken as plain text.
        const QString secret = QStringLiteral("pässword/+=1");
        const QJsonObject typed = record(type, secretKey, secret);
        const QSharedPointer<Account> first = Account::createNew(typed);
        // Made from the same record as the first, so a difference between their stored secrets can
        // come only from the encryption.
        const QSharedPointer<Account> second = Account::createNew(typed);
        QVERIFY(first && second);
        QCOMPARE(bool(first.dynamicCast<AmazonS3LikeAccount>()), s3Like);

        const QString stored = first->storedRecord().value(secretKey).toString();
        QVERIFY(stored != secret);
        // Differing from the typed text is not enough: the stored value must also have the form
        // that a later load recognises.
        QVERIFY(NRQ::Skovel::Core::isProtectedText(stored.toLatin1()));
        // Each account encrypts with an IV of its own, so equal secrets cannot be spotted by
        // comparing stored records.
        QVERIFY(stored != second->storedRecord().value(secretKey).toString());
        QCOMPARE(first->record().value(secretKey).toString(), secret);
        QCOMPARE(second->record().value(secretKey).toString(), secret);
        // configuration() carries the plain secret too, just as record() does, so neither may be
        // written to a log or a file.
        QCOMPARE(first->configuration().value(secretKey).toString(), secret);
        // Everything but the secret is as typed.
        QJsonObject rest = first->storedRecord();
        // The secret is taken out of both sides, because its stored text is different on each run.
        rest.remove(secretKey);
        QJsonObject typedRest = typed;
        typedRest.remove(secretKey);
        QCOMPARE(rest, typedRest);

        // Read back from the file: not protected a second time.
        const QSharedPointer<Account> loaded = Account::fromStored(first->storedRecord());
        // Encrypting again would give another text because of the new IV, so equal records show
        // that fromStored() kept the secret untouched.
        QCOMPARE(loaded->storedRecord(), first->storedRecord());
        QCOMPARE(loaded->record().value(secretKey).toString(), secret);
    }

    void kindsWithoutSecretKeepTheirRecord()
    {
        // The helper's secret arguments serve here to add an ordinary entry, Path. This kind has
        // no protected key, so the entry must come back in plain from both storedRecord() and
        // record().
        const QJsonObject r = record(QStringLiteral("FileSystem"), QStringLiteral("Path"), QStringLiteral("/data"));
        const QSharedPointer<Account> account = Account::createNew(r);
        QCOMPARE(account->storedRecord(), r);
        QCOMPARE(account->record(), r);
        QCOMPARE(account->type(), NRQ::Cloud::TypeFileSystem);
    }

    void requiredKeys_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("Name") << "Name";
        QTest::newRow("CloudId") << "CloudId";
        QTest::newRow("CloudType") << "CloudType";
    }

    void requiredKeys()
    {
        QFETCH(QString, missing);
        QJsonObject r = record(QStringLiteral("S3Compatible"), QStringLiteral("SecretKey"), QStringLiteral("s"));
        // The record is complete but for this one key, so the null result is due to it alone. Both
        // ways of making an account refuse such a record.
        r.remove(missing);
        QVERIFY(!Account::createNew(r));
        QVERIFY(!Account::fromStored(r));
    }

    // The required keys must be present, but their values need not be valid: an unreadable CloudId
    // gives a null id and an unknown CloudType gives TypeNone, and the account is still made.
    void accessors()
    {
        QJsonObject r = record(QStringLiteral("Nonsense"), QString(), QString());
        r.insert("CloudId", "not an id");
        const QSharedPointer<Account> account = Account::fromStored(r);
        QVERIFY(account);
        QVERIFY(account->id().isNull());
        QCOMPARE(account->type(), NRQ::Cloud::TypeNone);
        QCOMPARE(account->name(), QStringLiteral("Work"));
        QCOMPARE(account->defaultPath(), QStringLiteral("bucket/folder/"));
    }

    void s3RecordWithoutSecret()
    {
        const QJsonObject r = record(QStringLiteral("AmazonS3"), QString(), QString());
        const QSharedPointer<Account> account = Account::fromStored(r);
        // With no SecretKey there is nothing to decrypt, and record() must not add an empty entry
        // for it.
        QCOMPARE(account->record(), account->storedRecord());
    }

    // A secret written in plain by hand or by an older build is used, and protected so the
    // next save stores it protected.
    void plainStoredSecretIsProtectedForTheNextSave()
    {
        // 15 characters, while the shortest protected text has 44, so this cannot be taken for
        // one.
        const QJsonObject r = record(QStringLiteral("BackBlaze"), QStringLiteral("ApplicationKey"),
                                     QStringLiteral("K001plainkeyXYZ"));
        const QSharedPointer<Account> account = Account::fromStored(r);
        QCOMPARE(account->record().value("ApplicationKey").toString(), QStringLiteral("K001plainkeyXYZ"));
        const QString stored = account->storedRecord().value("ApplicationKey").toString();
        QVERIFY(NRQ::Skovel::Core::isProtectedText(stored.toLatin1()));
        // A second round through fromStored() shows that the secret was protected exactly once:
        // one decryption gives the plain key again.
        QCOMPARE(Account::fromStored(account->storedRecord())->record().value("ApplicationKey").toString(),
                 QStringLiteral("K001plainkeyXYZ"));
    }

    void undecryptableSecretGivesAnEmptyValue()
    {
        // The protected form, but not made with this key: it cannot be decrypted.
        const QString foreign = QString::fromLatin1(QByteArray(48, '\x5a').toBase64());
        // 48 bytes have the right shape, an IV and two blocks, so the value counts as protected
        // and is not encrypted again as if it were plain.
        const QJsonObject r = record(QStringLiteral("S3Compatible"), QStringLiteral("SecretKey"), foreign);
        ConnectionFixtures::LogCapture log;
        const QSharedPointer<Account> account = Account::fromStored(r);
        // The stored text is kept although it cannot be read, so saving the account does not
        // destroy a secret that another key may still open.
        QCOMPARE(account->storedRecord(), r);
        const QJsonObject plain = account->record();
        QCOMPARE(plain.value("SecretKey").toString(), QString());
        // The capture also covers fromStored() and storedRecord(), so one line is all that loading
        // and reading together may write.
        QCOMPARE(log.matching(QStringLiteral("Stored secret cannot be decrypted, account:")).size(), 1);
        // The log line names the account, never the value.
        for (const QString& line : log.all())
            QVERIFY(!line.contains(foreign));
    }

    void secretIsReadUpToItsFirstZeroByte()
    {
        QJsonObject r = record(QStringLiteral("S3Compatible"), QString(), QString());
        // The length of 7 is given because a QByteArray made from the literal alone would end at
        // the zero byte, and the encrypted value would then already be just the first three
        // letters.
        r.insert("SecretKey", QString::fromLatin1(NRQ::Skovel::Core::encryptPassword(QByteArray("abc\0def", 7))));
        QCOMPARE(Account::fromStored(r)->record().value("SecretKey").toString(), QStringLiteral("abc"));
    }
};

SKOVEL_TEST_MAIN(TestAccount)

#include "tst_account.moc"
