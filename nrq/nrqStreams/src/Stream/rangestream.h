#pragma once

#include "Stream/istreamread.h"
#include "Stream/range.h"

namespace NRQ {
namespace Stream {

/// A window of a source device: the bytes from range.begin up to range.end.
class RangeStream : public IStreamRead
{
    Q_OBJECT

public:
    RangeStream(QSharedPointer<QIODevice> source, const Extensions::Range<qint64>& range,
                QObject* parent = nullptr);
    ~RangeStream() override;

    /// Fails (and stays closed) when the source cannot be placed at the window.
    bool open(OpenMode mode) override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private:
    Extensions::Range<qint64> m_range;
    qint64 m_position = 0;
};

} // namespace Stream
} // namespace NRQ
