#pragma once

#include <QJsonObject>
#include <QString>

namespace NRQ {
namespace Cloud {
namespace Api {

/// One object that a batch delete left in place, with the provider's message, held as a JSON object.
class MultipleDeleteErrorObject
{
public:
    enum Code : int {
        AccessDenied = 0,
        InternalError = 1,
        OtherError = 2
    };

    MultipleDeleteErrorObject();
    explicit MultipleDeleteErrorObject(const QJsonObject& json);
    MultipleDeleteErrorObject(const QString& name, const QString& message, Code code);
    virtual ~MultipleDeleteErrorObject();

    void setName(const QString& name);
    void setMessage(const QString& message);
    void setCode(Code code);

    QString name() const;
    QString message() const;
    Code code() const;

    const QJsonObject& json() const;

private:
    QJsonObject m_json;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
