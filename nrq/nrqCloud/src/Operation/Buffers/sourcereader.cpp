#include "Operation/Buffers/sourcereader.h"

#include <QIODevice>
#include <QObject>

#include <algorithm>
#include <limits>

namespace NRQ {
namespace Cloud {

SourceReader::Result SourceReader::read(QIODevice& source, qint64 max)
{
    Result result;
    if (!source.isReadable()) {
        result.failed = true;
        result.error = QObject::tr("The source stream is not open for reading");
        return result;
    }
    const qint64 wanted = std::min<qint64>(max, std::numeric_limits<int>::max() - 64);
    result.data.resize(static_cast<int>(std::max<qint64>(wanted, 0)));
    qint64 got = 0;
    while (got < wanted) {
        const qint64 n = source.read(result.data.data() + got, wanted - got);
        if (n < 0) {
            result.failed = true;
            result.error = source.errorString();
            break;
        }
        if (n == 0) {
            // A pipe may not have its next bytes yet; a pull-model stream says 0 only at its end.
            if (source.isSequential() && !source.atEnd() && source.waitForReadyRead(StallTimeoutMs))
                continue;
            result.ended = true;
            break;
        }
        got += n;
    }
    result.data.resize(static_cast<int>(got));
    if (!result.ended && !result.failed)
        result.ended = source.atEnd();
    return result;
}

qint64 SourceReader::remaining(const QIODevice& source)
{
    // size() of a sequential device is only what is buffered now, not what will come.
    if (source.isSequential())
        return -1;
    const qint64 size = source.size();
    if (size <= 0)
        return -1;
    return std::max<qint64>(size - source.pos(), 0);
}

} // namespace Cloud
} // namespace NRQ
