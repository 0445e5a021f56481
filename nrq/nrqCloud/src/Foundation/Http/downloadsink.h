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
/// destination; an error body is kept apart, up to MaxErrorBody bytes.
class DownloadSink : public QIODevice
{
public:
    explicit DownloadSink(QIODevice* target);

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
    CURL* m_handle = nullptr;
    qint64 m_written = 0;
    QByteArray m_errorBody;
    QString m_writeFailure;
};

} // namespace Api
} // namespace Cloud
} // namespace NRQ
