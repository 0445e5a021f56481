#pragma once

#include <QFile>
#include <QString>

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

/// One ranged part of a download, written at its own offset into the one file that
/// receives the whole object: a file of its own on that file, placed at the part's first
/// byte, so the engine's writes (or its copy inside the kernel) land in place. It takes no
/// byte past the part's end, so nothing of it reaches the next part. Once stopped it takes
/// no more data: the write reports a failure, so the engine's job fails.
class PartStream : public QFile
{
    Q_OBJECT

public:
    explicit PartStream(const QString& path, QObject* parent = nullptr);

    /// Opens the existing file for writing, without cutting it, at the offset, for the
    /// length bytes of the part; a negative length takes every byte up to the object's end.
    bool openAt(qint64 offset, qint64 length);
    /// Every byte of the part was written: the position stands at the part's end (for a
    /// part up to the object's end: none was refused).
    bool isComplete() const;
    /// A write went past the part's end and was refused.
    bool overran() const;

public slots:
    /// Any thread; seen by the writing thread at its next write.
    void stop();

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    qint64 m_offset = 0;
    qint64 m_length = 0;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_overran{false};
};

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
