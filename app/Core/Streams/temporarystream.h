#pragma once

#include "Utility/temporaryfile.h"

#include <QObject>
#include <QString>

#include <atomic>

namespace NRQ {
namespace Skovel {
namespace Core {
namespace Streams {

/// The temporary part file a download writes into. Once stopped, or once its file is
/// gone from disk, it takes no more data: the write closes it (removing the file when
/// auto-remove is on) and reports nothing written, so the engine's job for it fails.
class TemporaryStream : public NRQ::Utility::TemporaryFile
{
    Q_OBJECT

public:
    explicit TemporaryStream(const QString& name, QObject* parent = nullptr);

public slots:
    /// Any thread; seen by the writing thread at its next write.
    void stop();

protected:
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::atomic<bool> m_stopped{false};
};

} // namespace Streams
} // namespace Core
} // namespace Skovel
} // namespace NRQ
