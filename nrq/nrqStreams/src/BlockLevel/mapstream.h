#pragma once

#include "Compression/algorithm.h"
#include "Encryption/encryptorbase.h"
#include "Stream/istream.h"
#include "Stream/range.h"

#include <QList>
#include <QMap>

#include <memory>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// The map file of one revision of a file kept block by block: a header
/// (signature "TKV_BITMAP") followed by one 33-byte record per block. Opened
/// for writing it writes its header at open and again, final, at close;
/// opened for reading it reads the header and stands at the first record.
class MapStream : public IStream
{
    Q_OBJECT

public:
    class Header;
    class Data;

    MapStream(QSharedPointer<QIODevice> source, quint32 revision, QObject* parent = nullptr);
    ~MapStream() override;

    /// Reading throws NRQ::Exception::InvalidData for a damaged header.
    bool open(OpenMode mode) override;
    void close() override;
    bool reset() override;

    bool writeHeader();
    bool readHeader();

    Header* header() const;

    Core::Compression::Algorithm compressionAlgorith() const;
    Core::Encryption::Algorithm encryptionAlgorith() const;
    void setEncryptionAlgorithm(Core::Encryption::Algorithm algorithm);
    quint8 hashAlgorithm() const;
    quint32 revision() const;
    quint64 length() const;
    quint32 blockSize() const;
    const QByteArray& keyPadding() const;
    bool setBlockSize(quint32 size);
    quint64 blockCount() const;
    bool useCompression() const;
    bool useEncryption() const;

    /// The next record; throws NRQ::Exception::InvalidData when the map ends
    /// before it.
    Data readRecord();
    /// Appends a record; throws Exception::ErrorOperation when it cannot.
    void writeRecord(const Data& record);

    /// Per revision, the byte ranges of its data stream that the records
    /// from the map's current position on use: one range per run of
    /// consecutive records of that revision that lie back to back, begin
    /// included, end excluded. Records of unused blocks use no bytes.
    static QMap<quint32, QList<Extensions::Range<quint64>>> revisionRange(const QSharedPointer<MapStream>& map);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    std::unique_ptr<Header> m_header;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
