#pragma once

#include <QJsonArray>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Operation {

/// Every object under one selected cloud item, listed page by page through the operation
/// engine without a delimiter: for a folder ("container/folder/") the objects whose key
/// starts with the folder's, for a file its own object only. Runs on the caller's thread,
/// which waits in a local event loop for each page. A failed page fails the whole
/// listing, so no caller acts on part of a folder.
class CloudSelectionListing
{
public:
    explicit CloudSelectionListing(const QVariantMap& settings);

    /// Lists the item; false when a page failed or stopped() said so between pages.
    bool list(const QString& itemPath, const std::function<bool()>& stopped = {});

    const QJsonArray& objects() const;
    quint64 totalSize() const;
    int errorCode() const;
    const QString& errorMessage() const;

    /// The key of an item path within the settings' container, without a leading "/".
    static QString keyOf(const QVariantMap& settings, const QString& itemPath);
    /// A listing record's key without a leading "/".
    static QString nameOf(const QJsonObject& object);

private:
    bool listPage(const QString& prefix, QString& marker, QJsonArray& page);

    QVariantMap m_settings;
    QJsonArray m_objects;
    quint64 m_totalSize = 0;
    int m_errorCode = 0;
    QString m_errorMessage;
};

} // namespace Operation
} // namespace Core
} // namespace Skovel
} // namespace NRQ
