#pragma once

// The exact dynamic class of an object, so that a subclass standing in for its base
// is caught.

#include <QString>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace NrqTest {

/// The demangled name of the object's dynamic class; empty when it cannot be read.
template <typename T>
QString demangledName(const T& object)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status);
    const QString text = status == 0 ? QString::fromLatin1(name) : QString();
    std::free(name);
    return text;
}

} // namespace NrqTest
