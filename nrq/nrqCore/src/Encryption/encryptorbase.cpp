#include "Encryption/encryptorbase.h"

#include "Encryption/encryptoraes128.h"
#include "Encryption/encryptoraes192.h"
#include "Encryption/encryptoraes256.h"
#include "Encryption/encryptordes.h"
#include "Encryption/encryptordes112.h"
#include "Encryption/encryptordes3.h"
#include "Log/nrqdebug.h"

#include <crypto++/filters.h>

#include <openssl/evp.h>

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace NRQ {
namespace Core {
namespace Encryption {

namespace {
// Step in which ready output is taken from the filter; it holds at most the
// last blocks of a message, the rest goes through the mode object directly.
constexpr size_t RetrieveStep = 1024;
constexpr int MaxBlockSize = 16;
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
    EVP_CIPHER_CTX_free(m_bulk);
    m_bulk = nullptr;
}

void EncryptorBase::setModeObject(CryptoPP::StreamTransformation* mode)
{
    releaseCipher();
    m_mode = mode;
}

void EncryptorBase::setBulkCipher(evp_cipher_ctx_st* bulk)
{
    EVP_CIPHER_CTX_free(m_bulk);
    m_bulk = bulk;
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
            const qint64 held = m_held.size();
            const qint64 wanted = (lacking + m_blockSize - 1) / m_blockSize * m_blockSize;
            // Waiting output goes out first and the new blocks are transformed right
            // behind it in the caller's buffer, as many whole ones as fit there; a
            // request too small for one block reads it into the scratch room.
            const qint64 lead = m_pending.size();
            const qint64 fitting = std::max<qint64>(0, maxSize - lead - held) / m_blockSize * m_blockSize;
            if (fitting > 0) {
                std::memcpy(data, m_pending.constData(), static_cast<size_t>(lead));
                m_pending.clear();
                char* buffer = data + lead;
                std::memcpy(buffer, m_held.constData(), static_cast<size_t>(held));
                const qint64 got = m_source->read(buffer + held, std::min(wanted, fitting));
                delivered = lead + transformBlocks(buffer, held + std::max<qint64>(got, 0));
            } else {
                m_scratch.resize(static_cast<int>(held + wanted));
                std::memcpy(m_scratch.data(), m_held.constData(), static_cast<size_t>(held));
                const qint64 got = m_source->read(m_scratch.data() + held, wanted);
                const qint64 done = transformBlocks(m_scratch.data(), held + std::max<qint64>(got, 0));
                m_pending.append(m_scratch.constData(), static_cast<int>(done));
            }
        }
        if (m_source->atEnd()) {
            finishMessage();
            m_finished = true;
        }
        delivered += takeFilterOutput(data + delivered, m_pending.isEmpty() ? maxSize - delivered : 0);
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

qint64 EncryptorBase::transformBlocks(char* buffer, qint64 size)
{
    qint64 done = size / m_blockSize * m_blockSize;
    // The filter checks and strips the padding, so it gets the last block.
    if (!m_encrypt && done == size && done > 0)
        done -= m_blockSize;
    auto* bytes = reinterpret_cast<CryptoPP::byte*>(buffer);
    if (done > 0 && m_bulk)
        transformBulk(bytes, done);
    else if (done > 0)
        m_mode->ProcessData(bytes, bytes, static_cast<size_t>(done));
    m_held = QByteArray(buffer + done, static_cast<int>(size - done));
    return done;
}

void EncryptorBase::transformBulk(CryptoPP::byte* bytes, qint64 size)
{
    // The CBC chain goes on from the last ciphertext block: the input one when
    // decrypting, which the transformation in place overwrites.
    CryptoPP::byte chain[MaxBlockSize];
    const qint64 last = size - m_blockSize;
    if (!m_encrypt)
        std::memcpy(chain, bytes + last, m_blockSize);
    int written = 0;
    if (EVP_CipherUpdate(m_bulk, bytes, &written, bytes, static_cast<int>(size)) != 1 || written != size)
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "OpenSSL block transformation failed");
    if (m_type != Cbc)
        return;
    if (m_encrypt)
        std::memcpy(chain, bytes + last, m_blockSize);
    // The mode object keeps in step, so the filter pads or checks the end as if it
    // had transformed every block itself.
    auto* mode = dynamic_cast<CryptoPP::SimpleKeyingInterface*>(m_mode);
    if (!mode)
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "Cipher mode cannot be resynchronised");
    mode->Resynchronize(chain, m_blockSize);
}

void EncryptorBase::finishMessage()
{
    if (!m_held.isEmpty())
        m_filter->Put(reinterpret_cast<const CryptoPP::byte*>(m_held.constData()),
                      static_cast<size_t>(m_held.size()));
    m_held.clear();
    m_filter->MessageEnd();
}

qint64 EncryptorBase::takeFilterOutput(char* data, qint64 room)
{
    CryptoPP::lword ready = m_filter->MaxRetrievable();
    const size_t direct = static_cast<size_t>(
        std::min<CryptoPP::lword>(ready, static_cast<CryptoPP::lword>(std::max<qint64>(room, 0))));
    retrieve(*m_filter, data, direct);
    ready -= direct;
    if (ready > 0) {
        const int offset = m_pending.size();
        m_pending.resize(offset + static_cast<int>(ready));
        retrieve(*m_filter, m_pending.data() + offset, static_cast<size_t>(ready));
    }
    return static_cast<qint64>(direct);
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
