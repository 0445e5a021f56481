#pragma once

#include <QString>

class QUuid;

namespace NRQ {
namespace Utitlity {

/// The two text forms of a uuid: braced (38 characters) and bare (36).
class Uuid2String
{
public:
    static QString classic(const QUuid& uuid);
    static QString windows(const QUuid& uuid);
};

} // namespace Utitlity
} // namespace NRQ
