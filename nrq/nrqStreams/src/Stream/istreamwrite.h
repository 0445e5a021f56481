#pragma once

#include "Stream/istream.h"

namespace NRQ {
namespace Stream {

/// Base of write-only filters: any mode but exactly WriteOnly, and reading, are refused.
class IStreamWrite : public IStream
{
    Q_OBJECT

public:
    explicit IStreamWrite(QSharedPointer<QIODevice> source, QObject* parent = nullptr);
    ~IStreamWrite() override;

    bool open(OpenMode mode) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
};

} // namespace Stream
} // namespace NRQ
