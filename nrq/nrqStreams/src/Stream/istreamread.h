#pragma once

#include "Stream/istream.h"

namespace NRQ {
namespace Stream {

/// Base of the read-only filters: opening without read access and writing are refused.
class IStreamRead : public IStream
{
    Q_OBJECT

public:
    explicit IStreamRead(QSharedPointer<QIODevice> source, QObject* parent = nullptr);
    ~IStreamRead() override;

    bool open(OpenMode mode) override;

protected:
    qint64 writeData(const char* data, qint64 maxSize) override;
};

} // namespace Stream
} // namespace NRQ
