#include "Local/throttledcopy.h"

#include "Foundation/Exception/exception.h"
#include "Foundation/Utility/bandwidth.h"
#include "Foundation/Utility/transferstops.h"
#include "Local/fileranges.h"
#include "Local/filesystemerrors.h"
#include "Local/progresssender.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QIODevice>
#include <QObject>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>

namespace NRQ {
namespace Cloud {
namespace Api {

ThrottledCopy::ThrottledCopy(const QUuid& transfer, const CopyPacing& pacing)
    : m_transfer(transfer)
    , m_pacing(pacing)
{
}

void ThrottledCopy::checkStop() const
{
    m_pacing.checkStop();
    if (Utility::TransferStops::isStopped(m_transfer))
        throw Exception::Terminated();
}

qint64 ThrottledCopy::stepFor(qint64 limit)
{
    if (limit <= 0)
        return LargestStep;
    return std::max(SmallestStep, std::min(LargestStep, limit / 10));
}

qint64 ThrottledCopy::grant(qint64 wanted) const
{
    Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
    if (!bandwidth)
        return wanted;
    qint64 granted = bandwidth->fileSystemAllowed(wanted);
    while (granted <= 0) {
        checkStop();
        m_pacing.pause();
        granted = bandwidth->fileSystemAllowed(wanted);
    }
    return std::min(granted, wanted);
}

qint64 ThrottledCopy::readSome(QIODevice& source, char* buffer, qint64 wanted) const
{
    qint64 got = source.read(buffer, wanted);
    // A one-way source may have nothing yet; it is waited for in slices.
    for (int slice = 0; got == 0 && !source.atEnd() && slice < SourceWaitMs / CopyPacing::SliceMs; ++slice) {
        checkStop();
        if (source.waitForReadyRead(CopyPacing::SliceMs))
            got = source.read(buffer, wanted);
    }
    return got;
}

bool ThrottledCopy::copyFromFile(ProgressSender& progress, QIODevice& source, int in, int fd, qint64 offset,
                                 qint64 size, Result& result, QString& error)
{
    Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
    const qint64 start = source.pos();
    qint64 total = 0;
    result = Result::Done;
    while (total < size) {
        checkStop();
        const qint64 step = stepFor(bandwidth ? bandwidth->fileSystemMaxSpeed() : 0);
        const qint64 wanted = grant(std::min(step, size - total));
        const qint64 moved = FileRanges::copyInKernel(in, start + total, fd, offset + total, wanted);
        if (moved < 0) {
            const int code = errno;
            if (total == 0 && FileRanges::kernelCopyRefused(code))
                return false;
            error = LocalErrors::systemError(code);
            result = Result::WriteFailed;
            break;
        }
        if (moved == 0) {
            error = QObject::tr("The data stream ended before the declared size: %1 of %2 bytes")
                        .arg(QString::number(total), QString::number(size));
            result = Result::SourceFailed;
            break;
        }
        progress.report(0, static_cast<quint64>(moved));
        total += moved;
    }
    // The device reads on after what was taken, as if it had been read.
    source.seek(start + total);
    return true;
}

ThrottledCopy::Result ThrottledCopy::copy(QIODevice& source, int fd, qint64 offset, qint64 size,
                                          QCryptographicHash* hash, QString& error)
{
    if (size <= 0)
        return Result::Done;
    ProgressSender progress(m_transfer);
    // The bytes of a copy that failed or was stopped are not stored where they went.
    auto takeBack = qScopeGuard([&progress] { progress.takeBack(); });
    const Result result = copyReporting(progress, source, fd, offset, size, hash, error);
    if (result == Result::Done)
        takeBack.dismiss();
    return result;
}

ThrottledCopy::Result ThrottledCopy::copyReporting(ProgressSender& progress, QIODevice& source, int fd,
                                                   qint64 offset, qint64 size, QCryptographicHash* hash,
                                                   QString& error)
{
    const int file = hash ? -1 : FileRanges::plainFile(source, QIODevice::ReadOnly);
    Result result = Result::Done;
    if (file >= 0 && copyFromFile(progress, source, file, fd, offset, size, result, error))
        return result;
    Utility::Bandwidth* bandwidth = Utility::Bandwidth::instance();
    QByteArray buffer(static_cast<int>(std::min(size, LargestStep)), Qt::Uninitialized);
    qint64 total = 0;
    while (total < size) {
        checkStop();
        const qint64 step = stepFor(bandwidth ? bandwidth->fileSystemMaxSpeed() : 0);
        // Never more than the declared size: no budget is spent on bytes not written.
        const qint64 wanted = grant(std::min({step, size - total, qint64(buffer.size())}));
        const qint64 got = readSome(source, buffer.data(), wanted);
        if (got < 0) {
            error = LocalErrors::orDefault(source.errorString(), QObject::tr("Error on read data stream"));
            return Result::SourceFailed;
        }
        if (got == 0) {
            checkStop();
            error = QObject::tr("The data stream ended before the declared size: %1 of %2 bytes")
                        .arg(QString::number(total), QString::number(size));
            return Result::SourceFailed;
        }
        if (!FileRanges::writeAll(fd, buffer.constData(), got, offset + total, error))
            return Result::WriteFailed;
        if (hash)
            hash->addData(buffer.constData(), static_cast<int>(got));
        progress.report(0, static_cast<quint64>(got));
        total += got;
    }
    return Result::Done;
}

} // namespace Api
} // namespace Cloud
} // namespace NRQ
