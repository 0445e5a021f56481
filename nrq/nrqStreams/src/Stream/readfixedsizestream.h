#pragma once

#include "Stream/istreamread.h"

namespace NRQ {
namespace Stream {

/// The next size bytes of a source, counted from where the source stands when
/// the stream is opened.
class ReadFixedSizeStream : public IStreamRead
{
    Q_OBJECT

public:
    ReadFixedSizeStream(QSharedPointer<QIODevice> source, qint64 size, QObject* parent = nullptr);
    ~ReadFixedSizeStream() override;

    /// Opens the source unless it is open for reading already.
    bool open(OpenMode mode) override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    /// Also true when the source ends before size bytes.
    bool atEnd() const override;
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private:
    qint64 m_size;
    qint64 m_position = 0;
    qint64 m_startOffset = 0;
};

} // namespace Stream
} // namespace NRQ
