#include "Foundation/Utility/bodydigest.h"

#include "Log/nrqdebug.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <limits>
#include <vector>

namespace NRQ {
namespace Cloud {
namespace Utility {

namespace {

// Large enough to keep system calls rare, small enough that the kernel's copy into it
// and the digests that read it back stay within the core's cache (half of a 512 KiB L2
// already thrashes it: then the read costs four times as much).
constexpr qint64 ChunkSize = 64 * 1024;

const EVP_MD* method(BodyDigest::Algorithm algorithm)
{
    switch (algorithm) {
    case BodyDigest::Md5: return EVP_md5();
    case BodyDigest::Sha1: return EVP_sha1();
    case BodyDigest::Sha256: return EVP_sha256();
    }
    return nullptr;
}

constexpr BodyDigest::Algorithm AllAlgorithms[] = {BodyDigest::Md5, BodyDigest::Sha1,
                                                   BodyDigest::Sha256};

} // namespace

struct BodyDigest::Private
{
    struct Context
    {
        Algorithm algorithm = Md5;
        EVP_MD_CTX* context = nullptr;
        QByteArray result;
        bool failed = false;
    };

    std::vector<Context> contexts;
    qint64 size = 0;
    bool finished = false;

    void finish()
    {
        if (finished)
            return;
        finished = true;
        for (Context& c : contexts) {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            if (!c.failed && EVP_DigestFinal_ex(c.context, digest, &length) == 1)
                c.result = QByteArray(reinterpret_cast<const char*>(digest), int(length));
            else
                NrqDebug("NRC").error() << "Digest failed, algorithm:" << int(c.algorithm);
        }
    }
};

BodyDigest::BodyDigest(Algorithms algorithms)
    : d(new Private)
{
    for (const Algorithm algorithm : AllAlgorithms) {
        if (!algorithms.testFlag(algorithm))
            continue;
        Private::Context c;
        c.algorithm = algorithm;
        c.context = EVP_MD_CTX_new();
        c.failed = !c.context || EVP_DigestInit_ex(c.context, method(algorithm), nullptr) != 1;
        d->contexts.push_back(c);
    }
}

BodyDigest::~BodyDigest()
{
    for (Private::Context& c : d->contexts)
        EVP_MD_CTX_free(c.context);
}

void BodyDigest::addData(const char* data, qint64 length)
{
    if (d->finished || length <= 0)
        return;
    for (Private::Context& c : d->contexts) {
        if (!c.failed && EVP_DigestUpdate(c.context, data, size_t(length)) != 1)
            c.failed = true;
    }
    d->size += length;
}

void BodyDigest::addData(const QByteArray& data)
{
    addData(data.constData(), data.size());
}

BodyDigest::DeviceRead BodyDigest::addDevice(QIODevice& device, qint64 size)
{
    // Reading a one-way device would take the body away from the request.
    if (device.isSequential())
        return DeviceRead::OneWay;
    const qint64 start = device.pos();
    std::vector<char> buffer(static_cast<size_t>(ChunkSize));
    qint64 left = size < 0 ? std::numeric_limits<qint64>::max() : size;
    while (left > 0) {
        const qint64 got = device.read(buffer.data(), qMin(left, ChunkSize));
        if (got <= 0)
            break;
        addData(buffer.data(), got);
        left -= got;
    }
    if (!device.seek(start)) {
        NrqDebug("NRC").error() << "Body device cannot be put back after its digest, position:"
                                << start << device.errorString();
        return DeviceRead::NotRewound;
    }
    return size >= 0 && left > 0 ? DeviceRead::Short : DeviceRead::Complete;
}

QByteArray BodyDigest::result(Algorithm algorithm)
{
    d->finish();
    for (const Private::Context& c : d->contexts) {
        if (c.algorithm == algorithm)
            return c.result;
    }
    return QByteArray();
}

qint64 BodyDigest::size() const
{
    return d->size;
}

QByteArray BodyDigest::hash(const QByteArray& data, Algorithm algorithm)
{
    BodyDigest digest(algorithm);
    digest.addData(data);
    return digest.result(algorithm);
}

} // namespace Utility
} // namespace Cloud
} // namespace NRQ
