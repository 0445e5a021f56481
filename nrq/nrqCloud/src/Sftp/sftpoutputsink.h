#pragma once

#include <QIODevice>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Body sink of one SFTP download or listing attempt: passes the bytes on to the
/// caller's device and counts them, so that a failed attempt knows whether it has to
/// take them back before the next one.
class SftpOutputSink : public QIODevice
{
public:
    explicit SftpOutputSink(QIODevice* target);

    bool isSequential() const override;
    /// Bytes the target took in this attempt.
    qint64 written() const;

protected:
    qint64 readData(char* data, qint64 length) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    QIODevice* m_target;
    qint64 m_written = 0;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
