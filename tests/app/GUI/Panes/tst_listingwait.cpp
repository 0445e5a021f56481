// The wait for a cloud listing before a row is selected ends when the listing ends, when
// the model goes away and when its time limit passes (a short limit here, no timing).

#include "Core/account.h"
#include "GUI/Panes/listingwait.h"
#include "Models/cloudcontentmodel.h"

#include "skoveltest.h"

#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using NRQ::Skovel::GUI::ListingWait;
using NRQ::Skovel::Models::CloudContentModel;

// Runs ListingWait::waitFor() against a real model and brings about each ending by hand. Signals
// and deletion are queued on zero timers, so they happen once the wait is running an event loop.
// The limit is shared by all cases, so it is put back after each one.
class TestListingWait : public QObject
{
    Q_OBJECT

private:
    // The caller owns the returned model and must delete it.
    CloudContentModel* newModel()
    {
        const QJsonObject record{{"Name", "Wait"},          {"CloudId", QUuid::createUuid().toString()},
                                 {"CloudType", "S3Compatible"}, {"Endpoint", "http://127.0.0.1:9"},
                                 {"AccessKey", "a"},           {"SecretKey", "s"},
                                 {"DefaultPath", ""}};
        const QSharedPointer<NRQ::Skovel::Core::Account> account = NRQ::Skovel::Core::Account::createNew(record);
        return CloudContentModel::create(account, account->id(), nullptr);
    }

private slots:
    // Without this, the limit of 1 set by endsAfterItsLimit() would carry over into later cases.
    void cleanup() { ListingWait::setLimit(120000); }

    void endsWhenTheListingEnds()
    {
        std::unique_ptr<CloudContentModel> model(newModel());
        QVERIFY(model);
        QTimer::singleShot(0, model.get(), [m = model.get()] { emit m->complite(); });
        QCOMPARE(ListingWait::waitFor(model.get()), ListingWait::End::Listed);
        // An error also gives Listed: the value says that the listing ended, not that it
        // succeeded.
        QTimer::singleShot(0, model.get(), [m = model.get()] { emit m->error("refused"); });
        QCOMPARE(ListingWait::waitFor(model.get()), ListingWait::End::Listed);
    }

    void endsWhenTheModelGoes()
    {
        CloudContentModel* model = newModel();
        // The timer deletes the model, so a unique_ptr here would free it twice.
        QTimer::singleShot(0, [model] { delete model; });
        QCOMPARE(ListingWait::waitFor(model), ListingWait::End::ModelGone);
        QCOMPARE(ListingWait::waitFor(nullptr), ListingWait::End::ModelGone);
    }

    void endsAfterItsLimit()
    {
        std::unique_ptr<CloudContentModel> model(newModel());
        // No signal is queued in this case, which leaves the limit to end the wait.
        ListingWait::setLimit(1);
        QCOMPARE(ListingWait::waitFor(model.get()), ListingWait::End::TimedOut);
    }
};

SKOVEL_TEST_MAIN(TestListingWait)
#include "tst_listingwait.moc"
