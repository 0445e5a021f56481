#pragma once

#include <QUuid>
#include <QtGlobal>

#include <cstddef>

class QIODevice;

namespace NRQ {
namespace Cloud {
namespace Api {

/// Upload body of one attempt: reads the caller's device through the throttled
/// upload source and never hands libcurl more than the announced size.
class UploadSource
{
public:
    UploadSource() = default;
    /// transfer: the id the request reports progress under; its cancel ends the body.
    UploadSource(QIODevice* device, qint64 size, const QUuid& transfer = QUuid());

    /// libcurl's read callback: bytes copied, or CURL_READFUNC_ABORT on a stop or a cancel,
    /// a device that ran dry before the announced size, or a faulty read.
    size_t read(char* buffer, size_t size, size_t count);

    qint64 bytesRead() const;
    /// The device delivered nothing more before the announced size was reached.
    bool endedEarly() const;

private:
    QIODevice* m_device = nullptr;
    qint64 m_left = 0;
    qint64 m_read = 0;
    bool m_ended = false;
    QUuid m_transfer;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
