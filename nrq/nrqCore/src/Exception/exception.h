#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace NRQ {
namespace Exception {

/// The exception type every deliverable throws or derives from: a message text.
class Base : public std::exception
{
public:
    explicit Base(const QString& message);
    ~Base() override;

    const QString& message() const;
    const char* what() const noexcept override;

private:
    QString m_message;
    // UTF-8 copy kept with the message so what() stays valid as long as the object.
    QByteArray m_utf8;
};

/// Stored data (a container or map header) that cannot be read.
class InvalidData : public Base
{
public:
    explicit InvalidData(const QString& message);
    ~InvalidData() override;
};

} // namespace Exception
} // namespace NRQ
