/*
 * Opens a version-2 container and serves its plain content, checking two MACs on the way when it
 * is encrypted. init() parses the header, verifies its MAC, unwraps the data and MAC keys and
 * reads the IV, then stacks the MAC stage, decryption and decompression on the source. Reads pull
 * from the top of that stack, while the MAC stage at the bottom sees the ciphertext pass. The base
 * class calls back trailerDamage() after a read, which judges the trailing MAC once the MAC stage
 * has reached its end; m_macState keeps the verdict.
 */
#include "FileContainer/V2/unpackage.h"

#include "Codec/Hmacing/hmacsha256.h"
#include "Codec/Hmacing/outstream.h"
#include "Codec/decompressionstream.h"
#include "Codec/decryptionstream.h"
#include "Encryption/key.h"
#include "Exception/exception.h"
#include "FileContainer/V2/header.h"
#include "FileContainer/V2/headervalidate.h"
#include "FileContainer/truncationcheck.h"
#include "Stream/sourcereader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V2 {

namespace {

// Caps how much unwrapped key data is read; the exact length is checked afterwards.
constexpr qint64 MaxKeys = 256;

QString tr(const char* text)
{
    return QCoreApplication::translate("NRQ::Stream::FileContainer", text);
}

// The data key and MAC key, unwrapped with the master key.
QByteArray unwrapKeys(const EncryptionInfo& info)
{
    auto wrapped = QSharedPointer<QBuffer>::create();
    wrapped->setData(info.cryptedKey());
    wrapped->open(QIODevice::ReadOnly);
    DecryptionStream unwrap(wrapped, info.algorythm(), info.masterKey(), QByteArray(), Core::Encryption::Ecb);
    unwrap.open(QIODevice::ReadOnly);
    const QByteArray keys = SourceReader::readToEnd(unwrap, MaxKeys);
    // For a 16-byte key length exactly 32 bytes must come out. left() and mid() in init() would
    // split a wrong size into short or empty keys without an error.
    if (keys.size() != 2 * Core::Encryption::Key::length(info.algorythm()))
        throw NRQ::Exception::InvalidData(tr("Container keys are damaged"));
    return keys;
}

} // namespace

Unpackage::Unpackage(QSharedPointer<QIODevice> source, const QByteArray& password, QObject* parent)
    : Base(std::move(source), password, parent)
{
}

Unpackage::~Unpackage() = default;

QIODevice* Unpackage::contentStream() const
{
    if (m_decompression)
        return m_decompression.data();
    if (m_decryption)
        return m_decryption.data();
    return m_header ? source().data() : nullptr;
}

bool Unpackage::atEnd() const
{
    // A failed read counts as the end, so loops that test atEnd() stop.
    if (readFailed())
        return true;
    QIODevice* content = contentStream();
    return content ? content->atEnd() : true;
}

QByteArray Unpackage::iv() const
{
    return m_decryption ? m_decryption->iv() : QByteArray();
}

bool Unpackage::useCompression() const
{
    return m_header && m_header->compressionInfo();
}

bool Unpackage::useEncryption() const
{
    return m_header && m_header->isEncrypted();
}

quint64 Unpackage::realSize() const
{
    return m_header ? m_header->fileSize() : 0;
}

bool Unpackage::validate() const
{
    // There is no MAC stage in an unencrypted container, nor before opening; the missing header
    // makes the latter false.
    if (!m_hmac)
        return m_header != nullptr;
    // Finishing the MAC early would leave it without the rest of the data.
    if (m_macState == 0 && m_hmac->atEnd())
        m_macState = m_hmac->validate() ? 1 : -1;
    // The state stays 0 while data is outstanding, so an early call returns false without fixing
    // the verdict.
    return m_macState == 1;
}

QString Unpackage::trailerDamage()
{
    // An empty result means nothing to report. The atEnd() test has to come before validate(),
    // whose false can also mean that the data is not finished.
    if (!m_hmac || !m_hmac->atEnd() || validate())
        return QString();
    return tr("Container data is corrupted (trailing MAC mismatch)");
}

bool Unpackage::init()
{
    m_header.reset();
    auto header = std::make_unique<Header>(password());
    return runInit(
        [&] {
            QDataStream in(source().data());
            in >> *header;
            qint64 expected = header->getSize();
            QSharedPointer<QIODevice> data = source();
            if (header->isEncrypted()) {
                // The header MAC comes first: a wrong password or a damaged
                // header stops here, before anything is decrypted.
                HeaderValidate check(header.get());
                in >> check;
                const EncryptionInfo& info = *header->encryptionInfo();
                const QByteArray keys = unwrapKeys(info);
                const int keyLength = Core::Encryption::Key::length(info.algorythm());
                QByteArray iv(Core::Encryption::Key::ivLength(info.algorythm()), '\0');
                if (SourceReader::readFully(*source(), iv.data(), iv.size()) != iv.size())
                    throwTruncated();
                // With a 16-byte IV the content starts 32 + 16 = 48 bytes after the header.
                expected += check.getSize() + iv.size();
                placeAtData(*source(), expected);
                m_hmac = QSharedPointer<Hmacing::OutStream>::create(
                    source(), QCryptographicHash::hash(keys.mid(keyLength), QCryptographicHash::Sha256));
                // The IV was read straight from the source, past the MAC stage, so it is added by
                // hand before the first ciphertext.
                m_hmac->addData(iv);
                // Decryption pulls from the MAC stage, not from the source; otherwise the
                // ciphertext would go unauthenticated.
                m_decryption = QSharedPointer<DecryptionStream>::create(m_hmac, info.algorythm(),
                                                                        keys.left(keyLength), iv,
                                                                        Core::Encryption::Cbc);
                m_decryption->open(QIODevice::ReadOnly);
                data = m_decryption;
            } else {
                placeAtData(*source(), expected);
            }
            // The writer compresses before it encrypts, so decompression is the last stage on the
            // way back.
            if (header->compressionInfo()) {
                m_decompression = QSharedPointer<DecompressionStream>::create(data, Core::Compression::Gzip);
                m_decompression->open(QIODevice::ReadOnly);
            }
            m_header = std::move(header);
            return true;
        },
        tr("Corrupted conteiner header"));
}

qint64 Unpackage::readData(char* data, qint64 maxSize)
{
    QIODevice* content = contentStream();
    if (!content)
        return 0;
    // Passing trailerDamage() along lets a MAC mismatch fail the read that reaches the end,
    // instead of leaving it to callers to ask validate().
    return readContent(*content, data, maxSize, m_header->fileSize(), [this] { return trailerDamage(); });
}

} // namespace V2
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
