#pragma once

#include "BlockLevel/mapstream.h"
#include "Compression/algorithm.h"
#include "Encryption/encryptorbase.h"
#include "Exception/exception.h"
#include "Stream/istreamread.h"
#include "Stream/pendingbytes.h"

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// Writer of one revision in the block-level format: reading it cuts the
/// source file into blocks, writes one record per block into the out map
/// and yields the stored form (compressed, then encrypted with an HMAC) of
/// the blocks that are new or changed against the in map of the previous
/// revision. The caller closes the out map after the last read.
class DataStream : public IStreamRead
{
    Q_OBJECT

public:
    /// compression: none, gzip or block LZ4; encryption: an AES size or
    /// NoCipher. inMap is null for a full run.
    DataStream(QSharedPointer<QIODevice> source, QSharedPointer<MapStream> outMap, QSharedPointer<MapStream> inMap,
               Core::Compression::Algorithm compression, Core::Encryption::Algorithm encryption,
               const QByteArray& password, QObject* parent = nullptr);
    ~DataStream() override;

    /// Settles whether the run is incremental or full and sets up the keys.
    /// False for algorithms the map cannot record or maps that do not open.
    bool open(OpenMode mode) override;
    qint64 size() const override;
    bool isSequential() const override;
    bool atEnd() const override;
    /// Refused: the maps are written in step with the reads.
    bool reset() override;

    bool isFull() const;
    bool checkModificationChanged() const;
    bool initModificationStream();
    /// The stored form of a block; throws Exception::ErrorOperation.
    virtual QByteArray blockModification(const QByteArray& block, quint64 blockNumber);

protected:
    /// Records one block against the in map and keeps its stored form
    /// pending when it has to be stored. compareUsed: the used flags must
    /// match too for an old record to be kept.
    void addBlock(const QByteArray& block, bool used, bool compareUsed);
    qint64 takePending(char* data, qint64 maxSize);
    bool hasPending() const;
    quint32 blockSizeInUse() const;
    bool failRead(const NRQ::Exception::Base& error);

private:
    void dropInMap();

    QSharedPointer<MapStream> m_outMap;
    QSharedPointer<MapStream> m_inMap;
    quint64 m_dataOffset = 0;
    quint64 m_blockIndex = 0;
    Core::Encryption::Algorithm m_encryption;
    Core::Compression::Algorithm m_compression;
    QByteArray m_password;
    QByteArray m_dataKey;
    QByteArray m_hmacKey;
    PendingBytes m_pending;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
