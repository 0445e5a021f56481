#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// One entry of a storage listing, held as a JSON object with fixed keys so that it
/// travels unchanged through listing arrays, job results and the application's models.
class ListingObject
{
public:
    ListingObject();
    explicit ListingObject(const QJsonObject& json);
    ListingObject(const QString& name, const QDateTime& lastModified, quint64 size, const QByteArray& fileId,
                  const QByteArray& etag, bool isFolder);
    virtual ~ListingObject();

    void setName(const QString& name);
    void setLastModified(const QDateTime& lastModified);
    void setSize(quint64 size);
    void setFileId(const QByteArray& fileId);
    void setEtag(const QByteArray& etag);
    void setIsFolder(bool isFolder);

    QString name() const;
    QDateTime lastModified() const;
    quint64 size() const;
    QByteArray eTag() const;
    QByteArray fileId() const;
    bool isFolder() const;

    const QJsonObject& json() const;

private:
    QJsonObject m_json;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
