#include "FileContainer/checkversion.h"

#include "FileContainer/V1/header.h"
#include "Log/nrqdebug.h"

#include <QDataStream>
#include <QIODevice>

namespace NRQ {
namespace Stream {
namespace FileContainer {

namespace {

constexpr int ProbeSize = V1::Header::SignatureSize + 4;
// Peeks in a row that may add nothing before a sequential device counts as short.
constexpr int MaxIdlePeeks = 16;

QByteArray firstBytes(QIODevice& device)
{
    if (!device.isSequential()) {
        if (!device.seek(0))
            return QByteArray();
        QByteArray head(ProbeSize, '\0');
        const qint64 got = device.read(head.data(), ProbeSize);
        device.seek(0);
        head.resize(static_cast<int>(std::max<qint64>(got, 0)));
        return head;
    }
    // Peeked bytes stay in the device's buffer for the reader that follows.
    QByteArray head;
    for (int idle = 0; head.size() < ProbeSize && idle < MaxIdlePeeks && !device.atEnd();) {
        const QByteArray more = device.peek(ProbeSize);
        if (more.size() > head.size())
            idle = 0;
        else
            ++idle;
        head = more;
    }
    return head;
}

} // namespace

int CheckVersion::check(QSharedPointer<QIODevice> device)
{
    if (!device || !device->isReadable()) {
        NrqDebug("NRS").warning() << "Check FileContainer version: device is not open for reading";
        return 0;
    }
    const QByteArray head = firstBytes(*device);
    int version = 0;
    if (head.size() == ProbeSize && head.startsWith(QByteArray(V1::Header::Signature))) {
        QDataStream in(head.mid(V1::Header::SignatureSize));
        in.setByteOrder(QDataStream::LittleEndian);
        qint32 stored = 0;
        in >> stored;
        version = stored;
    }
    // Signature and version decide: a damaged header must reach the reader
    // and fail there, not be restored as plain data.
    if (version == 2)
        return 2;
    NrqDebug("NRS").debug() << "Check FileContainer version, it's not V2";
    if (version == 1)
        return 1;
    NrqDebug("NRS").debug() << "Check FileContainer version, it's not V1";
    return 0;
}

} // namespace FileContainer
} // namespace Stream
} // namespace NRQ
