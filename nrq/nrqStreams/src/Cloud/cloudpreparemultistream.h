#pragma once

#include "Cloud/icloudpreparestream.h"
#include "Stream/range.h"

#include <QPair>
#include <QVector>

namespace NRQ {
namespace Stream {
namespace Cloud {

/// Downloads the object in parts, all started at once and run in parallel by the
/// engine, each into a temporary file of its own, and reads across the part files
/// once every part is complete. A later open after a failure downloads only the
/// parts that are still missing.
class CloudPrepareMultiStream : public ICloudPrepareStream
{
    Q_OBJECT

public:
    /// The smallest part; only the last part of an object may be shorter.
    static const quint64 MinimumPartSize;

    /// partSize 0 picks about one part per engine thread, never below MinimumPartSize;
    /// a smaller non-zero size is raised to MinimumPartSize.
    CloudPrepareMultiStream(const QVariantMap& config, const QString& path, quint64 size,
                            const QString& temporaryFileTemplate = QString(), quint64 partSize = 0,
                            QObject* parent = nullptr);
    /// Part files of downloads still running are kept until those have finished.
    ~CloudPrepareMultiStream() override;

    /// Starts the downloads of the parts not yet downloaded; false while downloads of
    /// an earlier open still run or when one cannot start.
    bool open(OpenMode mode) override;

    quint64 partSize() const;
    /// The parts' byte ranges in object order, both ends inside the object.
    QVector<Extensions::Range<quint64>> partRanges() const;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private slots:
    void onOperationFinished();

private:
    class PrivateObject;

    static quint64 choosePartSize(quint64 size, quint64 requested);
    void makeParts();
    bool startPart(int index);
    bool partComplete(int index) const;
    void endIfDone();

    PrivateObject* d;
    QVector<QPair<Extensions::Range<quint64>, QIODevice*>> m_parts;
    quint64 m_partSize = 0;
};

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
