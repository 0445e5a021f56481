#pragma once

// What a call threw, as plain fields a test can compare.

#include "demangledname.h"

#include "Foundation/Exception/exception.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace NrqTest {

/// The exception's class without "NRQ::Cloud::Api::", its code and data (for an Operation),
/// message, retry flag and permission type (for a PermissionError, else -1).
struct Thrown
{
    QString cls = QStringLiteral("none");
    int code = -1;
    QString message;
    QByteArray data;
    int permission = -1;
    bool retry = false;
};

inline Thrown thrownBy(const std::function<void()>& call)
{
    namespace E = NRQ::Cloud::Api::Exception;
    Thrown result;
    try {
        call();
    } catch (const E::Base& error) {
        result.cls = demangledName(error).remove(QStringLiteral("NRQ::Cloud::Api::"));
        result.message = error.message();
        result.retry = error.retry();
        if (auto* operation = dynamic_cast<const E::Operation*>(&error)) {
            result.code = operation->code();
            result.data = operation->data();
        }
        if (auto* permission = dynamic_cast<const E::PermissionError*>(&error))
            result.permission = permission->type();
    }
    return result;
}

} // namespace NrqTest
