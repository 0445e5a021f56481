#pragma once

#include "Cloud/icloudpreparestream.h"

class QTemporaryFile;

namespace NRQ {
namespace Stream {
namespace Cloud {

/// Downloads the whole object in the background into a temporary file (its disk
/// space reserved first) and reads from that file once the download is complete
/// and holds exactly the object's size.
class CloudPrepareSimpleStream : public ICloudPrepareStream
{
    Q_OBJECT

public:
    CloudPrepareSimpleStream(const QVariantMap& config, const QString& path, quint64 size,
                             const QString& temporaryFileTemplate = QString(), QObject* parent = nullptr);
    /// A download still running keeps its file until it has finished.
    ~CloudPrepareSimpleStream() override;

    /// Starts the download; false when a file exists already (a second open) or the
    /// download cannot start. A failed download deletes the file, so open may be called again.
    bool open(OpenMode mode) override;
    /// Closes the file, unless the download still writes into it; the stream stays open.
    void close() override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private slots:
    void onOperationFinished();

private:
    class PrivateObject;

    bool readable() const;
    void dropFile();

    PrivateObject* d;
    QTemporaryFile* m_file = nullptr;
};

} // namespace Cloud
} // namespace Stream
} // namespace NRQ
