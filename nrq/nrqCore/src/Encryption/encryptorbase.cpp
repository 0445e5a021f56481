#include "Encryption/encryptorbase.h"

#include "Encryption/encryptoraes128.h"
#include "Encryption/encryptoraes192.h"
#include "Encryption/encryptoraes256.h"
#include "Encryption/encryptordes.h"
#include "Encryption/encryptordes112.h"
#include "Encryption/encryptordes3.h"
#include "Log/nrqdebug.h"

#include <crypto++/filters.h>

#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <memory>

namespace NRQ {
namespace Core {
namespace Encryption {

namespace {
// Step in which ready output is taken from the filter.
constexpr size_t RetrieveStep = 1024;
// Largest source read of one call, so the pending output stays far below
// QByteArray's size limit whatever the caller asks for.
constexpr qint64 MaxReadPerCall = 64 * 1024 * 1024;

// Moves ready output out of the filter in fixed steps.
void retrieve(CryptoPP::StreamTransformationFilter& filter, char* to, size_t size)
{
    while (size > 0) {
        const size_t step = std::min(size, RetrieveStep);
        filter.Get(reinterpret_cast<CryptoPP::byte*>(to), step);
        to += step;
        size -= step;
    }
}

} // namespace

EncryptorBase* EncryptorBase::create(Algorithm algorithm, bool encrypt, Type type)
{
    switch (algorithm) {
    case Des:
        return new EncryptorDes(encrypt, type);
    case Des112:
        return new EncryptorDes112(encrypt, type);
    case Des3:
        return new EncryptorDes3(encrypt, type);
    case Aes128:
        return new EncryptorAes128(encrypt, type);
    case Aes192:
        return new EncryptorAes192(encrypt, type);
    case Aes256:
        return new EncryptorAes256(encrypt, type);
    case NoCipher:
        break;
    }
    return nullptr;
}

EncryptorBase::EncryptorBase(Algorithm algorithm, bool encrypt, Type type, quint16 blockSize)
    : m_algorithm(algorithm)
    , m_type(type)
    , m_encrypt(encrypt)
    , m_blockSize(blockSize)
{
}

EncryptorBase::~EncryptorBase()
{
    releaseCipher();
}

void EncryptorBase::releaseCipher()
{
    // The filter refers to the mode object, so it goes first.
    delete m_filter;
    m_filter = nullptr;
    delete m_mode;
    m_mode = nullptr;
}

void EncryptorBase::setModeObject(CryptoPP::StreamTransformation* mode)
{
    releaseCipher();
    m_mode = mode;
}

bool EncryptorBase::init()
{
    if (!m_mode)
        return false;
    m_filter = new CryptoPP::StreamTransformationFilter(*m_mode, nullptr,
                                                        CryptoPP::StreamTransformationFilter::PKCS_PADDING);
    return true;
}

void EncryptorBase::setSource(QSharedPointer<QIODevice> source)
{
    m_source = std::move(source);
}

void EncryptorBase::setIv(const QByteArray& iv)
{
    if (!iv.isEmpty() || m_type == Ecb)
        m_iv = iv;
    else
        generateIv();
}

void EncryptorBase::setKey(const QByteArray& key)
{
    m_key = key;
}

qint64 EncryptorBase::readData(char* data, qint64 maxSize)
{
    if (!m_filter || !m_source || maxSize < 0) {
        NrqDebug("NRQ").warning() << "Encryptor read before init or without a source, algorithm:"
                                  << static_cast<int>(m_algorithm);
        return -1;
    }

    qint64 delivered = 0;
    // Once the end went to the cipher nothing more is read: more input would
    // start a second message behind the padding.
    if (!m_finished) {
        const qint64 lacking = std::min(maxSize, MaxReadPerCall) - m_pending.size();
        if (lacking > 0) {
            const qint64 wanted = (lacking + m_blockSize - 1) / m_blockSize * m_blockSize;
            // Not zero-filled: the source overwrites what is used.
            std::unique_ptr<char[]> input(new char[static_cast<size_t>(wanted)]);
            const qint64 got = m_source->read(input.get(), wanted);
            if (got > 0)
                m_filter->Put(reinterpret_cast<const CryptoPP::byte*>(input.get()),
                              static_cast<size_t>(got));
        }
        if (m_source->atEnd()) {
            m_filter->MessageEnd();
            m_finished = true;
        }

        CryptoPP::lword ready = m_filter->MaxRetrievable();
        if (m_pending.isEmpty() && ready > 0) {
            // Nothing is queued ahead of the new output, so its front goes
            // straight to the caller and only the rest waits in pending.
            const size_t direct = static_cast<size_t>(
                std::min<CryptoPP::lword>(ready, static_cast<CryptoPP::lword>(maxSize)));
            retrieve(*m_filter, data, direct);
            delivered = static_cast<qint64>(direct);
            ready -= direct;
        }
        if (ready > 0) {
            const int offset = m_pending.size();
            m_pending.resize(offset + static_cast<int>(ready));
            retrieve(*m_filter, m_pending.data() + offset, static_cast<size_t>(ready));
        }
    }

    if (delivered == 0) {
        delivered = std::min<qint64>(maxSize, m_pending.size());
        if (delivered > 0) {
            std::memcpy(data, m_pending.constData(), static_cast<size_t>(delivered));
            m_pending.remove(0, static_cast<int>(delivered));
        }
    }
    return delivered;
}

bool EncryptorBase::atEnd() const
{
    return m_finished && m_pending.isEmpty();
}

const QByteArray& EncryptorBase::iv() const
{
    return m_iv;
}

Algorithm EncryptorBase::algorithm() const
{
    return m_algorithm;
}

} // namespace Encryption
} // namespace Core
} // namespace NRQ
