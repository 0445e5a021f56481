#pragma once

#include "Stream/istreamread.h"

#include <QList>

namespace NRQ {
namespace Stream {

/// Reads a list of devices one after the other as one stream; with autoRemove
/// on, each device is closed once it is found used up.
class JoinStream : public IStreamRead
{
    Q_OBJECT

public:
    explicit JoinStream(const QList<QSharedPointer<QIODevice>>& streams = {}, QObject* parent = nullptr);
    ~JoinStream() override;

    void addStream(QSharedPointer<QIODevice> stream);
    bool autoRemove() const;
    void setAutoRemove(bool on);

    bool isSequential() const override;
    bool open(OpenMode mode) override;
    qint64 pos() const override;
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;
    bool reset() override;

protected:
    qint64 readData(char* data, qint64 maxlen) override;

private:
    QList<QSharedPointer<QIODevice>> m_streams;
    qint64 m_position = 0;
    bool m_autoRemove = false;
};

} // namespace Stream
} // namespace NRQ
