#pragma once
// Helpers of the cloud object stream tests: a local-folder account over a temporary
// folder, an S3 account on a scripted HTTP server that answers ranged GETs of one
// object (and lets a test cut off, shorten or hold back chosen ranges), and reading
// a stream to its end.

#include "scriptedhttpserver.h"

#include "Foundation/cloudconfignames.h"
#include "Foundation/cloudtype.h"
#include "Operation/Engine/enginenames.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariantMap>

#include <atomic>
#include <functional>

namespace CloudStreamTest {

// Bytes that differ at every offset of a large object (a shifted part would show).
inline QByteArray objectBytes(int size, quint32 seed = 5)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    for (int i = size & ~3; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

inline QVariantMap localAccount(const QString& folder)
{
    using namespace NRQ::Cloud;
    return {{Config::CloudType, TypeName::FileSystem},
            {Config::CloudId, QUuid::createUuid().toString()},
            {Config::FileSystem::Path, folder},
            {Config::ContainerName, QStringLiteral("folder")}};
}

// Stores bytes under key in the local-folder account's folder.
inline bool storeLocal(const QString& folder, const QString& key, const QByteArray& bytes)
{
    const QString file = folder + key;
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Everything left to read; stops at an error or when nothing more comes.
inline QByteArray readToEnd(QIODevice& device, qint64 chunk = 1 << 20)
{
    QByteArray all;
    for (;;) {
        const QByteArray got = device.read(chunk);
        if (got.isEmpty())
            return all;
        all += got;
    }
}

// One object of the scripted S3 service; the hooks run on the server's thread.
class ScriptedObject
{
public:
    // What to do with a ranged GET: answer it fully (return reply), cut it off, shorten it.
    enum class Answer { Full, CutOff, Short };
    using Decide = std::function<Answer(qint64 first, qint64 last)>;

    explicit ScriptedObject(const QByteArray& content)
        : m_content(content)
    {
        m_server.setResponder([this](const NrqTest::RecordedRequest& request) { return answer(request); });
    }
    // A held reply goes on, so that the server's thread can end; whatever way the test ends.
    ~ScriptedObject() { release(); }
    ScriptedObject(const ScriptedObject&) = delete;
    ScriptedObject& operator=(const ScriptedObject&) = delete;

    NrqTest::ScriptedHttpServer& server() { return m_server; }
    const QByteArray& content() const { return m_content; }

    QVariantMap account() const
    {
        using namespace NRQ::Cloud;
        return {{Config::CloudType, TypeName::S3Compatible},
                {Config::CloudId, QUuid::createUuid().toString()},
                {Config::Endpoint, QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port())},
                {Config::UseSsl, false},
                {Config::S3::AccessKey, QStringLiteral("access")},
                {Config::S3::SecretKey, QStringLiteral("secret")},
                {Config::S3::Region, QStringLiteral("us-east-1")},
                {Config::S3::Signature, QStringLiteral("V4")},
                {Config::ContainerName, QStringLiteral("bucket")}};
    }

    void setDecide(const Decide& decide) { m_decide = decide; }

    // Replies wait until release() once hold() was called (the server's thread waits).
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        m_gate.release(1000);
    }

    QStringList ranges() const
    {
        QStringList asked;
        for (const auto& request : m_server.requests())
            asked << QString::fromLatin1(request.header("Range"));
        asked.sort();
        return asked;
    }

private:
    NrqTest::ScriptedReply answer(const NrqTest::RecordedRequest& request)
    {
        if (m_holding)
            m_gate.acquire();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^bytes=(\\d+)-(\\d+)$")).match(QString::fromLatin1(request.header("Range")));
        if (!match.hasMatch())
            return NrqTest::ScriptedReply(200, m_content).header("ETag", "\"e\"");
        const qint64 first = match.captured(1).toLongLong();
        const qint64 last = std::min<qint64>(match.captured(2).toLongLong(), m_content.size() - 1);
        const Answer what = m_decide ? m_decide(first, last) : Answer::Full;
        const qint64 count = what == Answer::Short ? (last - first + 1) / 2 : last - first + 1;
        NrqTest::ScriptedReply reply =
            NrqTest::ScriptedReply(206, m_content.mid(int(first), int(count)))
                .header("Content-Range",
                        QStringLiteral("bytes %1-%2/%3").arg(first).arg(first + count - 1).arg(m_content.size()).toLatin1())
                .header("ETag", "\"e\"");
        if (what == Answer::CutOff)
            reply.drop(reply.wire(false).indexOf("\r\n\r\n") + 4 + count / 2);
        return reply;
    }

    const QByteArray m_content;
    Decide m_decide;
    std::atomic<bool> m_holding{false};
    QSemaphore m_gate;
    // Last, so that it goes first: its thread, which answers from the members above, has
    // ended before they go.
    NrqTest::ScriptedHttpServer m_server;
};

} // namespace CloudStreamTest
