#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QtGlobal>

class QIODevice;

namespace CryptoPP {
class StreamTransformation;
class StreamTransformationFilter;
} // namespace CryptoPP

struct evp_cipher_ctx_st;

namespace NRQ {
namespace Core {
namespace Encryption {

// The numbers are stored in files and settings; never renumber.
enum Algorithm : int {
    Des = 0,
    Des112 = 1,
    Des3 = 2,
    Aes128 = 3,
    Aes192 = 4,
    Aes256 = 5,
    NoCipher = 6
};

enum Type : int {
    Cbc = 0,
    Ecb = 1
};

/// Encrypts or decrypts a source device while it is read: configure source,
/// IV and key, call init(), then pull the transformed bytes with readData()
/// until atEnd(). Padding is always PKCS#7.
class EncryptorBase
{
public:
    /// A new encryptor for the algorithm (owned by the caller), or null when
    /// the value names no cipher.
    static EncryptorBase* create(Algorithm algorithm, bool encrypt, Type type);

    virtual ~EncryptorBase();

    EncryptorBase(const EncryptorBase&) = delete;
    EncryptorBase& operator=(const EncryptorBase&) = delete;

    /// Builds the cipher objects from the mode, key and IV. False for an
    /// unknown mode; a key or IV the cipher refuses throws the cipher
    /// library's exception.
    virtual bool init();

    void setSource(QSharedPointer<QIODevice> source);
    /// An empty IV in CBC mode picks a fresh random one; read it back with iv().
    void setIv(const QByteArray& iv);
    void setKey(const QByteArray& key);

    /// Up to maxSize transformed bytes; may deliver fewer, or none, before
    /// the end. -1 when not initialised or without a source.
    qint64 readData(char* data, qint64 maxSize);
    bool atEnd() const;

    const QByteArray& iv() const;
    Algorithm algorithm() const;

protected:
    EncryptorBase(Algorithm algorithm, bool encrypt, Type type, quint16 blockSize);

    /// Sets the IV to the algorithm's IV length of random bytes.
    virtual void generateIv() = 0;

    /// Takes ownership of the mode object the subclass built for init();
    /// releases any earlier cipher objects.
    void setModeObject(CryptoPP::StreamTransformation* mode);
    void releaseCipher();
    /// Takes ownership of an OpenSSL context (padding off) that transforms the whole
    /// blocks as the mode object would, in step with it; the filter still ends the message.
    void setBulkCipher(evp_cipher_ctx_st* bulk);

    Algorithm m_algorithm;
    Type m_type;
    bool m_encrypt;
    bool m_finished = false;
    CryptoPP::StreamTransformation* m_mode = nullptr;
    CryptoPP::StreamTransformationFilter* m_filter = nullptr;
    QByteArray m_pending;
    quint16 m_blockSize;
    QSharedPointer<QIODevice> m_source;
    QByteArray m_iv;
    QByteArray m_key;

private:
    /// Transforms the whole blocks at the front of buffer[0, size) in place with the
    /// mode object, and keeps back in held what the filter must see with the end: a
    /// part block and, when decrypting, the last whole block. Returns the count done.
    qint64 transformBlocks(char* buffer, qint64 size);
    /// Whole blocks in place through the OpenSSL context, the mode object kept in step.
    void transformBulk(unsigned char* bytes, qint64 size);
    /// Hands the held bytes and the end of the message to the filter.
    void finishMessage();
    /// Moves the filter's ready output to data while room lasts, the rest to pending;
    /// returns the bytes put into data.
    qint64 takeFilterOutput(char* data, qint64 room);

    // Source bytes not transformed yet; they go through the filter with the end.
    QByteArray m_held;
    evp_cipher_ctx_st* m_bulk = nullptr;
    // Input room for requests whose output cannot go straight to the caller.
    QByteArray m_scratch;
};

} // namespace Encryption
} // namespace Core
} // namespace NRQ
