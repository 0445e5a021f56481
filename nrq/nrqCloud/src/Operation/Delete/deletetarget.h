#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {

/// What a delete accepts as the listing record of its target.
class DeleteTarget
{
public:
    /// True when the record names an object: a "Name" text that is more than slashes.
    /// A record without one would address the container itself on S3-style providers.
    static bool isNamed(const QJsonObject& object);
    /// True when every entry is a record that isNamed.
    static bool allNamed(const QJsonArray& objects);
};

} // namespace Cloud
} // namespace NRQ
