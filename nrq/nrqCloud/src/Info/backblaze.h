#pragma once

#include "Info/infobase.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Backblaze B2 (native interface), with its API host
/// and the access types a new bucket can have.
class BackBlaze : public Base
{
public:
    BackBlaze();

    /// Host of the account-authorization call, without a scheme.
    QUrl defaultEndpoint() const;
    /// (display text, bucket type).
    QList<QPair<QString, QString> > containerAccessType() const;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
