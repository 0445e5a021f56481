#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <curl/curl.h>

namespace NRQ {
namespace Cloud {
namespace Api {

/// Body sink of a download: writes into the caller's device only while the
/// reply's status is a success of GET, so an error reply never lands in the
/// destination; an error body is kept apart, up to MaxErrorBody bytes. Of a range
/// request no more is written than the range asked for, and a whole object (200) only
/// for a range from the first byte: its start is that range.
class DownloadSink : public QIODevice
{
public:
    /// rangeLength: the bytes a range request asks for, -1 for the whole object;
    /// fromStart: the range begins at the object's first byte.
    explicit DownloadSink(QIODevice* target, qint64 rangeLength = -1, bool fromStart = true);

    /// The handle whose response status decides where the bytes go.
    void setHandle(CURL* handle);
    bool isSequential() const override;

    qint64 written() const;
    const QByteArray& errorBody() const;
    /// The target's own reason when a write into it failed (errorString), else empty.
    const QString& writeFailure() const;

    static constexpr int MaxErrorBody = 1 << 20;

protected:
    qint64 readData(char* data, qint64 length) override;
    qint64 writeData(const char* data, qint64 length) override;

private:
    QIODevice* m_target;
    qint64 m_rangeLength;
    bool m_fromStart;
    CURL* m_handle = nullptr;
    bool m_excessTold = false;
    qint64 m_written = 0;
    QByteArray m_errorBody;
    QString m_writeFailure;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
