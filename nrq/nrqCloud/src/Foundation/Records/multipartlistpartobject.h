#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace NRQ {
namespace Cloud {
namespace Api {

/// One uploaded part of a multipart upload (number, entity tag, size), held as a JSON object.
class MultipartListPartObject
{
public:
    MultipartListPartObject();
    explicit MultipartListPartObject(const QJsonObject& json);
    virtual ~MultipartListPartObject();

    void setPartNumber(quint64 partNumber);
    void setSize(quint64 size);
    void setEtag(const QByteArray& etag);

    quint64 partNumber() const;
    quint64 size() const;
    QByteArray eTag() const;

    const QJsonObject& json() const;

private:
    QJsonObject m_json;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
