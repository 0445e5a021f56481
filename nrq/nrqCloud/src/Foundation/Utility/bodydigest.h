#pragma once

#include <QByteArray>
#include <QFlags>
#include <QtGlobal>

#include <memory>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Utility {

/// The digests a request needs of one body (SHA-256, MD5, SHA-1), computed together
/// in a single pass over its bytes with OpenSSL, which uses the CPU's hash instructions.
class BodyDigest
{
public:
    enum Algorithm {
        Md5 = 0x1,
        Sha1 = 0x2,
        Sha256 = 0x4
    };
    Q_DECLARE_FLAGS(Algorithms, Algorithm)

    /// How feeding a device ended.
    enum class DeviceRead {
        Complete,  // the bytes were digested and the position put back
        OneWay,    // a sequential device: nothing was read, so nothing was consumed
        Short,     // the device ended before the announced size; position put back
        NotRewound // the position could not be put back: the body is no longer there
    };

    explicit BodyDigest(Algorithms algorithms);
    ~BodyDigest();
    BodyDigest(const BodyDigest&) = delete;
    BodyDigest& operator=(const BodyDigest&) = delete;

    void addData(const char* data, qint64 length);
    void addData(const QByteArray& data);

    /// Feeds `size` bytes of a seekable device from its position (the rest of the device
    /// for a negative size) and seeks back to that position.
    DeviceRead addDevice(QIODevice& device, qint64 size);

    /// The raw digest; empty for an algorithm not asked for. The first call ends the
    /// computation, later data is ignored.
    QByteArray result(Algorithm algorithm);

    /// Bytes digested so far.
    qint64 size() const;

    /// The raw digest of one byte array.
    static QByteArray hash(const QByteArray& data, Algorithm algorithm);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Utility
} // namespace Cloud
} // namespace NRQ

Q_DECLARE_OPERATORS_FOR_FLAGS(NRQ::Cloud::Utility::BodyDigest::Algorithms)
