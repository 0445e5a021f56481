#pragma once

#include <QByteArray>

#include <memory>

namespace NRQ {
namespace Stream {
namespace Hmacing {

/// Running HMAC-SHA256 (OpenSSL, which uses the CPU's SHA extensions), and
/// the constant-time comparison every MAC check of the library goes through.
class HmacSha256
{
public:
    static constexpr int Size = 32;

    explicit HmacSha256(const QByteArray& key);
    ~HmacSha256();

    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;

    void addData(const char* data, qint64 size);
    void addData(const QByteArray& data);
    /// The 32-byte code of everything added; the object takes no more data after it.
    QByteArray result();

    /// The code of data in one step.
    static QByteArray hash(const QByteArray& key, const QByteArray& data);
    /// Equal length and equal bytes, in time independent of where they differ.
    static bool equal(const QByteArray& a, const QByteArray& b);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    QByteArray m_result;
};

} // namespace Hmacing
} // namespace Stream
} // namespace NRQ
