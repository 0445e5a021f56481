#include "Stream/sourcereader.h"

#include "Stream/erroroperation.h"

#include <QCoreApplication>
#include <QIODevice>

#include <algorithm>

namespace NRQ {
namespace Stream {

namespace {
// Reads in a row that may return nothing before the source counts as stalled;
// filters of this library need at most two to release held-back bytes.
constexpr int MaxIdleReads = 16;
// How long a sequential source may take to offer its next bytes.
constexpr int StallTimeoutMs = 30000;
constexpr qint64 ReadStep = 64 * 1024;

QString failureText(const QIODevice& device, const char* fallback)
{
    const QString text = device.errorString();
    // QIODevice reports "Unknown error" when nothing was set.
    if (text.isEmpty() || text == QLatin1String("Unknown error"))
        return QCoreApplication::translate("NRQ::Stream::SourceReader", fallback);
    return text;
}

} // namespace

qint64 SourceReader::readSome(QIODevice& device, char* data, qint64 size)
{
    if (size <= 0)
        return 0;
    int idle = 0;
    for (;;) {
        const qint64 got = device.read(data, size);
        if (got > 0)
            return got;
        if (got < 0)
            throw Exception::ErrorOperation(failureText(device, "Error on read source stream"));
        if (device.atEnd())
            return 0;
        if (device.isSequential() && device.waitForReadyRead(StallTimeoutMs))
            continue;
        if (++idle >= MaxIdleReads)
            throw Exception::ErrorOperation(
                failureText(device, "Source stream returned no data before its end"));
    }
}

qint64 SourceReader::readFully(QIODevice& device, char* data, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = readSome(device, data + total, size - total);
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

QByteArray SourceReader::readToEnd(QIODevice& device, qint64 limit)
{
    QByteArray result;
    for (;;) {
        const qint64 step = std::min<qint64>(ReadStep, limit - result.size() + 1);
        const int offset = result.size();
        result.resize(offset + static_cast<int>(step));
        const qint64 got = readSome(device, result.data() + offset, step);
        result.resize(offset + static_cast<int>(got));
        if (got == 0)
            return result;
        if (result.size() > limit)
            throw Exception::ErrorOperation(
                QCoreApplication::translate("NRQ::Stream::SourceReader", "Stream data is longer than allowed"));
    }
}

} // namespace Stream
} // namespace NRQ
