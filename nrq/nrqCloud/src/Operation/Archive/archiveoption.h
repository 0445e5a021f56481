#pragma once

#include <QJsonObject>
#include <QtGlobal>

namespace NRQ {
namespace Cloud {
namespace Api {

/// How to ask a provider for the restore of an archived object, and how often to look
/// whether the restored copy is there. toJson() is the "options" of a restore request.
class ArchiveOption
{
public:
    ArchiveOption();
    virtual ~ArchiveOption();

    virtual bool isValid() const = 0;
    virtual QJsonObject toJson() const = 0;
    /// Seconds from the restore request to the first readiness check.
    virtual qint64 firstCheckInterval() const = 0;
    /// Seconds between later readiness checks.
    virtual qint64 checkInterval() const = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
