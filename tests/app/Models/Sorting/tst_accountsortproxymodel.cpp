// The account order: by provider rank, then by name without regard to case; unknown
// providers rank with Amazon S3; ids never compare; after a rename the order stays until
// the next sort; added accounts are placed by rank.

#include "Models/Sorting/accountsortproxymodel.h"
#include "Models/accountmodel.h"

#include "accountstestsupport.h"
#include "skoveltest.h"

#include <QAbstractItemModelTester>
#include <QtTest>

using NRQ::Skovel::Models::AccountModel;
using NRQ::Skovel::Models::Sorting::AccountSortProxyModel;
using namespace AccountsTest;

namespace {

// Pads n with zeros to eight decimal digits for the first group, so id(3) is
// "{00000003-1111-4111-8111-111111111111}". Different n give different ids, and a larger n gives a
// larger id.
QString id(int n)
{
    return QUuid(QStringLiteral("{%1-1111-4111-8111-111111111111}").arg(n, 8, 10, QLatin1Char('0'))).toString();
}

// Reads column 1, the account name, from the top row down. Called on the proxy it gives the sorted
// order, since the rows are asked for through the model passed in.
QStringList names(const QAbstractItemModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 1).data().toString();
    return out;
}

} // namespace

// Both cases put the proxy over a real AccountModel and compare the names seen through it, with a
// model tester watching the proxy's signals.
class TestAccountSortProxyModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case and each data row, so the accounts of one row are not there for the
    // next.
    void init() { reset(); }

    void order_data()
    {
        QTest::addColumn<QStringList>("accounts"); // "name:type", added in this order
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("rank then name") << QStringList{"b:AzureBlob", "A:AzureBlob", "C:AmazonS3"}
                                        << QStringList{"C", "A", "b"};
        QTest::newRow("every ranked type")
            << QStringList{"s:S3Compatible", "m:Minio", "p:Pellox", "k:BackBlaze", "z:AzureBlob", "a:AmazonS3"}
            << QStringList{"a", "z", "k", "p", "m", "s"};
        // With GoogleStorage on the same rank as AmazonS3, the name decides between them: "goo"
        // before "Zed".
        QTest::newRow("unknown ranks with Amazon") << QStringList{"Zed:AmazonS3", "b:AzureBlob", "goo:GoogleStorage"}
                                                   << QStringList{"goo", "Zed", "b"};
        // "Alpha" is a prefix of "ALPHA2" once case is ignored and so comes first; compared with
        // case, 'L' sorts before 'l' and would turn the two round.
        QTest::newRow("case does not count") << QStringList{"beta:Minio", "Alpha:Minio", "ALPHA2:Minio"}
                                             << QStringList{"Alpha", "ALPHA2", "beta"};
    }

    void order()
    {
        QFETCH(QStringList, accounts);
        QFETCH(QStringList, sorted);
        // Ids count up in the order of adding: "b:AzureBlob" as the first entry becomes id(1),
        // name "b", type "AzureBlob".
        int n = 0;
        for (const QString& account : qAsConst(accounts))
            QVERIFY(add(id(++n), account.section(':', 0, 0), account.section(':', 1)));
        AccountModel model;
        AccountSortProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&model);
        // An added account reaches the proxy's sort through this connection, which the test has to
        // make itself.
        connect(&model, &AccountModel::add, &proxy, &AccountSortProxyModel::onSorting);
        model.load();
        proxy.onSorting();
        QCOMPARE(names(proxy), sorted);
        // Ids never compare as less: sorting by them keeps the order.
        proxy.sort(0);
        QCOMPARE(names(proxy), sorted);
    }

    void followsAdditionsAndRenames()
    {
        QVERIFY(add(id(1), "b", "AzureBlob"));
        QVERIFY(add(id(2), "C", "AmazonS3"));
        AccountModel model;
        AccountSortProxyModel proxy;
        QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester sourceTester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&model);
        connect(&model, &AccountModel::add, &proxy, &AccountSortProxyModel::onSorting);
        model.load();
        // No direct onSorting() call precedes this check, unlike in order().
        QCOMPARE(names(proxy), (QStringList{"C", "b"}));
        QVERIFY(add(id(3), "A", "AzureBlob"));
        // "A" joins "b" on the Azure rank and goes before it by name, though it was added last.
        QCOMPARE(names(proxy), (QStringList{"C", "A", "b"}));

        // A rename shows at once but does not re-sort.
        QJsonObject plain = store().accounts().value(QUuid(id(3)))->record();
        plain.insert("Name", "z");
        store().editAccount(QUuid(id(3)), plain);
        // "z" stands where "A" stood, ahead of "b", until onSorting() runs below.
        QCOMPARE(names(proxy), (QStringList{"C", "z", "b"}));
        proxy.onSorting();
        QCOMPARE(names(proxy), (QStringList{"C", "b", "z"}));

        // The answer has to be in place before removeAccount() runs: a modal box holds its caller
        // until a button is pressed.
        SkovelTest::ModalAnswer answer(SkovelTest::ModalAnswer::pressButton(QMessageBox::Ok));
        QVERIFY(store().removeAccount(QUuid(id(2))));
        QCOMPARE(names(proxy), (QStringList{"b", "z"}));
    }
};

SKOVEL_TEST_MAIN(TestAccountSortProxyModel)

#include "tst_accountsortproxymodel.moc"
