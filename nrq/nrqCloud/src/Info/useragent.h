#pragma once

#include <QString>

class QVersionNumber;

namespace NRQ {
namespace Cloud {
namespace Info {

/// Fills %1 .. %<segments> of a user-agent pattern with the leading segments
/// of a version, in order; a segment the version lacks counts as 0.
QString versionedUserAgent(const QString& pattern, const QVersionNumber& version, int segments);

} // namespace Info
} // namespace Cloud
} // namespace NRQ
