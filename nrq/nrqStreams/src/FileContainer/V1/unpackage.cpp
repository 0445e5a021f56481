/*
 * Opens a version-1 container and serves its plain content through a chain of streams: the source,
 * then decryption and decompression where the header calls for them. init() parses the header,
 * reads the IV straight from the source and stacks the stages; reads then pull from the top of the
 * stack, which contentStream() picks. The header is kept only when the steps of init() went
 * through, so its presence tells the accessors that setup succeeded. The base class checks the
 * delivered bytes against the size in that header.
 */
#include "FileContainer/V1/unpackage.h"

#include "Codec/decompressionstream.h"
#include "Codec/decryptionstream.h"
#include "Encryption/key.h"
#include "FileContainer/V1/header.h"
#include "FileContainer/truncationcheck.h"
#include "Stream/sourcereader.h"

#include <QCoreApplication>
#include <QDataStream>

namespace NRQ {
namespace Stream {
namespace FileContainer {
namespace V1 {

Unpackage::Unpackage(QSharedPointer<QIODevice> source, const QByteArray& password, QObject* parent)
    : Base(std::move(source), password, parent)
{
}

Unpackage::~Unpackage() = default;

QIODevice* Unpackage::contentStream() const
{
    // The outermost stage must win: decompression sits on top of decryption, so testing decryption
    // first would hand out bytes that are still compressed.
    if (m_decompression)
        return m_decompression.data();
    if (m_decryption)
        return m_decryption.data();
    // Neither compressed nor encrypted: the content follows the header as it is.
    return m_header ? source().data() : nullptr;
}

bool Unpackage::atEnd() const
{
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

bool Unpackage::init()
{
    // Dropping the old header first makes realSize() report 0 if the steps below fail.
    m_header.reset();
    auto header = std::make_unique<Header>(password());
    return runInit(
        [&] {
            QDataStream in(source().data());
            in >> *header;
            qint64 expected = header->getSize();
            QSharedPointer<QIODevice> data = source();
            if (header->isEncrypted()) {
                const EncryptionInfo& info = *header->encryptionInfo();
                QByteArray iv(Core::Encryption::Key::ivLength(info.algorythm()), '\0');
                if (SourceReader::readFully(*source(), iv.data(), iv.size()) != iv.size())
                    throwTruncated();
                // The IV is not counted in the header's own size, so the data offset grows by the
                // IV length here.
                expected += iv.size();
                placeAtData(*source(), expected);
                m_decryption = QSharedPointer<DecryptionStream>::create(source(), info.algorythm(), info.masterKey(),
                                                                        iv, Core::Encryption::Cbc);
                m_decryption->open(QIODevice::ReadOnly);
                data = m_decryption;
            } else {
                placeAtData(*source(), expected);
            }
            if (header->compressionInfo()) {
                m_decompression = QSharedPointer<DecompressionStream>::create(data, Core::Compression::Gzip);
                m_decompression->open(QIODevice::ReadOnly);
            }
            // Stored last, because an exception in an earlier step must leave m_header null.
            m_header = std::move(header);
            return true;
        },
        QCoreApplication::translate("NRQ::Stream::FileContainer", "Corrupted conteiner header"));
}

qint64 Unpackage::readData(char* data, qint64 maxSize)
{
    QIODevice* content = contentStream();
    return content ? readContent(*content, data, maxSize, m_header->fileSize()) : 0;
}

} // namespace V1
} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
