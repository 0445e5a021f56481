#pragma once

// Holds the uploads the limiter paces in a known state: its clock stands still, so they
// share one second's budget of bytes and then wait for a second that does not come (asleep
// on the wall clock, so nothing spins) until release() lifts the limit. A test then looks
// at an upload that is under way, and stays so while it looks.

#include "Foundation/Utility/bandwidth.h"

#include "fakeclock.h"

#include <QThread>

namespace HeldBandwidth {

/// From now on the uploads get bytes in all, then wait.
inline void holdAfter(qint64 bytes)
{
    // Never destroyed: a waiting upload may still be in its sleep when it is released.
    static NrqTest::FakeClock still;
    still.onSleep = [](qint64 ms) {
        QThread::msleep(static_cast<unsigned long>(ms));
        return false;
    };
    NRQ::Cloud::Utility::Bandwidth* limiter = NRQ::Cloud::Utility::Bandwidth::instance();
    limiter->setNetworkMaxSpeed(bytes);
    limiter->setClock(still.now(), still.sleeper());
    limiter->refresh();
}

/// No limit, and the limiter's own clock again.
inline void release()
{
    NRQ::Cloud::Utility::Bandwidth* limiter = NRQ::Cloud::Utility::Bandwidth::instance();
    limiter->setNetworkMaxSpeed(0);
    limiter->setClock({}, {});
}

} // namespace HeldBandwidth
