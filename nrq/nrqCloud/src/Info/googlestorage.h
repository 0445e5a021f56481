#pragma once

#include "Info/infobase.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Google Cloud Storage, with the locations and storage
/// classes a new bucket can have.
class GoogleStorage : public Base
{
public:
    GoogleStorage();

    /// Host of the XML interface, without a scheme.
    QUrl defaultEndpoint() const;
    /// (display text, location id), in the order shown to the user.
    const QList<QPair<QString, QString> >& regions() const;
    /// (display text, storage-class id), in the order shown to the user.
    const QList<QPair<QString, QString> >& storageType() const;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
