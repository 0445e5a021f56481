#include "Utility/timeduraton.h"

namespace NRQ {
namespace Utitlity {

namespace {
constexpr qint64 kSecondsPerDay = 86400;
}

QString TimeDuraton::toString(int seconds)
{
    // Plain arithmetic rather than calendar time: a duration has fixed
    // 24-hour days, whatever daylight-saving changes fall on today's date.
    // Floor division keeps the remainder in [0, 86400) for negative input.
    const qint64 total = seconds;
    qint64 days = total / kSecondsPerDay;
    qint64 rest = total % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg(rest / 3600, 2, 10, QLatin1Char('0'))
                             .arg(rest / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(rest % 60, 2, 10, QLatin1Char('0'));
    if (days == 0)
        return time;
    return QStringLiteral("%1.%2").arg(days).arg(time);
}

} // namespace Utitlity
} // namespace NRQ
