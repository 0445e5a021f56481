#pragma once

#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// A B2 bucket as the rest of the system names it: one container text holding the
/// bucket name (for download addresses) and the bucket id (for interface calls),
/// joined by "|".
class BackBlazeBucket
{
public:
    BackBlazeBucket(const QString& name, const QString& id);
    /// Splits at "|": the first piece is the name, the second the id; a text without
    /// "|" gives that text as the name and an empty id.
    explicit BackBlazeBucket(const QString& container);

    /// "name|id".
    QString container() const;

    QString bucketName;
    QString bucketId;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
