#pragma once

#include <QString>

namespace NRQ {
namespace Utitlity {

/// Text form of a duration in seconds: "hh:mm:ss", or "d.hh:mm:ss" from one day on.
class TimeDuraton
{
public:
    static QString toString(int seconds);
};

} // namespace Utitlity
} // namespace NRQ
