#pragma once
// Shared by the fuzz targets: a quiet log and an in-memory device.

#include <QBuffer>
#include <QByteArray>
#include <QSharedPointer>
#include <QtGlobal>

#include <cstdint>

namespace NrqFuzz {

inline void quiet()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)done;
}

inline QSharedPointer<QBuffer> bufferOver(const uint8_t* data, size_t size)
{
    auto buffer = QSharedPointer<QBuffer>::create();
    buffer->setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// Reads to the end in requests of the given size; never more than limit calls.
inline void drain(QIODevice& device, qint64 request)
{
    QByteArray chunk(static_cast<int>(request), '\0');
    for (int calls = 0; calls < 100000 && !device.atEnd(); ++calls) {
        if (device.read(chunk.data(), request) < 0)
            return;
    }
}

} // namespace NrqFuzz
