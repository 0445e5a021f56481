#pragma once

#include "BlockLevel/mapstream.h"
#include "Exception/exception.h"
#include "Stream/istreamread.h"
#include "Stream/pendingbytes.h"

#include <QMap>
#include <QPair>
#include <QString>

namespace NRQ {
namespace Stream {
namespace BlockLevel {

/// Rebuilds one revision of a file from its map and the data streams of
/// the revisions the map's records name: each stored block is fetched at
/// its recorded offset, its HMAC checked, then decrypted and decompressed.
class RevisionStream : public IStreamRead
{
    Q_OBJECT

public:
    RevisionStream(QSharedPointer<MapStream> map, const QMap<quint32, QSharedPointer<QIODevice>>& dataStreams,
                   const QByteArray& password, QObject* parent = nullptr);
    ~RevisionStream() override;

    bool isSequential() const override;
    /// Reads the map's header and unwraps the data key of an encrypted map;
    /// false with the reason in errorString() for a wrong password.
    bool open(OpenMode mode) override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    /// Starts again at the first block.
    bool reset() override;

    bool initDecryption();
    /// Whether the password opens the map's data key (true for a map without encryption).
    static QPair<bool, QString> checkPassword(const QSharedPointer<MapStream>& map, const QByteArray& password);
    /// The plain block of a stored block; throws Exception::ErrorOperation.
    QByteArray modificationBlock(const QByteArray& stored);

protected:
    qint64 readData(char* data, qint64 maxSize) override;

    /// Decodes records until the blocks decoded cover `target` blocks.
    /// seekToRecord: fetch each stored block at its offset, else from where
    /// its data stream stands.
    void decodeUpTo(quint64 target, bool seekToRecord);
    quint64 targetBlock(qint64 maxSize) const;
    qint64 handOut(char* data, qint64 maxSize);
    bool failRead(const NRQ::Exception::Base& error);
    /// The map's header is known (the stream was opened).
    bool ready() const;

private:
    QByteArray fetchStored(const MapStream::Data& record, bool seekToRecord);
    quint64 plainLengthOf(quint64 blockIndex) const;
    MapStream* map() const;

    MapStream::Header* m_header = nullptr;
    quint64 m_position = 0;
    quint64 m_blockIndex = 0;
    PendingBytes m_pending;
    QByteArray m_password;
    QByteArray m_dataKey;
    QByteArray m_hmacKey;
    QMap<quint32, QSharedPointer<QIODevice>> m_dataStreams;
};

} // namespace BlockLevel
} // namespace Stream
} // namespace NRQ
