#pragma once

#include "Info/infobase.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

namespace NRQ {
namespace Cloud {
namespace Info {

/// Capability record of Azure Blob storage, with the endpoint of each Azure
/// account kind and the public-access levels a new container can have.
class AzureBlob : public Base
{
public:
    AzureBlob();

    QUrl defaultEndpoint() const;
    /// (display text, public-access value); the empty value means private.
    QList<QPair<QString, QString> > accessType() const;
    /// (display text, value of the account setting "Type").
    QList<QPair<QString, QString> > accountTypes() const;
    /// Account kind to its blob-service host suffix; empty for "AzureStack".
    QMap<QString, QUrl> accountTypeEndpoint() const;
};

} // namespace Info
} // namespace Cloud
} // namespace NRQ
