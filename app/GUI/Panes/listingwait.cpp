/*
 * Blocks the caller in a nested event loop until the model reports completion or an error, is
 * destroyed, or a timer runs out. The limit is one atomic value shared by the whole process and
 * read when a wait starts, so changing it affects later waits only.
 */
#include "GUI/Panes/listingwait.h"

#include "Models/cloudcontentmodel.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace GUI {

namespace {

std::atomic<int>& limitMs()
{
    // Long enough for a folder of many pages, short enough that a lost answer frees the pane.
    static std::atomic<int> value{120000};
    return value;
}

} // namespace

ListingWait::End ListingWait::waitFor(Models::CloudContentModel* model)
{
    if (!model)
        return End::ModelGone;
    QPointer<Models::CloudContentModel> guard(model);
    // Stands when the timer ends the loop, since the timer only quits it.
    End end = End::TimedOut;
    QEventLoop loop;
    QObject::connect(model, &Models::CloudContentModel::complite, &loop, [&] {
        end = End::Listed;
        loop.quit();
    });
    // A failed listing has ended too, so Listed does not promise any rows.
    QObject::connect(model, &Models::CloudContentModel::error, &loop, [&] {
        end = End::Listed;
        loop.quit();
    });
    QObject::connect(model, &QObject::destroyed, &loop, [&] {
        end = End::ModelGone;
        loop.quit();
    });
    QTimer limiter;
    limiter.setSingleShot(true);
    QObject::connect(&limiter, &QTimer::timeout, &loop, &QEventLoop::quit);
    limiter.start(limit());
    loop.exec();
    // The model can also go after its signal had set Listed but before exec() returned.
    if (!guard)
        return End::ModelGone;
    return end;
}

void ListingWait::setLimit(int milliseconds)
{
    limitMs().store(milliseconds);
}

int ListingWait::limit()
{
    return limitMs().load();
}

} // namespace GUI
} // namespace Skovel
} // namespace NRQ
