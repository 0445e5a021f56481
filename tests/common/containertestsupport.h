#pragma once
// Writing and reading file containers in the libnrqStreams tests.

#include "streamtestsupport.h"

#include "FileContainer/V1/package.h"
#include "FileContainer/V1/unpackage.h"
#include "FileContainer/V2/package.h"
#include "FileContainer/V2/unpackage.h"

namespace NrqStreamTest {

struct Unpacked
{
    bool opened = false;
    QString openError;
    ReadResult read;
    quint64 realSize = 0;
    bool valid = false;  // version 2: validate() after the read
};

// The container of content written by the version's writer; empty when it did not open.
inline QByteArray packed(int version, const QByteArray& content, NRQ::Core::Encryption::Algorithm algorithm,
                         const QByteArray& password, bool compression, qint64 chunk = 65536)
{
    QScopedPointer<NRQ::Stream::FileContainer::Base> writer;
    if (version == 1)
        writer.reset(new NRQ::Stream::FileContainer::V1::Package(bufferOver(content, false), content.size(),
                                                                 algorithm, password, compression));
    else
        writer.reset(new NRQ::Stream::FileContainer::V2::Package(bufferOver(content, false), content.size(),
                                                                 algorithm, password, compression));
    if (!writer->open(QIODevice::ReadOnly))
        return QByteArray();
    const ReadResult result = readToEnd(*writer, chunk);
    return result.failed ? QByteArray() : result.data;
}

template <typename Reader>
Unpacked unpackedWith(QSharedPointer<QIODevice> source, const QByteArray& password, qint64 chunk)
{
    Unpacked result;
    Reader reader(source, password);
    result.opened = reader.open(QIODevice::ReadOnly);
    if (!result.opened) {
        result.openError = reader.errorString();
        return result;
    }
    result.realSize = reader.realSize();
    result.read = readToEnd(reader, chunk);
    if constexpr (std::is_same<Reader, NRQ::Stream::FileContainer::V2::Unpackage>::value)
        result.valid = reader.validate();
    return result;
}

inline Unpacked unpacked(int version, const QByteArray& container, const QByteArray& password, qint64 chunk = 65536)
{
    if (version == 1)
        return unpackedWith<NRQ::Stream::FileContainer::V1::Unpackage>(bufferOver(container, false), password, chunk);
    return unpackedWith<NRQ::Stream::FileContainer::V2::Unpackage>(bufferOver(container, false), password, chunk);
}

} // namespace NrqStreamTest
