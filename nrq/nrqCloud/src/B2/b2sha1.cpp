// SHA-1 through OpenSSL's EVP digests (hardware-assisted where the CPU has it).

#include "B2/b2sha1.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <memory>

namespace NRQ {
namespace Cloud {
namespace Api {

namespace {

// Lets unique_ptr release the OpenSSL context on every return path.
struct ContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Returns a context ready for data, or null when it cannot be created or set up; callers turn null
// into an empty digest.
Context newSha1()
{
    Context context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
        context.reset();
    return context;
}

// Gives 40 lower-case hex digits, the form uploadMultipart compares with B2's lowered digest. The
// context cannot take more data afterwards.
QByteArray finish(EVP_MD_CTX* context)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context, digest, &length) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex();
}

} // namespace

QByteArray b2Sha1Hex(QIODevice& device, qint64 size)
{
    // A sequential device could not be rewound for the upload that follows the hashing.
    if (size < 0 || device.isSequential() || !device.isReadable())
        return QByteArray();
    const Context context = newSha1();
    if (!context)
        return QByteArray();
    const qint64 start = device.pos();
    static constexpr qint64 Chunk = 1 << 20;
    // At most 1 MiB is held at a time: 2500000 bytes take two full reads and one of 402848. The
    // lower bound of 1 keeps the buffer non-empty for size 0.
    QByteArray buffer(static_cast<int>(qMin(Chunk, qMax<qint64>(size, 1))), Qt::Uninitialized);
    qint64 left = size;
    while (left > 0) {
        const qint64 read = device.read(buffer.data(), qMin<qint64>(left, buffer.size()));
        if (read <= 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.constData(), static_cast<size_t>(read));
        left -= read;
    }
    // The seek comes first, so the position is restored even when the device held too few bytes.
    if (!device.seek(start) || left > 0)
        return QByteArray();
    return finish(context.get());
}

QByteArray b2Sha1Hex(const QByteArray& bytes)
{
    const Context context = newSha1();
    if (!context)
        return QByteArray();
    EVP_DigestUpdate(context.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    return finish(context.get());
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
