// The factory: the Add and Edit dialog class of each of the six provider types, as sheets
// of their parent, and null for every other type.

#include "GUI/Accounts/accountbase.h"
#include "GUI/Accounts/accountdialogfactory.h"

#include "skoveltest.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QScopedPointer>
#include <QtTest>

using NRQ::Skovel::GUI::Settings::AccountDialogFactory;
using Dialog = NRQ::Skovel::GUI::Settings::AccountBase::Add;

// A table-driven test asks the factory for one Add and one Edit dialog per provider and tells the
// concrete classes apart by their meta-object names, so no provider's own header is needed. A
// second test sweeps plain integers through the same two calls and expects null wherever no dialog
// exists. The metatype declaration lets the enum travel as a column of the table.
Q_DECLARE_METATYPE(NRQ::Cloud::Type)

class TestAccountDialogFactory : public QObject
{
    Q_OBJECT

private slots:
    void providers_data()
    {
        QTest::addColumn<NRQ::Cloud::Type>("type");
        QTest::addColumn<QString>("addClass");
        QTest::addColumn<QString>("editClass");
        // className() gives the fully qualified name, so each expected value needs this prefix. A
        // dialog class without Q_OBJECT would report its base class's name and fail the
        // comparison.
        const QString ns = QStringLiteral("NRQ::Skovel::GUI::Settings::");
        QTest::newRow("Amazon S3") << NRQ::Cloud::TypeAmazonS3 << ns + "AccountAmazonS3::Add"
                                   << ns + "AccountAmazonS3::Edit";
        QTest::newRow("Azure Blob") << NRQ::Cloud::TypeAzureBlob << ns + "Azure::Add" << ns + "Azure::Edit";
        QTest::newRow("S3 Compatible") << NRQ::Cloud::TypeS3Compatible << ns + "AccountS3Compatible::Add"
                                       << ns + "AccountS3Compatible::Edit";
        QTest::newRow("Minio") << NRQ::Cloud::TypeMinio << ns + "AccountMinio::Add" << ns + "AccountMinio::Edit";
        QTest::newRow("Pellox") << NRQ::Cloud::TypePellox << ns + "Pellox::Add" << ns + "Pellox::Edit";
        QTest::newRow("Backblaze B2") << NRQ::Cloud::TypeBackBlaze << ns + "AccountBackBlaze::Add"
                                      << ns + "AccountBackBlaze::Edit";
    }

    void providers()
    {
        QFETCH(NRQ::Cloud::Type, type);
        QFETCH(QString, addClass);
        QFETCH(QString, editClass);
        // Declared before the dialogs and owning both as their QObject parent, so they are deleted
        // even when a failed check leaves the function early.
        QWidget parent;
        AccountDialogFactory factory;

        Dialog* add = factory.createAddDialog(type, &parent);
        QVERIFY(add);
        QCOMPARE(QString::fromLatin1(add->metaObject()->className()), addClass);
        QCOMPARE(add->parentWidget(), &parent);
        // Qt::Sheet is made of several bits, one of them shared with every ordinary window.
        // Comparing the masked value with the whole flag demands all of them, where a plain truth
        // test would accept any window.
        QCOMPARE(add->windowFlags() & Qt::Sheet, Qt::Sheet);
        QCOMPARE(add->windowTitle(), QStringLiteral("Add account"));

        Dialog* edit = factory.createEditDialog(type, QUuid::createUuid(), &parent);
        QVERIFY(edit);
        QCOMPARE(QString::fromLatin1(edit->metaObject()->className()), editClass);
        QCOMPARE(edit->parentWidget(), &parent);
        QCOMPARE(edit->windowFlags() & Qt::Sheet, Qt::Sheet);
        QCOMPARE(edit->windowTitle(), QStringLiteral("Edit account"));
        // An id the store does not hold gives empty fields, so nothing can be saved.
        QVERIFY(!edit->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled());
    }

    void otherTypesGiveNothing()
    {
        AccountDialogFactory factory;
        // The values the sweep must skip. A provider that gains dialogs needs its number here as
        // well as a row in the table above, or the sweep fails on the dialog it gets.
        const QSet<int> withDialogs{2, 3, 11, 21, 29, 31};
        for (int value = -1; value <= 40; ++value) {
            if (withDialogs.contains(value))
                continue;
            const auto type = static_cast<NRQ::Cloud::Type>(value);
            QVERIFY2(!factory.createAddDialog(type, nullptr), qPrintable(QString::number(value)));
            QVERIFY2(!factory.createEditDialog(type, QUuid::createUuid(), nullptr), qPrintable(QString::number(value)));
        }
    }
};

SKOVEL_TEST_MAIN(TestAccountDialogFactory)

#include "tst_accountdialogfactory.moc"
